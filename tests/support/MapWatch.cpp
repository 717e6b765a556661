/*
 * Records how top-level windows looked when first mapped, and each change of place or size its
 * events lead it to see afterwards. The constructor selects the root's substructure events and
 * starts a thread; run() there hands the events to mapped(), configured() and clientMoved(). Those
 * fill windows, which lock guards because seen() copies from it on the caller's thread. The maps
 * latest, clients and clientOf are touched by the event thread alone and so need no lock.
 */
#include "MapWatch.hpp"

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {
// The 0 lets the server create an atom it does not have yet; XCB_ATOM_NONE comes back only when
// there is no reply.
xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The length is asked for in units of four bytes, so 1024 reads at most 4096 bytes. A missing
// property and a window already gone both give an empty string.
std::string propertyBytes(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                          std::uint32_t longs = 1024)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
        nullptr);
    std::string bytes;
    if (reply)
        bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     std::size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return bytes;
}

// The window at or below top titled one of titles, within a few levels (a frame holds its
// client a level or two down); 0 when none.
xcb_window_t titledBelow(xcb_connection_t* connection, xcb_window_t top,
                         const std::vector<std::string>& titles, std::string& title, int depth)
{
    const std::string name = propertyBytes(connection, top, XCB_ATOM_WM_NAME);
    for (const std::string& t : titles)
        if (name == t) {
            title = t;
            return top;
        }
    if (depth == 0)
        return 0;
    // Depth first, stopping at the first match. The children lie inside the reply, so it is freed
    // only after the loop.
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr);
    if (!tree)
        return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    xcb_window_t found = 0;
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i)
        found = titledBelow(connection, children[i], titles, title, depth - 1);
    std::free(tree);
    return found;
}
} // namespace

MapWatch::MapWatch(std::vector<std::string> titlesWatched) : titles(std::move(titlesWatched))
{
    int screen = 0;
    connection = xcb_connect(nullptr, &screen);
    // xcb_connect returns a connection object even on failure, and that too has to be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        throw std::runtime_error("MapWatch: the display cannot be reached");
    }
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen && roots.rem > 0; ++i)
        xcb_screen_next(&roots);
    root = roots.data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Waiting for the check means the server has handled the selection before the constructor
    // returns; otherwise a window mapped right afterwards could come first and be missed.
    xcb_request_check(connection, xcb_change_window_attributes_checked(connection, root,
                                                                       XCB_CW_EVENT_MASK, &mask));
    // Started last, since run() uses connection and root.
    events = std::thread([this] { run(); });
}

MapWatch::~MapWatch()
{
    // The loop looks at stopping between events and at most about 20 ms apart when idle. The join
    // comes before the disconnect because the thread still uses the connection.
    stopping = true;
    events.join();
    xcb_disconnect(connection);
}

std::map<std::string, WatchedWindow> MapWatch::seen() const
{
    std::lock_guard<std::mutex> guard(lock);
    std::map<std::string, WatchedWindow> byTitle;
    // Windows with no watched title are left out, and of several with the same title the first met
    // is kept.
    for (const auto& entry : windows)
        if (!entry.second.title.empty() && !byTitle.count(entry.second.title))
            byTitle[entry.second.title] = entry.second;
    return byTitle;
}

