// kmv210-cli: the camera from the command line. Parses the line (a usage
// error is exit status 2, with nothing opened or sent), blocks SIGINT,
// SIGTERM and SIGHUP in every thread so that the main thread alone takes them
// through a signalfd, and runs the command. A run a signal ended exits with
// 128 plus its number (130, 143, 129), as a shell shows a program the signal
// killed, once the camera is told to stop and nothing unfinished is left.
// SIGPIPE and SIGXFSZ are ignored: a closed output or the file-size limit
// is a write that fails, and any failed write to standard output, its last
// flush included, makes the exit status 1.
#include "capture/PictureFiles.h"
#include "capture/PictureTemplate.h"
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "platform/Files.h"
#include "platform/ProcessOutput.h"
#include "platform/Translate.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int UsageError(const std::string& text)
{
    std::fprintf(stderr, "kmv210-cli: %s\nTry 'kmv210-cli --help'.\n", text.c_str());
    return 2;
}

// The output folder must be there before a picture is taken.
bool CheckOutDir(const std::string& dir, std::string& error)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return (error = "--out: '" + dir + "' is not a folder"), false;
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return (error = "--out: '" + dir + "' is not writable"), false;
    return true;
}

// What is wrong with an --output template, in the tool's words.
std::string TemplateProblemText(const std::string& tmpl, const CTemplateProblem& problem)
{
    switch (problem.problem)
    {
    case ETemplateProblem::ControlCharacter:
        return "--output: the template holds a control character; a picture's name never does";
    case ETemplateProblem::ControlField:
        return "--output: '" + problem.strField +
               "' makes a control character; a picture's name never holds one";
    case ETemplateProblem::UnknownField:
        return "--output: '" + problem.strField +
               "' is not a field (%n, %0Nn, %% and strftime's fields are)";
    case ETemplateProblem::NamesFolder:
    case ETemplateProblem::None:
        break;
    }
    return "--output: '" + tmpl + "' names a folder, not a picture's file";
}

// The exit status once standard output is flushed and closed: a write that
// failed is exit 1 with one line, unless the run already failed and said
// why.
int FinishOutput(int status)
{
    int nErrno = 0;
    if (FinishStandardOutput(nErrno) || status != 0)
        return status;
    std::fprintf(stderr, "kmv210-cli: cannot write to standard output: %s\n",
                 std::strerror(nErrno));
    return 1;
}

// A template must make file names, and its folders must be makeable: the
// nearest of the folders written before its first field that is there must
// be a writable folder (the rest are made as pictures need them).
bool CheckOutputTemplate(const CCliOptions& opts, std::string& error)
{
    const std::string& t = opts.strOutput;
    if (t.empty() || t == "-")
        return true;
    CPictureTemplate tmpl;
    CTemplateProblem problem;
    if (!tmpl.Parse(t, problem))
        return (error = TemplateProblemText(t, problem)), false;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (NamesAFolder(tmpl.Expand(1, local)))
        return (error =
                    TemplateProblemText(t, CTemplateProblem{ETemplateProblem::NamesFolder, ""})),
               false;
    const std::string fixed = tmpl.FixedFolder();
    if (fixed.empty())
        return true;
    std::string dir = fixed[0] == '/' ? fixed : opts.strOutDir + "/" + fixed;
    while (!PathFileExists(dir) && FolderOf(dir) != dir)
        dir = FolderOf(dir);
    if (!CheckOutDir(dir, error))
        return (error = "--output: the folder of '" + t + "' is not a writable folder"), false;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    IgnoreWriteSignals();
    CCliOptions opts;
    std::string error;
    if (!ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), opts, error,
                         CliEnvironmentNow()))
        return UsageError(error);
    ChooseLanguage(opts.strLang);
    if (opts.bHelp)
    {
        std::fputs(CliUsage(opts.command).c_str(), stdout);
        return FinishOutput(0);
    }
    if (opts.bVersion)
    {
        std::printf("%s\n", CliVersion().c_str());
        return FinishOutput(0);
    }
    // --out names a folder to use, made as mkdir -p makes it when missing.
    std::string failedFolder;
    int nErrno = 0;
    if (opts.command == ECliCommand::Snap && !PathFileExists(opts.strOutDir) &&
        !MakeFoldersFor(opts.strOutDir + "/", failedFolder, nErrno))
        return UsageError("--out: cannot make the folder '" + failedFolder +
                          "': " + std::strerror(nErrno));
    if (opts.command == ECliCommand::Snap && !CheckOutDir(opts.strOutDir, error))
        return UsageError(error);
    if (opts.command == ECliCommand::Snap && !CheckOutputTemplate(opts, error))
        return UsageError(error);

    // Blocked before any thread starts, so that every thread inherits it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int nSignalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (nSignalFd < 0)
    {
        std::perror("kmv210-cli: signalfd");
        return 1;
    }
    int status = RunCliCommand(opts, nSignalFd);
    // A command that does not look at signals while it runs (list, detect)
    // was interrupted all the same: its status says so.
    signalfd_siginfo info;
    pollfd pending{nSignalFd, POLLIN, 0};
    if (poll(&pending, 1, 0) == 1 &&
        read(nSignalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        status = 128 + static_cast<int>(info.ssi_signo);
    close(nSignalFd);
    return FinishOutput(status);
}
