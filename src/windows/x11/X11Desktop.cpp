// The X display's queries, through the program's own xcb connection.
#include "X11Desktop.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

// Answers questions about the screen and the program's windows by requests on one xcb connection,
// waiting for each reply and releasing it with free. A property is read in steps: atom turns its
// name into the server's number, property fetches the raw bytes, and the readers of
// X11Properties.hpp turn them into borders, areas or lists, or into nothing when they do not fit.
// Windows and atoms once found are kept in maps, while property values are asked for afresh on
// each call.
X11Desktop::X11Desktop(const char* display)
    : connection(xcb_connect(display, &screenNumber))
{
    // Tested before anything else is asked: root stays 0 and screenArea empty on a connection with
    // an error.
    if (!reachable())
        return;
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The server lists its screens in order, so screen 1 of two is one step along. A number past
    // the end brings rem to 0, and no root is taken.
    for (int i = 0; i < screenNumber && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    if (roots.rem > 0) {
        root = roots.data->root;
        screenArea = {0, 0, roots.data->width_in_pixels, roots.data->height_in_pixels};
    }
}

cv::Rect X11Desktop::workArea()
{
    // The areas come four items to a desktop: with current desktop 1, items 4 to 7 are used.
    return workAreaFrom(cardinals(root, "_NET_CURRENT_DESKTOP"), cardinals(root, "_NET_WORKAREA"),
                        screenArea);
}

WindowReading X11Desktop::read(const std::string& title, cv::Size image)
{
    // A new title enters the map as 0, so a window not found yet is searched for again at the next
    // read.
    Window& window = found[title];
    if (window == 0)
        window = find(title);
    return window != 0 ? readWindow(window, image) : WindowReading::imageOnly(image);
}

WindowReading X11Desktop::readWindow(Window window, cv::Size image)
{
    WindowReading reading;
    reading.image = image;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    // The geometry's own x and y are relative to the parent, which may be a decoration window;
    // translating the window's corner (0, 0) to the root gives its place on the screen.
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (geometry != nullptr && origin != nullptr)
        reading.client = {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    std::free(geometry);
    std::free(origin);
    reading.border = borderOf(window).value_or(Border{});
    // A window manager sets WM_STATE once it has taken a window; some place the window
    // only then, wherever it was asked to be.
    reading.managed = takenByWindowManager(property(root, atom("_NET_SUPPORTING_WM_CHECK")),
                                           property(window, atom("WM_STATE")));
    return reading;
}

std::optional<Border> X11Desktop::requestBorder(Window window, std::chrono::milliseconds wait)
{
    if (cardinals(root, "_NET_SUPPORTING_WM_CHECK").empty())
        return Border{};
    if (!offersBorderRequest())
        return std::nullopt;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_REQUEST_FRAME_EXTENTS");
    // Sent to the root with these masks, the event reaches whoever listens there for its
    // children's changes, as a window manager does.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return borderWithin(window, wait);
}

bool X11Desktop::offersBorderRequest()
{
    const xcb_atom_t request = atom("_NET_REQUEST_FRAME_EXTENTS");
    const std::vector<std::uint32_t> supported = cardinals(root, "_NET_SUPPORTED");
    return std::find(supported.begin(), supported.end(), request) != supported.end();
}

std::optional<Border> X11Desktop::borderWithin(Window window, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Read before the clock is looked at, so even a wait of 0 gets one try.
        if (const std::optional<Border> border = borderOf(window))
            return border;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

xcb_atom_t X11Desktop::atom(const char* name)
{
    xcb_atom_t& known = atoms[name];
    if (known != XCB_ATOM_NONE)
        return known;
    // The 1 asks only for an atom that exists. A missing one comes back as XCB_ATOM_NONE, the
    // value a new map entry has, so it is not taken for known.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name),
        nullptr);
    known = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return known;
}

X11Property X11Desktop::property(Window window, xcb_atom_t name)
{
    if (name == XCB_ATOM_NONE)
        return {};
    // The length 1024 counts units of four bytes: at most 4096 bytes are read, and a longer value
    // is cut there.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    X11Property read;
    if (reply != nullptr) {
        read.type = reply->type;
        read.format = reply->format;
        read.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                          std::size_t(std::max(0, xcb_get_property_value_length(reply))));
    }
    std::free(reply);
    return read;
}

std::optional<Border> X11Desktop::borderOf(Window window)
{
    return borderFrom(cardinals(window, "_NET_FRAME_EXTENTS"), screenArea);
}

std::vector<std::uint32_t> X11Desktop::cardinals(Window window, const char* name)
{
    return cardinalsOf(property(window, atom(name)));
}

X11Desktop::Window X11Desktop::findBelow(Window parent, const std::string& name, int depth)
{
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (tree == nullptr)
        return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    // Copied because the list lies inside the reply, which is freed next.
    const std::vector<Window> below(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    const std::vector<std::uint32_t> self{std::uint32_t(getpid())};
    for (Window child : below) {
        const X11Property title = property(child, XCB_ATOM_WM_NAME);
        // The process id tells this program's window from another program's of the same title.
        if (title.format == 8 && title.bytes == name && cardinals(child, "_NET_WM_PID") == self)
            return child;
    }
    // All children are compared before any is entered. With the depth of 4 that find passes,
    // windows up to four levels below the root are reached.
    if (depth > 1) {
        for (Window child : below) {
            if (const Window found = findBelow(child, name, depth - 1))
                return found;
        }
    }
    return 0;
}
