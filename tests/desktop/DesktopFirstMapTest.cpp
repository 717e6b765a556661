// What a person sees from the moment greycam's windows first appear on the desktops people use:
// both with greycam's icon (what a task bar shows), neither off the screen once placed, each at
// its final size from that first map on, and, where the window manager honours the place asked
// before the map too, at its final place. (Their name at the first map is DesktopTest's.) The
// geometries seen and the time from the first map to the last change are printed. On fluxbox,
// also with the window manager held up as a loaded machine may, so that a window's frame comes
// late.
#include "Desktop.hpp"
#include "FirstMaps.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Where the window manager finishes its frame after the map, what a person sees hold still is
// the frame: its place, and the client's size, from the first map on; the client ends at place.
void expectFrameStillFromTheFirstMap(const WatchedWindow& seen, const cv::Rect& place)
{
    const std::vector<cv::Rect> frames = placesSeen(seen.topLevelGeometries);
    const std::vector<cv::Rect> clients = placesSeen(seen.geometries);
    ASSERT_FALSE(frames.empty() || clients.empty()) << seen.describe();
    for (const cv::Rect& frame : frames)
        EXPECT_EQ(frame.tl(), frames.front().tl()) << seen.describe();
    for (const cv::Rect& client : clients)
        EXPECT_EQ(client.size(), place.size()) << seen.describe();
    EXPECT_EQ(clients.back(), place) << seen.describe();
}

// What the window manager makes of the size and place a window asks before its first map.
enum class FirstSeen {
    final,      // both applied: the client is seen at its final geometry only
    finalFrame, // both applied, the frame seen at its final place only: fluxbox may finish its
                // title bar after the map (a pixel taller, seen on a loaded machine), which
                // shifts the client inside a frame that stays put
    finalSize   // the size applied; the place is the manager's own for a moment (kwin frames a
                // window at 1 x 1 first, weston places every window itself)
};

struct FirstMapCase
{
    const char* desktop;
    FirstSeen firstSeen;
};

class FirstMapOn : public testing::TestWithParam<FirstMapCase>
{
};

TEST_P(FirstMapOn, WithIconOnTheScreenAndFinalFromTheFirstMapWhereHonoured)
{
    const std::unique_ptr<Desktop> desktop = startDesktop(desktopKind(GetParam().desktop));
    ASSERT_TRUE(desktop->ready()) << desktop->failure() << "\n" << desktop->log();

    const WatchedRun run = watchGreycam(cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 255)));
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.standardError;
    expectIconAtFirstMap(run);
    const cv::Rect screen(cv::Point(0, 0), screenSize());
    const std::pair<const char*, cv::Rect> settled[] = {{"preview", run.settled.previewPlace},
                                                        {"converted", run.settled.convertedPlace}};
    for (const auto& [title, place] : settled) {
        SCOPED_TRACE(title);
        EXPECT_EQ(place & screen, place) << "off the screen " << screen;
        const auto found = run.seen.find(title);
        if (found == run.seen.end())
            continue; // said above
        const WatchedWindow& seen = found->second;
        const std::vector<cv::Rect> clientSeen = placesSeen(seen.geometries);
        const auto settledAfter = std::chrono::duration_cast<std::chrono::milliseconds>(
            seen.lastChange() - seen.mappedAt);
        std::cout << GetParam().desktop << " " << title << ": client seen at "
                  << geometriesSeen(clientSeen) << "; its frame at "
                  << geometriesSeen(placesSeen(seen.topLevelGeometries)) << "; final "
                  << settledAfter.count() << " ms after the first map" << std::endl;
        // The frame a window manager draws may change as it decorates the window (mutter's
        // grows its invisible borders): the client is what the program sizes and places.
        if (GetParam().firstSeen == FirstSeen::final) {
            EXPECT_EQ(clientSeen, std::vector<cv::Rect>{place}) << seen.describe();
        }
        if (GetParam().firstSeen == FirstSeen::finalFrame)
            expectFrameStillFromTheFirstMap(seen, place);
        for (const cv::Rect& geometry : clientSeen)
            EXPECT_EQ(geometry.size(), place.size()) << seen.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, FirstMapOn,
                         testing::Values(FirstMapCase{"Openbox", FirstSeen::final},
                                         FirstMapCase{"Xfwm4WithPanel", FirstSeen::final},
                                         FirstMapCase{"MutterX11", FirstSeen::final},
                                         FirstMapCase{"KwinX11Breeze", FirstSeen::finalSize},
                                         FirstMapCase{"KwinX11NoDecoration", FirstSeen::finalSize},
                                         FirstMapCase{"Icewm", FirstSeen::final},
                                         FirstMapCase{"Fluxbox", FirstSeen::finalFrame},
                                         FirstMapCase{"WestonXwayland", FirstSeen::finalSize},
                                         FirstMapCase{"MutterWayland", FirstSeen::final}),
                         [](const testing::TestParamInfo<FirstMapCase>& info) {
                             return std::string(info.param.desktop);
                         });

