// kmv210-camsim: the virtual camera as a program. Prints the slave path,
// optionally links it, and runs until SIGINT or SIGTERM.
#include "sim/CamSimOptions.h"
#include "sim/VirtualCamera.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Replaces an old symlink at path, but never a real file.
bool MakeLink(const std::string& target, const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
    {
        if (!S_ISLNK(st.st_mode))
        {
            fprintf(stderr, "kmv210-camsim: %s exists and is not a symlink\n", path.c_str());
            return false;
        }
        unlink(path.c_str());
    }
    if (symlink(target.c_str(), path.c_str()) != 0)
    {
        perror(("kmv210-camsim: symlink " + path).c_str());
        return false;
    }
    return true;
}

// Removes the link only while it still points at our slave.
void RemoveLink(const std::string& target, const std::string& path)
{
    char buf[512];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, size_t(n)) == target)
        unlink(path.c_str());
}
} // namespace

int main(int argc, char** argv)
{
    CCamSimOptions opts;
    std::string error;
    if (!ParseCamSimOptions(argc, argv, opts, error))
    {
        fprintf(stderr, "kmv210-camsim: %s\nTry 'kmv210-camsim --help'.\n", error.c_str());
        return 2;
    }
    if (opts.bHelp)
    {
        fputs(CamSimUsage().c_str(), stdout);
        return 0;
    }
    if (opts.bVersion)
    {
        printf("kmv210-camsim %s\n", KMV210_VERSION);
        return 0;
    }

    // Blocked before the camera's thread starts, so only sigwait sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CVirtualCamera camera(opts.cfg);
    if (!camera.Start())
    {
        perror("kmv210-camsim: cannot open a pseudo-terminal");
        return 1;
    }
    const std::string slave = camera.SlavePath();
    if (!opts.strLink.empty() && !MakeLink(slave, opts.strLink))
        return 1;
    printf("%s\n", slave.c_str());
    fflush(stdout);
    if (opts.bVerbose)
        fprintf(stderr, "kmv210-camsim: SN %d, %u baud%s, %dx%d, on %s\n",
                opts.cfg.nSerialNumber, opts.cfg.nBaud, opts.cfg.bPaced ? " (paced)" : "",
                opts.cfg.nImageWidth, opts.cfg.nImageHeight, slave.c_str());

    int sig = 0;
    sigwait(&signals, &sig);
    camera.Stop();
    if (!opts.strLink.empty())
        RemoveLink(slave, opts.strLink);
    if (opts.bVerbose)
        fprintf(stderr, "kmv210-camsim: stopped by signal %d after %llu bytes sent\n", sig,
                (unsigned long long)camera.BytesSent());
    return 0;
}
