// kmv210-cli: the camera from the command line. Parses the line (a usage
// error is exit status 2, with nothing opened or sent), blocks SIGINT and
// SIGTERM in every thread so that the main thread alone takes them through a
// signalfd, and runs the command.
#include "capture/PictureFiles.h"
#include "capture/PictureTemplate.h"
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "platform/Files.h"
#include "platform/Translate.h"

#include <csignal>
#include <cstdio>
#include <ctime>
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
    CCliOptions opts;
    std::string error;
    if (!ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), opts, error))
        return UsageError(error);
    ChooseLanguage(opts.strLang);
    if (opts.bHelp)
    {
        std::fputs(CliUsage(opts.command).c_str(), stdout);
        return 0;
    }
    if (opts.bVersion)
    {
        std::printf("%s\n", CliVersion().c_str());
        return 0;
    }
    if (opts.command == ECliCommand::Snap && !CheckOutDir(opts.strOutDir, error))
        return UsageError(error);
    if (opts.command == ECliCommand::Snap && !CheckOutputTemplate(opts, error))
        return UsageError(error);

    // Blocked before any thread starts, so that every thread inherits it.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int nSignalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (nSignalFd < 0)
    {
        std::perror("kmv210-cli: signalfd");
        return 1;
    }
    int status = RunCliCommand(opts, nSignalFd);
    close(nSignalFd);
    return status;
}
