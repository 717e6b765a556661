#pragma once
// Watches a process for a child it forked that never goes on to run a program, and stops the
// process's group when one stays so: a fork otherwise execs at once. GNOME Shell starts
// ibus-daemon itself (a person's session leaves that to systemd) with a JavaScript function run
// between fork and exec, and now and then that child deadlocks on a lock another thread held
// at the fork; the shell then waits on it for good, and its Xwayland, and every X call there,
// with it. Stopped, the desktop ends, and whoever waits on it is told why.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class HungForkWatch
{
public:
    // parent leads a process group of its own.
    HungForkWatch(pid_t parent, std::chrono::seconds hungAfter);
    ~HungForkWatch();
    HungForkWatch(const HungForkWatch&) = delete;
    HungForkWatch& operator=(const HungForkWatch&) = delete;

    // What was found, once the group was stopped for it; empty until then.
    std::string found() const;

private:
    void watch(pid_t parent, std::chrono::seconds hungAfter);

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool ending = false;
    std::string what;
    std::thread watcher;
};
