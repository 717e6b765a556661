/*
 * Forks and runs one program with its standard error in a temporary file, then polls for its end,
 * stops it and reads that file back. The constructor starts it; running(), wait() and stop() learn
 * of its end through collect(), which sets the ended and reaped flags. A group's leader is reaped
 * by stop() or the destructor alone, after its group has been sent SIGKILL.
 */
#include "ChildProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

ChildProcess::ChildProcess(const std::vector<std::string>& command, const ChildOptions& options)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    char pattern[] = "/tmp/greycam-stderr-XXXXXX";
    const int errFd = mkstemp(pattern);
    if (errFd < 0)
        throw std::runtime_error("mkstemp failed");
    stderrPath = pattern;
    childPid = fork();
    if (childPid < 0)
        throw std::runtime_error("fork failed");
    if (childPid == 0) {
        if (options.ownGroup) {
            setpgid(0, 0);
            // A test killed on its deadline runs no destructor: what it started goes with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        }
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0)
            _exit(126);
        for (const auto& name : options.unsetEnv)
            unsetenv(name.c_str());
        for (const auto& [name, value] : options.setEnv)
            setenv(name.c_str(), value.c_str(), 1);
        const int nullFd = open("/dev/null", O_RDWR);
        dup2(nullFd, 0);
        dup2(nullFd, 1);
        dup2(errFd, 2);
        // The program is looked up on the PATH this child has by now, setEnv's where it gives one.
        // _exit() leaves without flushing the buffers or running the exit handlers copied from the
        // parent.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(errFd);
    grouped = options.ownGroup;
    if (grouped)
        setpgid(childPid, childPid); // as the child does: whichever runs first
}

ChildProcess::~ChildProcess()
{
    if (childPid > 0 && !reaped) {
        // Never a number it has reaped: that may be another process's by now.
        kill(grouped ? -childPid : childPid, SIGKILL);
        reap();
    }
    unlink(stderrPath.c_str());
}

void ChildProcess::collect(bool block, bool reapIt)
{
    if (reaped)
        return;
    siginfo_t info = {};
    const int options = WEXITED | (block ? 0 : WNOHANG) | (reapIt ? 0 : WNOWAIT);
    // With WNOHANG and the child still running, waitid() succeeds too but leaves si_pid at 0, so
    // info is zeroed first and the number compared.
    if (waitid(P_PID, id_t(childPid), &info, options) != 0 || info.si_pid != childPid)
        return;
    ended = true;
    if (info.si_code == CLD_EXITED)
        exitStatus = info.si_status;
    else
        endedOn = info.si_status;
    reaped = reapIt;
}

void ChildProcess::stop(std::chrono::milliseconds timeout)
{
    if (childPid <= 0 || reaped)
        return;
    kill(grouped ? -childPid : childPid, SIGTERM);
    wait(timeout);
    if (grouped)
        kill(-childPid, SIGKILL); // what it left behind, while the leader still holds the number
    reap();
}

bool ChildProcess::running()
{
    if (!ended)
        collect(false, false);
    if (ended && !grouped)
        reap();
    return !ended;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended) {
        // The child alone is killed here. The rest of a group is left to stop() or the destructor,
        // and the leader stays a zombie until then to keep the group's number taken.
        kill(childPid, SIGKILL);
        collect(true, !grouped);
        return std::nullopt;
    }
    if (endedOn != 0)
        return std::nullopt;
    return exitStatus;
}

std::string ChildProcess::standardError() const
{
    std::ifstream in(stderrPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
