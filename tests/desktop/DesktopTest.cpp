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

#include <cmath>
#include <iostream>
#include <list>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <thread>

using namespace std::chrono_literals;

namespace {

const cv::Vec3b red(0, 0, 255);

// OpenCV's Qt window around the image: a tool bar of 28 rows above it and a status bar of 20
// below, as this Qt draws them (seen on a bare X screen and under every window manager that
// showed the image right).
constexpr int toolBarRows = 28;
constexpr int statusBarRows = 20;

// One look at greycam's windows: where they are, what they show, their frames, the work area.
struct Look
{
    Shown shown;
    FrameExtents previewExtents, convertedExtents;
    cv::Rect area; // the work area, or the screen where the window manager sets none
};

std::optional<Look> lookAt(ChildProcess& child)
{
    std::optional<Shown> seen = lookAtWindows(child.pid());
    if (!seen || seen->preview.empty() || seen->converted.empty())
        return std::nullopt;
    Look look;
    look.shown = std::move(*seen);
    const Shown& shown = look.shown;
    look.previewExtents = frameExtents(shown.previewWindow);
    look.convertedExtents = frameExtents(shown.convertedWindow);
    look.area = workArea().value_or(cv::Rect(cv::Point(0, 0), screenSize()));
    return look;
}

// What a look shows that it should not; none when it is right.
class Problems
{
public:
    std::ostream& add()
    {
        found.emplace_back();
        return found.back();
    }
    bool none() const { return found.empty(); }
    std::string text() const
    {
        std::string all;
        for (const std::ostringstream& one : found)
            all += one.str() + "\n";
        return all;
    }

private:
    std::list<std::ostringstream> found;
};

// The picture of one window, client of the given size: the image exactly fills what lies
// between Qt's bars, its colour everywhere there; returns the image's size. A window that runs
// off the screen is captured only as far as the screen goes. (The tool bar's icons hold greys
// of their own.)
cv::Size imageFillsWindow(const cv::Mat& picture, const cv::Size& client, const cv::Vec3b& colour,
                          const char* window, Problems& problems)
{
    const cv::Rect image(0, toolBarRows, client.width, client.height - toolBarRows - statusBarRows);
    const cv::Rect captured(cv::Point(0, 0), picture.size());
    if (image.height <= 0 || (image & captured).empty()) {
        problems.add() << window << ": a window of " << client << " shows no image";
        return {};
    }
    cv::Mat mask;
    cv::inRange(picture(image & captured), cv::Scalar(colour), cv::Scalar(colour), mask);
    const cv::Rect box = cv::boundingRect(mask);
    if (cv::countNonZero(mask) != box.area())
        problems.add() << window << ": the image is not drawn whole";
    if (box.size() != (image & captured).size())
        problems.add() << window << ": a band around the image in a " << client
                       << " window: the image's colour covers " << box;
    return image.size();
}

// The picture of one window too small or too thin to fill a usable window: the image, of the
// frame's aspect, centred between Qt's bars and reaching across them one way (bands beside it
// the other way); returns the image's size. Drawn at 30 screen pixels or more a pixel, Qt's
// window writes each pixel's values over it: then most of the image, not all, is the colour.
cv::Size imageScaledInWindow(const cv::Mat& picture, const cv::Size& client, const cv::Size& frame,
                             const cv::Vec3b& colour, const char* window, Problems& problems)
{
    const cv::Rect room(0, toolBarRows, client.width, client.height - toolBarRows - statusBarRows);
    const cv::Rect captured = room & cv::Rect(cv::Point(0, 0), picture.size());
    if (room.height <= 0 || captured.empty()) {
        problems.add() << window << ": a window of " << client << " shows no image";
        return {};
    }
    cv::Mat mask;
    cv::inRange(picture(captured), cv::Scalar(colour), cv::Scalar(colour), mask);
    const cv::Rect box = cv::boundingRect(mask);
    const bool valuesWritten = box.width >= 30 * frame.width;
    if (box.empty() || (valuesWritten ? 4 * cv::countNonZero(mask) < 3 * box.area()
                                      : cv::countNonZero(mask) != box.area()))
        problems.add() << window << ": the image is not drawn whole, in " << box;
    if (captured != room) {
        // Run off the screen's bottom (where the window system places windows itself): the
        // part seen reaches across the room or is centred in it.
        if (std::abs(room.width - box.br().x - box.x) > 1)
            problems.add() << window << ": the image " << box << " is not centred";
        return room.size();
    }
    // To the pixel on the shorter side (a column of a thin picture is many rows).
    if (std::abs(double(box.width) * frame.height / frame.width - box.height) > 1.0 &&
        std::abs(double(box.height) * frame.width / frame.height - box.width) > 1.0)
        problems.add() << window << ": the aspect not kept: " << box.size();
    const cv::Point bands(room.width - box.br().x - box.x, room.height - box.br().y - box.y);
    if (std::abs(bands.x) > 1 || std::abs(bands.y) > 1)
        problems.add() << window << ": the image " << box << " is not centred in " << room.size();
    if (room.width - box.width > 1 && room.height - box.height > 1)
        problems.add() << window << ": the image " << box.size() << " could be larger in "
                       << room.size();
    return box.size();
}

struct Seen
{
    cv::Rect preview, converted; // the frames a person sees
    cv::Size image;              // the image in "preview"
};

// frame: given for a picture that may show between bands.
Seen bothShowTheFrame(const Look& look, Problems& problems, cv::Size frame = {})
{
    const Shown& shown = look.shown;
    const cv::Vec3b grey =
        cv::Vec3b::all(referenceGrey(cv::Mat(1, 1, CV_8UC3, cv::Scalar(red))).at<uchar>(0));
    const auto shows = [&](const cv::Mat& picture, const cv::Rect& client, const cv::Vec3b& colour,
                           const char* window) {
        return frame.empty()
                   ? imageFillsWindow(picture, client.size(), colour, window, problems)
                   : imageScaledInWindow(picture, client.size(), frame, colour, window, problems);
    };
    const cv::Size image = shows(shown.preview, shown.previewPlace, red, "preview");
    const cv::Size converted = shows(shown.converted, shown.convertedPlace, grey, "converted");
    // A picture between bands may differ by a row: kwin (breeze) gives a window whose frame
    // would end a row short of the work area's bottom that row (200 x 3000 shown 66 x 991 in
    // "preview" and 66 x 990 in "converted", before the smallest window as after).
    // And kwin on Wayland, on a loaded machine, took a frame that ended a few rows short of the
    // work area's bottom down to it (200 x 3000 shown 63 x 951 in "preview", its frame as tall
    // as the work area, and 63 x 945 in "converted"): the window manager's size, not greycam's.
    const cv::Rect previewFrame = seenFrame(shown.previewPlace, look.previewExtents);
    const cv::Rect convertedFrame = seenFrame(shown.convertedPlace, look.convertedExtents);
    const cv::Size apart = converted - image;
    const bool grownToTheArea =
        apart.width == 0 && std::abs(apart.height) <= 8 &&
        std::max(previewFrame.br().y, convertedFrame.br().y) == look.area.br().y;
    if (frame.empty()
            ? converted != image
            : std::max(std::abs(apart.width), std::abs(apart.height)) > 1 && !grownToTheArea)
        problems.add() << "the images differ in size: " << image << " and " << converted;
    return {previewFrame, convertedFrame, image};
}

void sideBySideInTheWorkArea(const Seen& seen, const cv::Rect& area, Problems& problems)
{
    if (seen.preview.tl() != area.tl())
        problems.add() << "\"preview\" is not at the work area's top left";
    if (seen.preview.br().x > seen.converted.x)
        problems.add() << "not side by side, \"preview\" left";
    if (!(seen.preview & seen.converted).empty())
        problems.add() << "the windows overlap";
    if ((seen.preview & area) != seen.preview)
        problems.add() << "\"preview\" leaves the work area " << area;
    if ((seen.converted & area) != seen.converted)
        problems.add() << "\"converted\" leaves the work area " << area;
}

// What a test asks of a look besides both windows showing the frame.
using Check = std::function<void(const Look&, const Seen&, Problems&)>;

std::string described(const Look& look, const Seen& seen)
{
    std::ostringstream text;
    text << "clients " << look.shown.previewPlace << " and " << look.shown.convertedPlace
         << ", frames seen " << seen.preview << " and " << seen.converted << ", work area "
         << look.area;
    return text.str();
}

// Each window as watched from before its first map: its name then, and, settled, the place
// the looks found (two readers of the same server agreeing).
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
    EXPECT_EQ(window->classAtMap, (WindowClass{"greycam", "greycam"}))
        << "WM_CLASS at the first map; " << window->describe();
}

