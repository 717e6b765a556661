#pragma once
// What an X display tells about its screen, its work area and the program's own windows, through
// one xcb connection of the program's own (the GUI library keeps its connection to itself).
#include "WindowReading.hpp"
#include "WindowSystem.hpp"

#include <opencv2/core.hpp>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

class X11Desktop : public WindowSystem
{
public:
    using Window = xcb_window_t;

    explicit X11Desktop(const char* display) : connection(xcb_connect(display, &screenNumber))
    {
        if (!reachable())
            return;
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && roots.rem > 0; ++i)
            xcb_screen_next(&roots);
        if (roots.rem > 0) {
            root = roots.data->root;
            screenArea = {0, 0, roots.data->width_in_pixels, roots.data->height_in_pixels};
        }
    }
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;
    ~X11Desktop() override { xcb_disconnect(connection); }

    bool reachable() const { return xcb_connection_has_error(connection) == 0; }

    // Empty when the display has no such screen.
    cv::Rect screen() const { return screenArea; }

    // The part of the screen for windows (panels left out) when the window manager says so,
    // else the screen.
    cv::Rect workArea() override
    {
        const std::vector<std::uint32_t> current = cardinals(root, "_NET_CURRENT_DESKTOP");
        const std::vector<std::uint32_t> areas = cardinals(root, "_NET_WORKAREA");
        const std::size_t at = 4 * (current.empty() ? 0 : current[0]);
        if (areas.size() < at + 4)
            return screenArea;
        const cv::Rect work = cv::Rect(int(areas[at]), int(areas[at + 1]), int(areas[at + 2]),
                                       int(areas[at + 3])) &
                              screenArea;
        return work.empty() ? screenArea : work;
    }

    // Found once (the GUI library named its class before the map).
    WindowReading read(const std::string& title, cv::Size image) override
    {
        Window& window = found[title];
        if (window == 0)
            window = find(title);
        return window != 0 ? readWindow(window, image) : WindowReading::imageOnly(image);
    }

    // This process's window titled name, 0 while there is none. Searched down from the root,
    // since a window manager puts each client inside decoration windows of its own.
    Window find(const std::string& name) { return findBelow(root, name, 4); }

    // The window's client, its border as the window manager reports it, and the image size the
    // GUI library reports. A window that cannot be read gives an empty client.
    WindowReading readWindow(Window window, cv::Size image)
    {
        WindowReading reading;
        reading.image = image;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        if (geometry != nullptr && origin != nullptr)
            reading.client = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
        std::free(geometry);
        std::free(origin);
        reading.border = borderOf(window).value_or(Border{});
        // A window manager sets WM_STATE once it has taken a window; some place the window
        // only then, wherever it was asked to be.
        reading.managed = cardinals(root, "_NET_SUPPORTING_WM_CHECK").empty() ||
                          !property(window, atom("WM_STATE")).empty();
        return reading;
    }

    // The border the window manager will put around a window not mapped yet: asked for
    // (_NET_REQUEST_FRAME_EXTENTS) and waited for until wait has passed. No border where no
    // window manager names itself; empty where one does not offer the request or does not
    // answer in time.
    std::optional<Border> requestBorder(Window window, std::chrono::milliseconds wait)
    {
        if (cardinals(root, "_NET_SUPPORTING_WM_CHECK").empty())
            return Border{};
        if (!offersFrameRequest())
            return std::nullopt;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        return borderWithin(window, wait);
    }

    // Whether the window manager says it tells a window's border before the map (one that says
    // so may still not answer: hence the wait).
    bool offersFrameRequest()
    {
        const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
        const std::vector<std::uint32_t> supported = cardinals(root, "_NET_SUPPORTED");
        return std::find(supported.begin(), supported.end(), request) != supported.end();
    }

    // The window's border (_NET_FRAME_EXTENTS), once the window manager has set it, waited for
    // until wait has passed; empty then.
    std::optional<Border> borderWithin(Window window, std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (const std::optional<Border> border = borderOf(window))
                return border;
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

protected:
    // An atom is the server's for good once it exists: asked for once. One that does not exist
    // yet (a window manager may make it later) is asked for again.
    xcb_atom_t atom(const char* name)
    {
        xcb_atom_t& known = atoms[name];
        if (known != XCB_ATOM_NONE)
            return known;
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name),
            nullptr);
        known = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return known;
    }

    // A property's bytes; empty when the window has none.
    std::string property(Window window, xcb_atom_t name)
    {
        if (name == XCB_ATOM_NONE)
            return {};
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        std::string bytes;
        if (reply != nullptr)
            bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         std::size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return bytes;
    }

    // _NET_FRAME_EXTENTS (left, right, top, bottom), when the window has it.
    std::optional<Border> borderOf(Window window)
    {
        const std::vector<std::uint32_t> extents = cardinals(window, "_NET_FRAME_EXTENTS");
        if (extents.size() != 4)
            return std::nullopt;
        return Border{int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])};
    }

    std::vector<std::uint32_t> cardinals(Window window, const char* name)
    {
        const std::string bytes = property(window, atom(name));
        std::vector<std::uint32_t> values(bytes.size() / 4);
        if (!values.empty())
            std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    Window findBelow(Window parent, const std::string& name, int depth)
    {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
        if (tree == nullptr)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const std::vector<Window> below(children, children + xcb_query_tree_children_length(tree));
        std::free(tree);
        const std::vector<std::uint32_t> self{std::uint32_t(getpid())};
        for (Window child : below) {
            if (property(child, XCB_ATOM_WM_NAME) == name &&
                cardinals(child, "_NET_WM_PID") == self)
                return child;
        }
        if (depth > 1) {
            for (Window child : below) {
                if (const Window found = findBelow(child, name, depth - 1))
                    return found;
            }
        }
        return 0;
    }

    int screenNumber = 0;
    xcb_connection_t* connection;
    Window root = 0;
    cv::Rect screenArea;
    std::map<std::string, Window> found;
    std::map<std::string, xcb_atom_t> atoms;
};
