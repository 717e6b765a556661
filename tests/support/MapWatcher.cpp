/*
 * Follows top-level X windows on two threads and joins what they learn. A reader thread takes
 * window events on one connection and fills windows with titles, process ids and geometries. A
 * recorder thread takes the server's recorded requests on a second connection and fills requested
 * with the class and icon each window had when its map was first asked for. Both maps share one
 * mutex, and each change under it raises a version number and wakes the waiting callers. The
 * constructor selects the root's events, then starts the recording, then the reader, and the
 * queries combine both maps by window id.
 */
#include "MapWatcher.hpp"

#include <poll.h>
#include <xcb/record.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

std::ostream& operator<<(std::ostream& out, const std::optional<WindowClass>& windowClass)
{
    // Tells an unset class apart from one that is set but empty, which prints as "", "".
    if (!windowClass)
        return out << "(unset)";
    return out << '"' << windowClass->instance << "\", \"" << windowClass->className << '"';
}

std::string WatchedWindow::describe() const
{
    std::ostringstream text;
    text << "window " << id << " \"" << title << "\": class at the first map " << classAtMap
         << ", icon " << (iconAtMap ? "set" : "unset");
    // Both histories print in the same form, the window's own first and then that of the root's
    // child holding it.
    const std::pair<const char*, const std::vector<WindowGeometry>*> lists[] = {
        {", geometries", &geometries}, {"; its top-level", &topLevelGeometries}};
    for (const auto& [heading, list] : lists) {
        text << heading;
        for (const WindowGeometry& geometry : *list)
            text << ' ' << geometry.place << (geometry.viewable ? "" : " (unseen)");
    }
    return text.str();
}

std::chrono::steady_clock::time_point WatchedWindow::lastChange() const
{
    // Starting from the first map gives an answer even while both lists are still empty, as they
    // are between firstMap and the first look.
    auto last = mappedAt;
    // Entries are appended as they are seen, so the last of each list is its latest.
    for (const auto* list : {&geometries, &topLevelGeometries})
        if (!list->empty())
            last = std::max(last, list->back().at);
    return last;
}

std::vector<cv::Rect> placesSeen(const std::vector<WindowGeometry>& geometries)
{
    std::vector<cv::Rect> places;
    // Compares with the last place kept, not with the previous geometry: place A viewable, A
    // unseen, then A viewable again gives a single A.
    for (const WindowGeometry& geometry : geometries)
        if (geometry.viewable && (places.empty() || places.back() != geometry.place))
            places.push_back(geometry.place);
    return places;
}