// Runs greycam on frame and waits until four looks in a row, at the same places, pass check
// (a window manager may still move a window that has looked right once); at the deadline the
// last look's problems are the test's failure. Then the names at the first map, and a key
// ends greycam with 0.
// bands: the frame may show between bands, in a window made larger than the image.
void expectShown(const cv::Mat& frame, const Check& check, bool bands = false)
{
    GreycamDir dir(true, false);
    dir.writePreview(frame);
    const MapWatcher watcher;
    ChildProcess child(greycamCommand(), greycamOptions(dir.path()));
    // Generous: on a machine loaded a hundredfold one look takes seconds.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    std::optional<Look> right;
    // kwin_wayland moved "converted" again after two right looks (1 run in 12): as many as the
    // settle of the other window tests asks.
    constexpr int rightLooks = 4;
    int rightInARow = 0;
    std::string last = "no window \"preview\" or \"converted\" with a picture appeared";
    bool accepted = false;
    while (!accepted && child.running() && std::chrono::steady_clock::now() < deadline) {
        const auto lookedAt = std::chrono::steady_clock::now();
        const std::optional<Look> look = lookAt(child);
        if (look) {
            Problems problems;
            const Seen seen = bothShowTheFrame(*look, problems, bands ? frame.size() : cv::Size());
            check(*look, seen, problems);
            last = problems.text() + "last look: " + described(*look, seen);
            const bool samePlaces = right &&
                                    right->shown.previewPlace == look->shown.previewPlace &&
                                    right->shown.convertedPlace == look->shown.convertedPlace;
            rightInARow = problems.none() ? (samePlaces ? rightInARow + 1 : 1) : 0;
            accepted = rightInARow >= rightLooks;
            right = problems.none() ? look : std::nullopt;
        }
        if (!accepted)
            std::this_thread::sleep_until(lookedAt + 200ms);
    }
    if (accepted) {
        expectNamedFromTheFirstMap(watcher, child, "preview", right->shown.previewPlace);
        expectNamedFromTheFirstMap(watcher, child, "converted", right->shown.convertedPlace);
        sendKey(right->shown.convertedWindow);
    } else {
        ADD_FAILURE() << (child.running() ? "not shown as it should be in time:\n"
                                          : "greycam ended first:\n")
                      << last;
    }
    const std::optional<int> status = child.wait(30s);
    releaseKeys();
    EXPECT_EQ(status, 0) << child.standardError();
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
    const std::unique_ptr<Desktop> started = startDesktop(desktopKind(GetParam().desktop));
    const Desktop& desktop = *started;
    ASSERT_TRUE(desktop.ready()) << desktop.failure() << "\n" << desktop.log();
    const bool placed = desktop.kind().honoursPositions;

    for (int run = 1; run <= GetParam().runs; ++run) {
        SCOPED_TRACE(testing::Message() << "640 x 480, run " << run);
        expectShown(cv::Mat(480, 640, CV_8UC3, cv::Scalar(red)),
                    [&](const Look& look, const Seen& seen, Problems& problems) {
                        if (seen.image != cv::Size(640, 480))
                            problems.add() << "not at its own size: " << seen.image;
                        if (placed)
                            sideBySideInTheWorkArea(seen, look.area, problems);
                    });
    }

    // Too large for two: scaled down with its aspect, and no smaller than it needs to be (the
    // two frames take nine tenths of the work area's width, or one of them of its height).
    {
        SCOPED_TRACE("1920 x 1080");
        expectShown(cv::Mat(1080, 1920, CV_8UC3, cv::Scalar(red)),
                    [&](const Look& look, const Seen& seen, Problems& problems) {
                        if (std::abs(seen.image.width * 1080.0 / 1920.0 - seen.image.height) > 1.0)
                            problems.add() << "the aspect not kept: " << seen.image;
                        const int across = seen.preview.width + seen.converted.width;
                        if (10 * across < 9 * look.area.width &&
                            10 * seen.preview.height < 9 * look.area.height)
                            problems.add() << "the frames take only " << across << " x "
                                           << seen.preview.height;
                        if (across > look.area.width || seen.preview.height > look.area.height)
                            problems.add() << "the frames take more than the work area: " << across
                                           << " x " << seen.preview.height;
                        if (placed)
                            sideBySideInTheWorkArea(seen, look.area, problems);
                    });
    }

    // Pictures too small or too thin for a window at their size: each frame wide enough for
    // the title bar to hold "converted" whole beside its buttons (250 px, measured on icewm,
    // the widest need of the desktops here) and tall enough to click into, the image as large
    // as the window lets it be.
    for (const cv::Size picture :
         {cv::Size(1, 1), cv::Size(16, 16), cv::Size(3000, 200), cv::Size(200, 3000)}) {
        SCOPED_TRACE(testing::Message() << picture.width << " x " << picture.height);
        expectShown(
            cv::Mat(picture, CV_8UC3, cv::Scalar(red)),
            [&](const Look& look, const Seen& seen, Problems& problems) {
                for (const cv::Rect& window : {seen.preview, seen.converted})
                    if (window.width < 250 || window.height < 120)
                        problems.add() << "a window too small to use: " << window.size();
                if (seen.preview.width + seen.converted.width > look.area.width ||
                    seen.preview.height > look.area.height)
                    problems.add() << "the frames take more than the work area";
                if (placed)
                    sideBySideInTheWorkArea(seen, look.area, problems);
            },
            true);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, OnDesktop,
    testing::Values(DesktopCase{"Openbox", 1}, DesktopCase{"Xfwm4WithPanel", 1},
                    DesktopCase{"MutterX11", 3}, DesktopCase{"KwinX11Breeze", 1},
                    DesktopCase{"KwinX11NoDecoration", 1}, DesktopCase{"Icewm", 1},
                    DesktopCase{"Fluxbox", 1}, DesktopCase{"WestonXwayland", 1},
                    DesktopCase{"MutterWayland", 1}, DesktopCase{"GnomeShellX11", 1},
                    DesktopCase{"GnomeShellWayland", 1}, DesktopCase{"PlasmaX11", 1},
                    DesktopCase{"PlasmaWayland", 1}),
    [](const testing::TestParamInfo<DesktopCase>& info) {
        return std::string(info.param.desktop);
    });

} // namespace
