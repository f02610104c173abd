// kmv210-cli: the camera from the command line. Parses the line (a usage
// error is exit status 2, with nothing opened or sent), blocks SIGINT and
// SIGTERM in every thread so that the main thread alone takes them through a
// signalfd, and runs the command.
#include "cli/CliCommands.h"
#include "cli/CliOptions.h"

#include <csignal>
#include <cstdio>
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

// A template's folder without fields must be there too; one with fields is
// made of the picture's time and checked when the picture is saved.
bool CheckOutputTemplate(const CCliOptions& opts, std::string& error)
{
    const std::string& t = opts.strOutput;
    size_t slash = t.rfind('/');
    if (t.empty() || t == "-" || slash == std::string::npos || t.find('%') < slash)
        return true;
    std::string dir = t[0] == '/' ? t.substr(0, slash) : opts.strOutDir + "/" + t.substr(0, slash);
    if (!CheckOutDir(dir.empty() ? "/" : dir, error))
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
