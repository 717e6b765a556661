#pragma once
// Runs a program as a child process with its own working directory and environment changes,
// standard input closed and standard error kept in a file.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ChildOptions
{
    std::string workDir;
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    // A process group of its own, so that stopping it reaches what it starts too (a session
    // bus, a window manager under it, an X server a compositor starts); killed when this
    // process ends.
    bool ownGroup = false;
};

class ChildProcess
{
public:
    // command: the program, then its arguments.
    ChildProcess(const std::vector<std::string>& command, const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return childPid; }
    bool running();
    // The exit status, or nothing when the child did not exit by itself in time (it is then
    // killed) or ended on a signal.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Asks it (its group, when it has one) to end, and kills it after timeout.
    void stop(std::chrono::milliseconds timeout);
    std::string standardError() const;
    // The signal it ended on, 0 while it runs or when it exited.
    int endSignal() const { return endedOn; }

private:
    // Collects the ended child's status. A group's leader stays a zombie until its group has
    // been killed: while it does, its number (the group's) is no other process's, and a
    // signal sent to it can reach nothing else.
    // block: waits until it ends; reapIt: collects the zombie too.
    void collect(bool block, bool reapIt);
    void reap() { collect(true, true); }
    pid_t childPid = -1;
    bool ended = false;
    bool reaped = false;
    bool grouped = false;
    int exitStatus = 0;
    int endedOn = 0;
    std::string stderrPath;
};
