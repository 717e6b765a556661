// greycam's two windows on the desktops people use, each started on a display of its own: what
// a person sees there. Each window shows the frame whole, at its own size when two fit, with no
// band around it; where the window manager puts windows where they ask to be, "preview" is at
// the work area's top left and "converted" beside it, both inside the work area. Both carry
// greycam's name (WM_CLASS) from their first map: that is when a window manager reads it.
#include "Desktop.hpp"
#include "Greycam.hpp"
#include "GreyReference.hpp"
#include "MapWatcher.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <iostream>
#include <memory>
#include <sstream>

using namespace std::chrono_literals;

namespace {

const cv::Vec3b red(0, 0, 255);

// OpenCV's Qt window around the image: a tool bar of 28 rows above it and a status bar of 20
// below, as this Qt draws them (seen on a bare X screen and under every window manager that
// showed the image right).
constexpr int toolBarRows = 28;
constexpr int statusBarRows = 20;

struct Windows
{
    Shown shown;
    FrameExtents previewExtents, convertedExtents;
    cv::Rect area; // the work area, or the screen where the window manager sets none
};

// Each window as watched from before its first map: its name then, and, settled, the place
// the window tests found (two readers of the same server agreeing).
void expectNamedFromTheFirstMap(const MapWatcher& watcher, ChildProcess& child,
                                const std::string& title, const cv::Rect& settled)
{
    SCOPED_TRACE(title);
    const auto watched = [&] { return watcher.window(child.pid(), title); };
    watcher.waitFor(
        [&](const std::vector<WatchedWindow>&) {
            const auto window = watched();
            return window && !window->geometries.empty() &&
                   window->geometries.back().place == settled;
        },
        std::chrono::seconds(10));
    const auto window = watched();
    ASSERT_TRUE(window) << "no map of \"" << title << "\" seen";
    ASSERT_FALSE(window->geometries.empty()) << window->describe();
    EXPECT_EQ(window->geometries.back().place, settled) << window->describe();
    EXPECT_TRUE(window->classAtMapKnown) << window->describe();
    EXPECT_EQ(window->classAtMap, (WindowClass{"greycam", "greycam"}))
        << "WM_CLASS at the first map; " << window->describe();
}

Windows runOn(const cv::Mat& frame)
{
    GreycamDir dir(true, false);
    dir.writePreview(frame);
    Windows windows;
    const MapWatcher watcher;
    const auto whileShown = [&](ChildProcess& child) {
        windows.previewExtents = frameExtents(windows.shown.previewWindow);
        windows.convertedExtents = frameExtents(windows.shown.convertedWindow);
        windows.area = workArea().value_or(cv::Rect(cv::Point(0, 0), screenSize()));
        expectNamedFromTheFirstMap(watcher, child, "preview", windows.shown.previewPlace);
        expectNamedFromTheFirstMap(watcher, child, "converted", windows.shown.convertedPlace);
    };
    const Outcome outcome = runUntilKey(greycamOptions(dir.path()), &windows.shown, whileShown);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    return windows;
}

// The picture of one window, client of the given size: the image exactly fills what lies
// between Qt's bars, its colour everywhere there; returns the image's size. A window that runs
// off the screen is captured only as far as the screen goes. (The tool bar's icons hold greys
// of their own.)
cv::Size expectImageFillsWindow(const cv::Mat& picture, const cv::Size& client,
                                const cv::Vec3b& colour, const char* window)
{
    SCOPED_TRACE(window);
    const cv::Rect image(0, toolBarRows, client.width, client.height - toolBarRows - statusBarRows);
    const cv::Rect captured(cv::Point(0, 0), picture.size());
    if (image.height <= 0 || (image & captured).empty()) {
        ADD_FAILURE() << "a window of " << client << " shows no image";
        return {};
    }
    cv::Mat mask;
    cv::inRange(picture(image & captured), cv::Scalar(colour), cv::Scalar(colour), mask);
    const cv::Rect box = cv::boundingRect(mask);
    EXPECT_EQ(cv::countNonZero(mask), box.area()) << "the image is not drawn whole";
    EXPECT_EQ(box.size(), (image & captured).size())
        << "a band around the image in a " << client << " window";
    return image.size();
}

struct Seen
{
    cv::Rect preview, converted; // the frames a person sees
    cv::Size image;              // the image in "preview"
};

Seen expectBothShowTheFrame(const Windows& windows)
{
    const Shown& shown = windows.shown;
    const cv::Vec3b grey =
        cv::Vec3b::all(referenceGrey(cv::Mat(1, 1, CV_8UC3, cv::Scalar(red))).at<uchar>(0));
    const cv::Size image =
        expectImageFillsWindow(shown.preview, shown.previewPlace.size(), red, "preview");
    EXPECT_EQ(
        expectImageFillsWindow(shown.converted, shown.convertedPlace.size(), grey, "converted"),
        image);
    return {seenFrame(shown.previewPlace, windows.previewExtents),
            seenFrame(shown.convertedPlace, windows.convertedExtents), image};
}

void expectSideBySideInTheWorkArea(const Seen& seen, const cv::Rect& area)
{
    EXPECT_EQ(seen.preview.tl(), area.tl()) << "\"preview\" is not at the work area's top left";
    EXPECT_LE(seen.preview.br().x, seen.converted.x) << "not side by side, \"preview\" left";
    EXPECT_TRUE((seen.preview & seen.converted).empty()) << "the windows overlap";
    EXPECT_EQ(seen.preview & area, seen.preview) << "\"preview\" leaves the work area " << area;
    EXPECT_EQ(seen.converted & area, seen.converted)
        << "\"converted\" leaves the work area " << area;
}

std::string described(const Windows& windows, const Seen& seen)
{
    std::ostringstream text;
    text << "clients " << windows.shown.previewPlace << " and " << windows.shown.convertedPlace
         << ", frames seen " << seen.preview << " and " << seen.converted << ", work area "
         << windows.area;
    return text.str();
}

struct DesktopCase
{
    const char* desktop;
    int runs; // of the frame that fits at its size: a fault that comes and goes needs several
};

class OnDesktop : public testing::TestWithParam<DesktopCase>
{
};

TEST_P(OnDesktop, BothWindowsShowTheFrameWholeAndSideBySide)
{
    // A desktop that does not come up (seen once in many runs on a loaded machine: openbox
    // never managed the probe window) is started once more before the test gives up.
    std::unique_ptr<Desktop> started;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        started.reset(); // the environment goes back before the next start saves it
        started = std::make_unique<Desktop>(desktopKind(GetParam().desktop));
        if (started->ready())
            break;
        std::cerr << "Desktop not ready, attempt " << attempt << ": " << started->failure()
                  << std::endl;
    }
    const Desktop& desktop = *started;
    ASSERT_TRUE(desktop.ready()) << desktop.failure() << "\n" << desktop.log();
    const bool placed = desktop.kind().honoursPositions;

