#pragma once
// What an X display tells about its screen, its work area and the program's own windows, through
// one xcb connection of the program's own (the GUI library keeps its connection to itself).
#include "WindowReading.hpp"
#include "X11Properties.hpp"
#include "WindowSystem.hpp"

#include <opencv2/core.hpp>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class X11Desktop : public WindowSystem
{
public:
    using Window = xcb_window_t;

    explicit X11Desktop(const char* display);
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;
    ~X11Desktop() override { xcb_disconnect(connection); }

    bool reachable() const { return xcb_connection_has_error(connection) == 0; }

    // Empty when the display has no such screen.
    cv::Rect screen() const { return screenArea; }

    // The part of the screen for windows (panels left out) when the window manager says so,
    // else the screen.
    cv::Rect workArea() override;

    // Found once (the GUI library named its class before the map).
    WindowReading read(const std::string& title, cv::Size image) override;

    // This process's window titled name, 0 while there is none. Searched down from the root,
    // since a window manager puts each client inside decoration windows of its own.
    Window find(const std::string& name) { return findBelow(root, name, 4); }

    // The window's client, its border as the window manager reports it, and the image size the
    // GUI library reports. A window that cannot be read gives an empty client.
    WindowReading readWindow(Window window, cv::Size image);

    // The border the window manager will put around a window not mapped yet: asked for
    // (_NET_REQUEST_FRAME_EXTENTS) and waited for until wait has passed. No border where no
    // window manager names itself; empty where one does not offer the request or does not
    // answer in time.
    std::optional<Border> requestBorder(Window window, std::chrono::milliseconds wait);

    // Whether the window manager says it tells a window's border before the map (one that says
    // so may still not answer: hence the wait).
    bool offersBorderRequest();

    // The window's border (_NET_FRAME_EXTENTS), once the window manager has set it, waited for
    // until wait has passed; empty then.
    std::optional<Border> borderWithin(Window window, std::chrono::milliseconds wait);

protected:
    // An atom is the server's for good once it exists: asked for once. One that does not exist
    // yet (a window manager may make it later) is asked for again.
    xcb_atom_t atom(const char* name);

    // A property as the server has it; no bytes when the window has none.
    X11Property property(Window window, xcb_atom_t name);

    // _NET_FRAME_EXTENTS (left, right, top, bottom), when the window has it and it fits the
    // screen.
    std::optional<Border> borderOf(Window window);

    std::vector<std::uint32_t> cardinals(Window window, const char* name);

    Window findBelow(Window parent, const std::string& name, int depth);

    int screenNumber = 0;
    xcb_connection_t* connection;
    Window root = 0;
    cv::Rect screenArea;
    std::map<std::string, Window> found;
    std::map<std::string, xcb_atom_t> atoms;
};
