#pragma once
// Watches an X display's root window from the outside, as a person's eyes would: every top-level
// window that is mapped (a window manager's frame, or the client itself on a bare display), each
// place and size it takes from its first map on, and what the client inside carried at that
// first map (its WM_CLASS and whether it had an icon, _NET_WM_ICON). Events are taken on a
// thread of its own, with the time each arrived.
#include <opencv2/core.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct WatchedWindow
{
    std::string title;                 // WM_NAME of the client at the first map
    std::string classAtMap;            // WM_CLASS then, its two strings joined by '/'
    bool iconAtMap = false;            // _NET_WM_ICON set then
    std::vector<cv::Rect> geometries;  // the top-level's, from the first map on; each differs
                                       // from the one before
    std::vector<cv::Rect> clientGeometries; // the client's on the screen, likewise: the part
                                            // the program sizes, whatever frame is around it
    std::chrono::steady_clock::time_point mapped, lastChange;
};

class MapWatch
{
public:
    // Watches the display that DISPLAY names, for clients titled as given; throws when it
    // cannot be reached.
    explicit MapWatch(std::vector<std::string> titles);
    ~MapWatch();
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // What was seen so far of each title (the first window mapped with it).
    std::map<std::string, WatchedWindow> seen() const;

private:
    void run();
    void mapped(unsigned window, const cv::Rect& geometry);
    void configured(unsigned window, const cv::Rect& geometry);
    void clientMoved(unsigned topLevel);

    std::vector<std::string> titles;
    struct xcb_connection_t* connection = nullptr;
    unsigned root = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    std::map<unsigned, WatchedWindow> windows; // by top-level window, once mapped
    std::map<unsigned, cv::Rect> latest;       // every top-level's geometry (the thread's own)
    std::map<unsigned, unsigned> clients;      // client (or top-level) -> its top-level
    std::map<unsigned, unsigned> clientOf;     // top-level -> its client
    std::thread events;
};