    for (int run = 1; run <= GetParam().runs; ++run) {
        SCOPED_TRACE(testing::Message() << "640 x 480, run " << run);
        const Windows windows = runOn(cv::Mat(480, 640, CV_8UC3, cv::Scalar(red)));
        if (windows.shown.preview.empty())
            continue;
        const Seen seen = expectBothShowTheFrame(windows);
        SCOPED_TRACE(described(windows, seen));
        EXPECT_EQ(seen.image, cv::Size(640, 480)) << "not at its own size";
        if (placed)
            expectSideBySideInTheWorkArea(seen, windows.area);
    }

    // Too large for two: scaled down with its aspect, and no smaller than it needs to be (the
    // two frames take nine tenths of the work area's width, or one of them of its height).
    SCOPED_TRACE("1920 x 1080");
    const Windows windows = runOn(cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(red)));
    if (windows.shown.preview.empty())
        return;
    const Seen seen = expectBothShowTheFrame(windows);
    SCOPED_TRACE(described(windows, seen));
    EXPECT_NEAR(seen.image.width * 1080.0 / 1920.0, seen.image.height, 1.0) << seen.image;
    const int across = seen.preview.width + seen.converted.width;
    EXPECT_TRUE(10 * across >= 9 * windows.area.width ||
                10 * seen.preview.height >= 9 * windows.area.height)
        << "the frames take " << across << " x " << seen.preview.height;
    EXPECT_LE(across, windows.area.width);
    EXPECT_LE(seen.preview.height, windows.area.height);
    if (placed)
        expectSideBySideInTheWorkArea(seen, windows.area);
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnDesktop,
                         testing::Values(DesktopCase{"Openbox", 1},
                                         DesktopCase{"Xfwm4WithPanel", 1},
                                         DesktopCase{"MutterX11", 3},
                                         DesktopCase{"KwinX11Breeze", 1},
                                         DesktopCase{"KwinX11NoDecoration", 1},
                                         DesktopCase{"Icewm", 1}, DesktopCase{"Fluxbox", 1},
                                         DesktopCase{"WestonXwayland", 1},
                                         DesktopCase{"MutterWayland", 1},
                                         DesktopCase{"GnomeShellX11", 1},
                                         DesktopCase{"GnomeShellWayland", 1},
                                         DesktopCase{"PlasmaX11", 1},
                                         DesktopCase{"PlasmaWayland", 1}),
                         [](const testing::TestParamInfo<DesktopCase>& info) {
                             return std::string(info.param.desktop);
                         });

} // namespace
