// What a person sees from the moment greycam's windows first appear on the desktops people use:
// both with greycam's icon (what a task bar shows), neither off the screen once placed, each at
// its final size from that first map on, and, where the window manager honours the place asked
// before the map too, at its final place. (Their name at the first map is DesktopTest's.) The
// geometries seen and the time from the first map to the last change are printed.
#include "Desktop.hpp"
#include "FirstMaps.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>

namespace {

// What the window manager makes of the size and place a window asks before its first map.
enum class FirstSeen
{
    final,    // both applied: the client is seen at its final geometry only
    finalSize // the size applied; the place is the manager's own for a moment (kwin frames a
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
                                         FirstMapCase{"Fluxbox", FirstSeen::final},
                                         FirstMapCase{"WestonXwayland", FirstSeen::finalSize},
                                         FirstMapCase{"MutterWayland", FirstSeen::final}),
                         [](const testing::TestParamInfo<FirstMapCase>& info) {
                             return std::string(info.param.desktop);
                         });

} // namespace
