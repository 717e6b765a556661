#pragma once
// Watches the windows of the X display in DISPLAY as a window manager sees them, from before
// they are first mapped: for each new top-level window, its WM_CLASS and whether it had an icon
// (_NET_WM_ICON) when its first map was asked for, and every geometry it and the root's child
// holding it (a window manager's frame, or itself) take from that map on.
// The class and icon come from the X server's RECORD extension: the requests that set them and
// the map request, in the order the server ran them, however late the watcher reads them. The
// geometries come from the root's events and each new window's own, read on a thread of its own.
#include <opencv2/core.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct WindowClass
{
    std::string instance, className;
    bool operator==(const WindowClass& other) const
    {
        return instance == other.instance && className == other.className;
    }
};
std::ostream& operator<<(std::ostream& out, const std::optional<WindowClass>& windowClass);

struct WindowGeometry
{
    cv::Rect place; // the window itself on the screen, without a window manager's frame
    bool viewable;  // it and every window around it mapped
    std::chrono::steady_clock::time_point at;
};

struct WatchedWindow
{
    std::uint32_t id = 0;
    std::string title; // WM_NAME
    pid_t pid = 0;     // _NET_WM_PID, 0 when unset
    bool mapped = false;
    // WM_CLASS when the first map was asked for; nothing when it was unset then.
    std::optional<WindowClass> classAtMap;
    // _NET_WM_ICON set then.
    bool iconAtMap = false;
    std::chrono::steady_clock::time_point mappedAt; // when the first map was seen
    // From the first map on, each geometry that differs from the one before.
    std::vector<WindowGeometry> geometries;
    // Likewise for the root's child that holds it: its frame, or the window itself. A frame may
    // change (grow its borders) while the client inside stays put.
    std::vector<WindowGeometry> topLevelGeometries;
    // The latest change of either, or the first map when there was none.
    std::chrono::steady_clock::time_point lastChange() const;
    std::string describe() const;
};

// The places a person could see, in order: the viewable geometries, each differing from the one
// before.
std::vector<cv::Rect> placesSeen(const std::vector<WindowGeometry>& geometries);

class MapWatcher
{
public:
    // Connects to DISPLAY and follows every window created from now on; throws when it cannot
    // (RECORD missing included).
    MapWatcher();
    ~MapWatcher();
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    // The windows seen mapped so far whose map request has been read too.
    std::vector<WatchedWindow> windows() const;
    // The mapped window of that process with that title.
    std::optional<WatchedWindow> window(pid_t pid, const std::string& title) const;
    // Waits until the watcher follows the window (created after the watcher): a map made after
    // this is seen with the class exactly as it was then, even with no window manager.
    bool waitUntilFollowed(std::uint32_t window, std::chrono::milliseconds timeout) const;
    // Waits until done holds for the windows seen; false after timeout.
    bool waitFor(const std::function<bool(const std::vector<WatchedWindow>&)>& done,
                 std::chrono::milliseconds timeout) const;

private:
    struct State;
    std::unique_ptr<State> state;
};
