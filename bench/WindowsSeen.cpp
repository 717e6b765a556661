// Starts a program once and tells what a person would see of its windows "preview" and
// "converted" on the display that DISPLAY names: each window's place and size from its first
// map on, its WM_CLASS and whether it had an icon at that map, and the time from the program's
// start until both windows were steady (no change for --settle milliseconds). The program is
// then ended.
// Usage: greycam_windows_seen [--settle MS] [--timeout S] -- program [arguments...]
#include "MapWatcher.hpp"

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

int main(int argc, char** argv)
{
    using namespace std::chrono;
    milliseconds settle(1000);
    seconds timeout(60);
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        if (std::strcmp(argv[at], "--settle") == 0 && at + 1 < argc)
            settle = milliseconds(std::atoi(argv[++at]));
        else if (std::strcmp(argv[at], "--timeout") == 0 && at + 1 < argc)
            timeout = seconds(std::atoi(argv[++at]));
    }
    if (at + 1 >= argc) {
        std::cerr << "usage: greycam_windows_seen [--settle MS] [--timeout S] -- program [args]\n";
        return 2;
    }
    const std::vector<std::string> titles = {"preview", "converted"};
    const MapWatcher watcher;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto started = steady_clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[at + 1], &actions, nullptr, argv + at + 1, environ) != 0) {
        std::cerr << "cannot start " << argv[at + 1] << "\n";
        return 2;
    }
    posix_spawn_file_actions_destroy(&actions);

    std::map<std::string, WatchedWindow> seen;
    bool steady = false;
    while (steady_clock::now() - started < timeout) {
        std::this_thread::sleep_for(milliseconds(20));
        seen.clear();
        for (const std::string& title : titles)
            if (const auto window = watcher.window(child, title))
                seen[title] = *window;
        if (seen.size() < titles.size())
            continue;
        const auto last = std::max(seen["preview"].lastChange(), seen["converted"].lastChange());
        if (steady_clock::now() - last >= settle) {
            steady = true;
            break;
        }
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);

    const auto ms = [](steady_clock::duration d) { return duration_cast<milliseconds>(d).count(); };
    steady_clock::time_point last = started;
    for (const std::string& title : titles) {
        if (!seen.count(title)) {
            std::cout << title << ": never mapped\n";
            continue;
        }
        const WatchedWindow& w = seen[title];
        last = std::max(last, w.lastChange());
        std::cout << title << ": class " << w.classAtMap << ", icon "
                  << (w.iconAtMap ? "yes" : "no") << " at the map, " << ms(w.mappedAt - started)
                  << " ms after the start; seen";
        for (const cv::Rect& g : placesSeen(w.topLevelGeometries))
            std::cout << " " << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
        std::cout << "; its client";
        for (const cv::Rect& g : placesSeen(w.geometries))
            std::cout << " " << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
        std::cout << "; final " << ms(w.lastChange() - w.mappedAt) << " ms after its map\n";
    }
    if (!steady) {
        std::cout << "not steady within " << timeout.count() << " s\n";
        return 1;
    }
    std::cout << "steady_ms=" << ms(last - started) << "\n";
    return 0;
}