void MapWatch::run()
{
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!stopping && !xcb_connection_has_error(connection)) {
        // The queue is emptied before sleeping: waiting for a reply elsewhere may already have
        // read events off the socket, and poll() would not wake for those.
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            poll(&descriptor, 1, 20);
            continue;
        }
        // The top bit only marks an event sent by another client, so it is masked off.
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(event);
            latest[c->window] = cv::Rect(c->x, c->y, c->width, c->height);
            break;
        }
        case XCB_MAP_NOTIFY: {
            // The geometry as the events tell it up to the map: a query now could already
            // answer with a later one.
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            // A window created before the events were selected has no entry yet, so the server is
            // asked.
            if (!latest.count(map->window)) {
                xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(
                    connection, xcb_get_geometry(connection, map->window), nullptr);
                if (g)
                    latest[map->window] = cv::Rect(g->x, g->y, g->width, g->height);
                std::free(g);
            }
            if (latest.count(map->window))
                mapped(map->window, latest[map->window]);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            // Events selected on the root give a top-level window's place on the screen. Those
            // selected on a client are relative to its parent, so they must not go into latest.
            if (c->event == root) {
                latest[c->window] = cv::Rect(c->x, c->y, c->width, c->height);
                configured(c->window, latest[c->window]);
            }
            // Holds clients and their top-level windows alike: when a frame moves, its client
            // moves on the screen without changing inside the frame.
            if (clients.count(c->window))
                clientMoved(clients[c->window]);
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
}

void MapWatch::mapped(unsigned window, const cv::Rect& geometry)
{
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(lock);
        // The lock is let go before the queries below, so seen() need not wait for the X server.
        // The answer stays true meanwhile, as only this thread adds windows.
        if (windows.count(window))
            return; // mapped again: only the first map counts
    }
    WatchedWindow seen;
    const xcb_window_t client = titledBelow(connection, window, titles, seen.title, 3);
    if (client != 0) {
        std::string wmClass = propertyBytes(connection, client, XCB_ATOM_WM_CLASS);
        // WM_CLASS is two strings, each ended by a zero byte: "a\0b\0" becomes "a/b".
        if (!wmClass.empty() && wmClass.back() == '\0')
            wmClass.pop_back();
        for (char& c : wmClass)
            if (c == '\0')
                c = '/';
        seen.classAtMap = wmClass;
        // Two units, eight bytes, are enough to tell whether there is an icon without fetching it.
        seen.iconAtMap =
            !propertyBytes(connection, client, atomNamed(connection, "_NET_WM_ICON"), 2).empty();
    }
    seen.geometries.push_back(geometry);
    seen.mapped = seen.lastChange = now;
    {
        std::lock_guard<std::mutex> guard(lock);
        windows[window] = seen;
    }
    if (client != 0) {
        // The client's own configure events too: it moves inside its frame, or is resized.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Selected before clientMoved() asks for the first place, so a change after that answer
        // still brings an event. The entry in windows must exist by then, since clientMoved() adds
        // to it.
        xcb_change_window_attributes(connection, client, XCB_CW_EVENT_MASK, &mask);
        clients[client] = window;
        clients[window] = window;
        clientOf[window] = client;
        clientMoved(window);
    }
}

void MapWatch::clientMoved(unsigned topLevel)
{
    const xcb_window_t client = clientOf[topLevel];
    // This reply's x and y are relative to the parent, so only the size is used and the origin is
    // translated to the root: a client at 5,30 in a borderless frame at 100,200 is placed at
    // 105,230. If the window has gone, a reply is null and nothing is recorded.
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, client), nullptr);
    xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, client, root, 0, 0), nullptr);
    if (geometry && origin) {
        const cv::Rect place(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::lock_guard<std::mutex> guard(lock);
        WatchedWindow& seen = windows[topLevel];
        if (seen.clientGeometries.empty()) {
            seen.clientGeometries.push_back(place); // as mapped: no change
        } else if (seen.clientGeometries.back() != place) {
            seen.clientGeometries.push_back(place);
            seen.lastChange = std::chrono::steady_clock::now();
        }
    }
    std::free(geometry);
    std::free(origin);
}

void MapWatch::configured(unsigned window, const cv::Rect& geometry)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto found = windows.find(window);
    // A window not yet mapped has no entry here; its geometry waits in latest. The back() is valid
    // because mapped() stores the first geometry with the entry. An event that repeats the last
    // geometry, as restacking can send, leaves lastChange alone.
    if (found == windows.end() || found->second.geometries.back() == geometry)
        return;
    found->second.geometries.push_back(geometry);
    found->second.lastChange = std::chrono::steady_clock::now();
}
