/*
 * A thread of its own looks through /proc every half second for children of one process that still
 * run that process's program, and remembers when each was first seen so. When one has stayed so
 * for hungAfter, the parent's process group is killed and the reason kept for found(); the watch
 * ends there, or when the destructor asks. The mutex guards ending and what, and the thread holds
 * it except while it waits, so found() can block for the length of one scan.
 */
#include "HungForkWatch.hpp"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {
// Children of parent still running parent's own program.
std::vector<pid_t> forkedChildren(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/" + std::to_string(parent) + "/exe", error);
    if (error)
        return children;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...", where the name may hold anything, ")" too.
        const auto nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        // Read from after the last ")": "12 (a) b) S 7" gives state S and parent 7.
        std::istringstream rest(line.substr(nameEnd + 1));
        char state = 0;
        pid_t ppid = 0;
        if (!(rest >> state >> ppid) || ppid != parent)
            continue;
        const fs::path childProgram = fs::read_symlink(entry.path() / "exe", error);
        if (!error && childProgram == program)
            children.push_back(std::stoi(name));
    }
    return children;
}
} // namespace

HungForkWatch::HungForkWatch(pid_t parent, std::chrono::seconds hungAfter)
    : watcher([this, parent, hungAfter] { watch(parent, hungAfter); })
{
}

HungForkWatch::~HungForkWatch()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ending = true;
    }
    wake.notify_all();
    watcher.join();
}

std::string HungForkWatch::found() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return what;
}

void HungForkWatch::watch(pid_t parent, std::chrono::seconds hungAfter)
{
    using Clock = std::chrono::steady_clock;
    std::map<pid_t, Clock::time_point> firstSeen;
    std::unique_lock<std::mutex> lock(mutex);
    // False after a timeout means scan again; true means the destructor has set ending.
    while (!wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return ending; })) {
        const auto now = Clock::now();
        std::map<pid_t, Clock::time_point> stillForked;
        for (const pid_t child : forkedChildren(parent)) {
            const auto seen = firstSeen.find(child);
            const auto since = seen == firstSeen.end() ? now : seen->second;
            // Only children seen in this scan are carried over, so one that has run a program or
            // ended loses its time.
            stillForked[child] = since;
            if (now - since >= hungAfter) {
                what = "a child it forked (pid " + std::to_string(child) + ") ran no program for " +
                       std::to_string(hungAfter.count()) +
                       " s: the process hung there, and was stopped";
                // The negative pid signals the whole group. The lock is still held and what
                // already set, so whoever sees the group end and asks found() gets the reason.
                kill(-parent, SIGKILL);
                std::cerr << "Process " << parent << ": " << what << std::endl;
                return;
            }
        }
        firstSeen = std::move(stillForked);
    }
}