// Holds the window manager up from the moment "preview" asks for its frame until a while after
// "converted" has asked for its own, as a loaded machine may: the frame put on "preview" as it
// is mapped comes only after "converted"'s own request has gone unanswered. The requests are
// client messages to the root window, seen by any client that watches the root's children.
class ManagerHeldUp
{
public:
    // How long after "converted"'s request the manager goes on: past the wait for an answer
    // (150 ms), well within the wait for the other window's frame (1 s).
    static constexpr std::chrono::milliseconds lateBy{400};

    explicit ManagerHeldUp(Desktop& desktop)
        : desktop(desktop),
          connection(xcb_connect(nullptr, nullptr)),
          thread([this] { watch(); })
    {
    }
    ~ManagerHeldUp()
    {
        done = true;
        thread.join();
        desktop.holdManager(false);
        xcb_disconnect(connection);
    }
    // Whether the manager was held from "preview"'s request to after "converted"'s.
    bool heldBetweenTheRequests() const { return releasedLate; }

private:
    void watch()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_REQUEST_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t request = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        xcb_flush(connection);
        // greycam opens "preview" first: the first request is its, the second "converted"'s.
        int requests = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done && !releasedLate && std::chrono::steady_clock::now() < deadline) {
            pollfd events{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&events, 1, 100);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                const bool asked =
                    (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == request;
                std::free(event);
                if (asked && ++requests == 1) {
                    desktop.holdManager(true);
                } else if (asked && requests == 2) {
                    std::this_thread::sleep_for(lateBy);
                    desktop.holdManager(false);
                    releasedLate = true;
                    break;
                }
            }
            if (xcb_connection_has_error(connection))
                break;
        }
        desktop.holdManager(false);
    }

    Desktop& desktop;
    xcb_connection_t* connection;
    std::atomic<bool> done{false};
    std::atomic<bool> releasedLate{false};
    std::thread thread; // last: it uses the rest
};

// fluxbox never answers a frame request, and sets a window's frame as it maps it: "converted",
// shown right after "preview", waits for "preview"'s frame and is fitted with it, so that it is
// at its final place from its first map even when that frame comes late.
TEST(FirstMapOnFluxbox, ConvertedAtItsPlaceThoughPreviewsFrameComesLate)
{
    const std::unique_ptr<Desktop> desktop = startDesktop(desktopKind("Fluxbox"));
    ASSERT_TRUE(desktop->ready()) << desktop->failure() << "\n" << desktop->log();
    std::optional<ManagerHeldUp> late(std::in_place, *desktop);
    const WatchedRun run = watchGreycam(cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 255)));
    const bool held = late->heldBetweenTheRequests();
    late.reset();
    ASSERT_TRUE(held) << "fluxbox was not held up between the windows' frame requests\n"
                      << run.outcome.standardError;
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.standardError;
    const auto converted = run.seen.find("converted");
    ASSERT_NE(converted, run.seen.end()) << "\"converted\" was never seen mapped";
    expectFrameStillFromTheFirstMap(converted->second, run.settled.convertedPlace);
}

} // namespace