namespace {
// xcb hands out replies and errors as malloc'ed blocks that the caller must free. A null one is
// held too, and tests as false.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply>
Owned<Reply> own(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

// A window the watcher follows, as its events tell.
struct Followed
{
    WatchedWindow seen;
    // Refreshed on each reparenting; lookAtAllIn uses it to find the windows a moved frame carries
    // along.
    xcb_window_t topLevel = 0; // the root's child that holds it (itself, or a frame)
    // The size from the first map or the latest configure event. Only the reader thread touches
    // it, so it needs no lock.
    cv::Size size;
};

// A window as the recorded requests tell: its class and icon as they stand, and as they stood
// when its first map was asked for.
struct Requested
{
    std::string classBytes; // WM_CLASS's value; empty when unset
    bool icon = false;
    // Once true, classAtMap and iconAtMap are frozen, while classBytes and icon go on changing.
    bool mapAsked = false;
    std::optional<WindowClass> classAtMap;
    bool iconAtMap = false;
};

// Splits the property's two nul-terminated strings: the bytes a, nul, B, nul give instance "a" and
// class "B". Without any nul the whole value is the instance and the class stays empty.
std::optional<WindowClass> classFrom(const std::string& both)
{
    if (both.empty())
        return std::nullopt;
    const auto nul = both.find('\0');
    WindowClass result{both.substr(0, nul), ""};
    if (nul != std::string::npos) {
        result.className = both.substr(nul + 1);
        // Drops just the terminator of the second string; a value sent without it is taken as it
        // is.
        if (!result.className.empty() && result.className.back() == '\0')
            result.className.pop_back();
    }
    return result;
}

// What a recorded element is (the extension's categories).
enum : std::uint8_t { fromServer, fromClient, clientStarted, clientDied, startOfData, endOfData };

// Recorded requests come in the recording client's byte order (the server says when not).
std::uint32_t word(const std::uint8_t* at)
{
    std::uint32_t value;
    // Copied rather than cast, because the bytes carry no promise of alignment.
    std::memcpy(&value, at, sizeof value);
    return value;
}
std::uint16_t half(const std::uint8_t* at)
{
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
} // namespace

// Everything the two threads share, with the connections they read. The destructor copes with a
// half-built state, since the constructor can throw after any step.
struct MapWatcher::State
{
    xcb_connection_t* connection = nullptr;
    // Enabling the recording keeps a connection busy with a stream of replies, so disabling it has
    // to come over the other one.
    xcb_connection_t* recording = nullptr; // given over to the recorded requests
    // 0 while there is no context, which tells the destructor there is nothing to free.
    xcb_record_context_t context = 0;
    xcb_window_t root = 0;
    xcb_atom_t netWmPid = 0;
    xcb_atom_t netWmIcon = 0;
    std::thread reader, recorder;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::uint64_t version = 0; // counts the changes, under lock
    // Only the reader thread adds, changes or erases entries, and does so to the shared parts
    // under lock; it may therefore read them without the lock, while other threads need it.
    std::map<xcb_window_t, Followed> windows;
    std::map<xcb_window_t, Requested> requested; // under lock
    bool recordingStarted = false;               // under lock

    // Joins both threads before any connection closes. The main connection goes last, because
    // disabling and freeing the context are sent over it.
    ~State()
    {
        stopping = true;
        // Takes up to about one poll timeout, 50 ms, when no events arrive.
        if (reader.joinable())
            reader.join();
        if (recorder.joinable()) {
            // The server then sends the recording's end, which ends the recorder.
            xcb_record_disable_context(connection, context);
            xcb_flush(connection);
            recorder.join();
        }
        if (context)
            xcb_record_free_context(connection, context);
        if (recording)
            xcb_disconnect(recording);
        if (connection)
            xcb_disconnect(connection);
    }

    // The caller must hold lock: the waiters compare version under it, and would miss a change
    // made outside.
    void changedUnderLock()
    {
        ++version;
        changed.notify_all();
    }

    // Creates the atom on the server when it is new, so a property that a client sets later is
    // already recognised by its number.
    xcb_atom_t atom(const char* name)
    {
        auto reply = own(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // Returns the property's bytes, or an empty string when it is unset, unreadable or not made of
    // 8-bit units. The limit of 4096 counts four-byte units, so at most 16384 bytes are read.
    std::string text(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        auto reply = own(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
        if (!reply || reply->format != 8)
            return "";
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    }

    // Climbs from parent to parent until the next one is the root. For a client inside a frame,
    // the first query gives the frame, the second finds the root above it, and the frame is
    // returned. A failed query returns the window reached so far.
    xcb_window_t topLevelOf(xcb_window_t window)
    {
        // The bound ends the walk even if the tree is rearranged while it is being climbed.
        for (int depth = 0; depth < 16; ++depth) {
            auto tree =
                own(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
            if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
                return window;
            window = tree->parent;
        }
        return window;
    }

    void follow(xcb_window_t id)
    {
        const std::uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_PROPERTY_CHANGE};
        // Selected before the attributes are read: a map that comes earlier shows in the
        // attributes, and one that comes later arrives as an event.
        xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, mask);
        // Unmapped when this is read: its map comes later, and is reported to the watcher.
        auto attributes = own(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, id), nullptr));
        Followed window;
        window.seen.id = id;
        window.topLevel = id;
        {
            // The entry appears only after the server has answered a request sent behind the event
            // selection, which is what waitUntilFollowed relies on.
            std::lock_guard<std::mutex> guard(lock);
            windows[id] = window;
            changedUnderLock();
        }
        // Mapped already, under a window manager: the map itself went only to the frame the
        // window now sits in, and to the window, both followed too late.
        if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
            Followed& followedWindow = windows[id];
            // Sets mapped, so a map event still in the queue does not count as a first map again.
            firstMap(followedWindow, std::chrono::steady_clock::now());
            topLevelChanged(followedWindow, std::chrono::steady_clock::now());
        }
    }

    void topLevelChanged(Followed& window, std::chrono::steady_clock::time_point at)
    {
        window.topLevel = topLevelOf(window.seen.id);
        look(window, at);
    }

    // Records where the window is now, when that differs from the last geometry.
    void look(Followed& window, std::chrono::steady_clock::time_point at)
    {
        // Geometries count from the first map on, so earlier moves and resizes leave no entry.
        if (!window.seen.mapped)
            return;
        auto attributes = own(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window.seen.id), nullptr));
        // The window's own position is relative to its parent, perhaps a frame, so its corner is
        // translated to the root's coordinates.
        auto where = own(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window.seen.id, root, 0, 0),
            nullptr));
        auto topAttributes = own(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window.topLevel), nullptr));
        auto top = own(xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, window.topLevel), nullptr));
        if (!attributes || !where || !topAttributes || !top)
            return; // gone
        // Taken only after all replies are in, so neither the recorder nor a caller waits for the
        // server's round trips.
        std::lock_guard<std::mutex> guard(lock);
        // The place joins the position read just now with the size from the last event.
        record(window.seen.geometries,
               {cv::Rect(cv::Point(where->dst_x, where->dst_y), window.size),
                attributes->map_state == XCB_MAP_STATE_VIEWABLE, at});
        record(window.seen.topLevelGeometries,
               {cv::Rect(top->x, top->y, top->width, top->height),
                topAttributes->map_state == XCB_MAP_STATE_VIEWABLE, at});
    }

    // Adds geometry when it differs from the last one; under lock.
    void record(std::vector<WindowGeometry>& all, const WindowGeometry& geometry)
    {
        // The time alone makes no new entry, so the same configure reported by both the root and
        // the window is stored once.
        if (all.empty() || all.back().place != geometry.place ||
            all.back().viewable != geometry.viewable) {
            all.push_back(geometry);
            changedUnderLock();
        }
    }

    // Asks the server for everything first, then publishes title, process id and mapped under one
    // lock, so that windows() never shows a mapped window without them. The geometries follow with
    // the next look.
    void firstMap(Followed& window, std::chrono::steady_clock::time_point at)
    {
        auto geometry = own(xcb_get_geometry_reply(
            connection, xcb_get_geometry(connection, window.seen.id), nullptr));
        if (geometry)
            window.size = {geometry->width, geometry->height};
        const std::string title = text(window.seen.id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        auto pid = own(xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window.seen.id, netWmPid, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        std::lock_guard<std::mutex> guard(lock);
        window.seen.mappedAt = at;
        window.seen.title = title;
        // One 32-bit value is four bytes; for any other length pid stays 0.
        if (pid && xcb_get_property_value_length(pid.get()) == 4)
            window.seen.pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
        window.seen.mapped = true;
        changedUnderLock();
    }

    // For the reader thread, which needs no lock here. The pointer stays valid while other entries
    // come and go, as a std::map does not move its elements.
    Followed* followed(xcb_window_t id)
    {
        const auto found = windows.find(id);
        return found == windows.end() ? nullptr : &found->second;
    }

    void handle(xcb_generic_event_t* event)
    {
        const auto now = std::chrono::steady_clock::now();
        // The top bit marks events sent by another client, such as the configure events window
        // managers send; they are handled like the server's own.
        switch (event->response_type & ~0x80) {
        case XCB_CREATE_NOTIFY: {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            // Windows with override_redirect, as menus and tooltips usually have, bypass the
            // window manager and are not followed.
            if (created->parent == root && !created->override_redirect)
                follow(created->window);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (Followed* window = followed(mapped->window); window && !window->seen.mapped)
                firstMap(*window, now);
            // Done for unfollowed windows too: mapping a frame can make the client inside it
            // viewable.
            lookAtAllIn(mapped->window, now);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            // The size is stored before the look, which builds the new geometry from it.
            if (Followed* window = followed(configured->window))
                window->size = {configured->width, configured->height};
            lookAtAllIn(configured->window, now);
            break;
        }
        case XCB_UNMAP_NOTIFY:
            lookAtAllIn(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window, now);
            break;
        case XCB_REPARENT_NOTIFY: {
            const auto* reparented = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (Followed* window = followed(reparented->window))
                topLevelChanged(*window, now);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            Followed* window = followed(property->window);
            // Earlier title changes need no care, as firstMap reads the title itself.
            if (window && window->seen.mapped && property->atom == XCB_ATOM_WM_NAME) {
                const std::string title = text(window->seen.id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
                std::lock_guard<std::mutex> guard(lock);
                window->seen.title = title;
                changedUnderLock();
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            std::lock_guard<std::mutex> guard(lock);
            // A window that was mapped keeps its entry after it is destroyed, so its history can
            // still be read; one never mapped is dropped.
            if (Followed* window = followed(destroyed->window); window && !window->seen.mapped)
                windows.erase(destroyed->window);
            break;
        }
        default: break;
        }
    }

    // A change to a window moves every followed window it holds, itself included.
    void lookAtAllIn(xcb_window_t changedWindow, std::chrono::steady_clock::time_point at)
    {
        for (auto& [id, window] : windows)
            if (id == changedWindow || window.topLevel == changedWindow)
                look(window, at);
    }

    void run()
    {
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        while (!stopping) {
            // Empties xcb's queue before sleeping: events read in while a reply was awaited no
            // longer make the descriptor readable.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(connection))
                return;
            // The timeout bounds how long a stop request, or an event already queued, can go
            // unnoticed.
            poll(&descriptor, 1, 50);
        }
    }

    // Reads the recorded requests until the recording ends.
    void record()
    {
        // One request brings many replies under the same cookie; a null reply means the connection
        // failed and ends the loop.
        const auto cookie = xcb_record_enable_context(recording, context);
        while (auto reply = own(xcb_record_enable_context_reply(recording, cookie, nullptr))) {
            if (reply->category == endOfData)
                return;
            std::lock_guard<std::mutex> guard(lock);
            if (reply->category == startOfData)
                recordingStarted = true;
            // Data from clients of the other byte order is passed over, because word and half read
            // in this program's order.
            if (reply->category == fromClient && !reply->client_swapped)
                requests(xcb_record_enable_context_data(reply.get()),
                         std::size_t(xcb_record_enable_context_data_length(reply.get())));
            changedUnderLock();
        }
        std::lock_guard<std::mutex> guard(lock);
        changedUnderLock(); // the display went away
    }

    // One recorded element: whole requests, one after the other; under lock.
    void requests(const std::uint8_t* data, std::size_t length)
    {
        for (std::size_t at = 0; at + 4 <= length;) {
            const std::uint8_t* request = data + at;
            // The 16-bit length counts four-byte units and includes the header. Setting a
            // four-byte WM_CLASS gives 7, so 28 bytes: 4 of header and 24 of body.
            std::size_t header = 4, bytes = std::size_t(half(request + 2)) * 4;
            if (bytes == 0) { // a big request: its length follows
                if (at + 8 > length)
                    return;
                header = 8;
                bytes = std::size_t(word(request + 4)) * 4;
            }
            // An incomplete or impossible length ends the element, since the start of the next
            // request cannot be known; going on could also read past the data.
            if (bytes < header || bytes > length - at)
                return;
            requestMade(request[0], request[1], request + header, bytes - header);
            at += bytes;
        }
    }

    // A map request, or a change or deletion of a window's property; under lock.
    void requestMade(std::uint8_t opcode, std::uint8_t mode, const std::uint8_t* body,
                     std::size_t length)
    {
        if (length < 4)
            return;
        // The window is the first word of the body in all three recorded requests. The entry is
        // made on first mention, so a class set long before the map is kept.
        Requested& window = requested[word(body)];
        if (opcode == XCB_MAP_WINDOW) {
            // Later maps change nothing: the class and icon of the first one stand.
            if (!window.mapAsked) {
                window.mapAsked = true;
                window.classAtMap = classFrom(window.classBytes);
                window.iconAtMap = window.icon;
            }
            return;
        }
        if (length < 8)
            return;
        const xcb_atom_t property = word(body + 4);
        if (opcode == XCB_DELETE_PROPERTY) {
            if (property == XCB_ATOM_WM_CLASS)
                window.classBytes.clear();
            if (property == netWmIcon)
                window.icon = false;
            return;
        }
        // ChangeProperty: window, property, type, format and three unused bytes, the value's
        // length in units of its format, the value.
        if (length < 20)
            return;
        // The format is 8, 16 or 32 bits, so four units of format 8 make 4 bytes and four of
        // format 32 make 16.
        const std::size_t valueBytes = std::size_t(word(body + 16)) * (body[12] / 8);
        // A shorter value is normal, because requests are padded to a multiple of four bytes.
        if (valueBytes > length - 20)
            return;
        const std::string value(reinterpret_cast<const char*>(body + 20), valueBytes);
        if (property == XCB_ATOM_WM_CLASS) {
            // Replace, prepend and append are followed as the server applies them, so classBytes
            // equals the property's value at this point of the stream.
            if (mode == XCB_PROP_MODE_REPLACE)
                window.classBytes = value;
            else if (mode == XCB_PROP_MODE_PREPEND)
                window.classBytes = value + window.classBytes;
            else
                window.classBytes += value;
        }
        // Replacing with an empty value counts as no icon, while adding an empty one leaves an
        // earlier icon in place.
        if (property == netWmIcon)
            window.icon =
                mode == XCB_PROP_MODE_REPLACE ? !value.empty() : window.icon || !value.empty();
    }

    // Records, from all clients, map requests and changes of properties; throws when it cannot.
    void startRecording()
    {
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection, &xcb_record_id);
        if (!extension || !extension->present)
            throw std::runtime_error("the map watcher needs the X server's RECORD extension");
        // The extension expects its version to be negotiated before other requests; the answer
        // itself is not used.
        std::free(xcb_record_query_version_reply(
            connection, xcb_record_query_version(connection, 1, 13), nullptr));
        context = xcb_generate_id(connection);
        xcb_record_range_t ranges[2] = {};
        ranges[0].core_requests = {XCB_MAP_WINDOW, XCB_MAP_WINDOW};
        // The two opcodes are neighbours, so this range covers exactly these two requests.
        ranges[1].core_requests = {XCB_CHANGE_PROPERTY, XCB_DELETE_PROPERTY};
        const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
        // The 0 asks for no extra header before each recorded request, so requests can start
        // reading at the first byte.
        auto error =
            own(xcb_request_check(connection, xcb_record_create_context_checked(
                                                  connection, context, 0, 1, 2, &clients, ranges)));
        if (error) {
            // The id names no context on the server, so the destructor must not free it.
            context = 0;
            throw std::runtime_error("the map watcher cannot record the X server's requests");
        }
        recording = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(recording))
            throw std::runtime_error("the map watcher cannot reach the X display twice");
        recorder = std::thread([this] { record(); });
        // From the start of the data on, every request of the range is recorded.
        std::unique_lock<std::mutex> guard(lock);
        // The condition is tested before sleeping, so a start that came before this wait is not
        // missed. On a timeout the state's destructor ends the recorder.
        if (!changed.wait_for(guard, std::chrono::seconds(30), [&] { return recordingStarted; }))
            throw std::runtime_error("the map watcher's recording did not start");
    }
};

// When a step throws, the already built state is destroyed, which stops what was started and
// closes the connections.
MapWatcher::MapWatcher()
    : state(std::make_unique<State>())
{
    state->connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(state->connection))
        throw std::runtime_error("the map watcher cannot reach the X display");
    state->root = xcb_setup_roots_iterator(xcb_get_setup(state->connection)).data->root;
    // Both atoms must be known before the threads start, as these read them without a lock.
    state->netWmPid = state->atom("_NET_WM_PID");
    state->netWmIcon = state->atom("_NET_WM_ICON");
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    // Checked: from its reply on, every new window of the root is reported.
    auto error = own(xcb_request_check(
        state->connection, xcb_change_window_attributes_checked(state->connection, state->root,
                                                                XCB_CW_EVENT_MASK, mask)));
    if (error)
        throw std::runtime_error("the map watcher cannot follow the root window");
    state->startRecording();
    State* watched = state.get();
    // Started last, when the state is complete; events that arrived meanwhile wait in the
    // connection. The plain pointer stays good because the state's destructor joins the thread.
    state->reader = std::thread([watched] { watched->run(); });
}

