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
    if (!reaped && childPid > 0) {
        kill(childPid, SIGKILL);
        waitpid(childPid, &status, 0);
    }
    if (grouped)
        kill(-childPid, SIGKILL); // what it left behind
    unlink(stderrPath.c_str());
}

void ChildProcess::stop(std::chrono::milliseconds timeout)
{
    if (childPid <= 0)
        return;
    kill(grouped ? -childPid : childPid, SIGTERM);
    wait(timeout);
    if (grouped)
        kill(-childPid, SIGKILL);
}

bool ChildProcess::running()
{
    if (reaped)
        return false;
    if (waitpid(childPid, &status, WNOHANG) == childPid)
        reaped = true;
    return !reaped;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!reaped) {
        kill(childPid, SIGKILL);
        waitpid(childPid, &status, 0);
        reaped = true;
        return std::nullopt;
    }
    if (WIFSIGNALED(status)) {
        signalled = true;
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

std::string ChildProcess::standardError() const
{
    std::ifstream in(stderrPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