// Defined here because destroying the state needs its full type, which the header only declares.
MapWatcher::~MapWatcher() = default;

bool MapWatcher::waitUntilFollowed(std::uint32_t window, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> guard(state->lock);
    return state->changed.wait_for(guard, timeout,
                                   [&] { return state->windows.count(window) > 0; });
}

// Returns copies in the order of the window ids, each joined from the reader's and the recorder's
// entries.
std::vector<WatchedWindow> MapWatcher::windows() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    std::vector<WatchedWindow> seen;
    for (const auto& [id, window] : state->windows) {
        const auto asked = state->requested.find(id);
        // The two threads run independently, so either may know of a map first; a window is left
        // out until both do.
        if (!window.seen.mapped || asked == state->requested.end() || !asked->second.mapAsked)
            continue;
        seen.push_back(window.seen);
        seen.back().classAtMap = asked->second.classAtMap;
        seen.back().iconAtMap = asked->second.iconAtMap;
    }
    return seen;
}

// When several windows match, the one with the lowest id is returned.
std::optional<WatchedWindow> MapWatcher::window(pid_t pid, const std::string& title) const
{
    for (const WatchedWindow& window : windows())
        if (window.pid == pid && window.title == title)
            return window;
    return std::nullopt;
}

// Calls done at least once, even with no time left, and again after changes until the deadline.
bool MapWatcher::waitFor(const std::function<bool(const std::vector<WatchedWindow>&)>& done,
                         std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::unique_lock<std::mutex> guard(state->lock);
        // Noted before done looks: if version goes from 7 to 8 while done runs, the wait below
        // returns at once instead of sleeping through the change.
        const std::uint64_t seen = state->version;
        // Released because windows() takes the same mutex, which is not recursive, and so that the
        // threads can go on while done runs.
        guard.unlock();
        if (done(windows()))
            return true;
        guard.lock();
        // The deadline is fixed at the start, so a steady stream of changes does not extend the
        // wait.
        if (!state->changed.wait_until(guard, deadline, [&] { return state->version != seen; }))
            return false;
    }
}
