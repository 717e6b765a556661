// Where greycam puts its windows on a bare X screen (no window manager to place them): side by
// side, left to right, on the screen, each showing the frame at its own size when two fit and
// scaled down with its aspect kept when they do not; afterwards they are the user's.
#include "DisplayCheck.hpp"
#include "Greycam.hpp"
#include "GreyReference.hpp"
#include "Layer.hpp"
#include "WindowPlacer.hpp"
#include "x11/X11Desktop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A frame of one pure colour, which nothing else on the screen shows.
const cv::Vec3b red(0, 0, 255);

// Where a colour is drawn in a window's picture: its bounding box, and whether it fills it.
struct Drawn
{
    cv::Rect box;
    bool filled;
};

Drawn drawn(const cv::Mat& picture, const cv::Vec3b& colour)
{
    cv::Mat mask;
    cv::inRange(picture, cv::Scalar(colour), cv::Scalar(colour), mask);
    const cv::Rect box = cv::boundingRect(mask);
    return {box, !box.empty() && cv::countNonZero(mask) == box.area()};
}

// What a picture shows of a colour that does not fill its box, for a failure's message.
std::string notFilled(const cv::Mat& picture, const cv::Vec3b& colour)
{
    cv::Mat mask;
    cv::inRange(picture, cv::Scalar(colour), cv::Scalar(colour), mask);
    const cv::Rect box = cv::boundingRect(mask);
    std::ostringstream text;
    text << "the colour's box " << box << " in a picture of " << picture.size();
    if (box.empty())
        return text.str();
    cv::Mat others = mask(box) == 0;
    std::vector<cv::Point> where;
    cv::findNonZero(others, where);
    if (where.empty())
        return text.str();
    const cv::Point first = where.front() + box.tl();
    text << " holds " << where.size() << " pixels of other colours, within "
         << (cv::boundingRect(where) + box.tl()) << ", the first at " << first << ": "
         << picture.at<cv::Vec3b>(first);
    return text.str();
}

struct Placed
{
    cv::Rect preview, converted;        // the windows on the screen
    cv::Mat previewShot, convertedShot; // their pictures
};

// Runs greycam on frame (as "preview.png"), looks at its windows once settled, runs then, and
// ends it with a key.
Placed runAndLook(const cv::Mat& frame,
                  const std::function<void(ChildProcess&, Placed&)>& then = {})
{
    GreycamDir dir(true, false);
    dir.writePreview(frame);
    Placed placed;
    Shown shown;
    const auto whileShown = [&](ChildProcess& child) {
        placed = {shown.previewPlace, shown.convertedPlace, shown.preview, shown.converted};
        if (then)
            then(child, placed);
    };
    const Outcome outcome = runUntilKey(greycamOptions(dir.path()), &shown, whileShown);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    return placed;
}

void expectOnScreen(const cv::Rect& window)
{
    const cv::Rect screen(cv::Point(0, 0), screenSize());
    EXPECT_EQ(window & screen, window) << window << " is not all on the screen " << screen;
}

struct PlacementCase
{
    const char* name;
    cv::Size frame;
    bool fits; // two windows showing the frame at its size fit on a 1600 x 1200 screen
};

class SideBySide : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(SideBySide, NoOverlapOnTheScreenAndTheFrameAtItsSizeOrScaledDown)
{
    const PlacementCase& c = GetParam();
    ASSERT_EQ(screenSize(), cv::Size(1600, 1200)) << "the cases are made for this screen";
    // Settled looks are still no proof that greycam has painted a window the server just made
    // larger: on a loaded machine the paint can come later. Looked at again, the places the
    // same, until the frame fills its box in preview, or 30 s.
    const auto untilPainted = [](ChildProcess& child, Placed& placed) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!drawn(placed.previewShot, red).filled &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const std::optional<Shown> look = lookAtWindows(programPid(child));
            if (look && look->previewPlace == placed.preview &&
                look->convertedPlace == placed.converted) {
                placed.previewShot = look->preview;
                placed.convertedShot = look->converted;
            }
        }
    };
    const Placed placed = runAndLook(cv::Mat(c.frame, CV_8UC3, cv::Scalar(red)), untilPainted);
    SCOPED_TRACE(testing::Message()
                 << "preview " << placed.preview << ", converted " << placed.converted);
    expectOnScreen(placed.preview);
    expectOnScreen(placed.converted);
    EXPECT_LE(placed.preview.x + placed.preview.width, placed.converted.x); // left to right
    EXPECT_EQ(placed.preview.y, placed.converted.y);
    EXPECT_EQ(placed.preview.size(), placed.converted.size());

    // The picture in each: the frame in preview, a whole rectangle, and its grey at the same
    // place in converted.
    const int grey = referenceGrey(cv::Mat(1, 1, CV_8UC3, cv::Scalar(red))).at<uchar>(0);
    const Drawn input = drawn(placed.previewShot, red);
    ASSERT_TRUE(input.filled) << "the frame is not drawn whole in preview after 30 s: "
                              << notFilled(placed.previewShot, red);
    ASSERT_EQ(input.box & cv::Rect(cv::Point(0, 0), placed.convertedShot.size()), input.box);
    EXPECT_EQ(drawn(placed.convertedShot(input.box), cv::Vec3b(grey, grey, grey)).box,
              cv::Rect(cv::Point(0, 0), input.box.size()))
        << "converted does not show the grey where preview shows the frame";
    if (c.fits) {
        EXPECT_EQ(input.box.size(), c.frame);
        return;
    }
    // Scaled down, aspect kept (to the pixel), and no smaller than it needs to be: the windows
    // take at least nine tenths of the screen's width or height.
    const cv::Size shown = input.box.size();
    EXPECT_LT(shown.width, c.frame.width);
    EXPECT_NEAR(double(shown.width) * c.frame.height / c.frame.width, shown.height, 1.0);
    const int spanned = placed.converted.x + placed.converted.width - placed.preview.x;
    EXPECT_TRUE(spanned >= 1440 || placed.preview.height >= 1080)
        << "the windows use " << spanned << " x " << placed.preview.height;
}

INSTANTIATE_TEST_SUITE_P(Windows, SideBySide,
                         testing::Values(PlacementCase{"FrameFitsAtItsSize", {640, 480}, true},
                                         PlacementCase{"FrameTooWideForTwo", {1200, 400}, false},
                                         PlacementCase{"FrameTooTall", {500, 1500}, false}),
                         [](const testing::TestParamInfo<PlacementCase>& info) {
                             return info.param.name;
                         });

// Pictures too small or too thin for a window at their size: each window wide enough for a
// title bar to hold "converted" whole beside its buttons (a frame of 250 px, measured on icewm,
// the widest need of the desktops tried) and tall enough to click into, and the image as large
// as the window lets it be, its aspect kept, centred, bands beside it where the window is wider
// or taller than the image. Drawn at 30 screen pixels or more a pixel, Qt's window writes the
// pixel's values over it: the image's box is checked then, not that it is filled.
class SmallOrThinPicture : public testing::TestWithParam<cv::Size>
{
};

TEST_P(SmallOrThinPicture, WindowsUsableSideBySideImageAsLargeAsTheyLet)
{
    const cv::Size picture = GetParam();
    const Placed placed = runAndLook(cv::Mat(picture, CV_8UC3, cv::Scalar(red)));
    SCOPED_TRACE(testing::Message()
                 << "preview " << placed.preview << ", converted " << placed.converted);
    expectOnScreen(placed.preview);
    expectOnScreen(placed.converted);
    EXPECT_LE(placed.preview.br().x, placed.converted.x);
    EXPECT_EQ(placed.preview.y, placed.converted.y);
    // On Qt the image lies between a tool bar of 28 rows and a status bar of 20; Wine, with no
    // window manager, draws a frame of its own around the client that X does not show as a
    // window (4 px sides, 23 rows of title, as seen here), and no bars.
    const bool wine = testingWindowsBuild();
    const cv::Size frame = wine ? cv::Size(8, 27) : cv::Size();
    const int above = wine ? 0 : 28, below = wine ? 0 : 20;
    const int grey = referenceGrey(cv::Mat(1, 1, CV_8UC3, cv::Scalar(red))).at<uchar>(0);
    for (const auto& [window, shot, colour] :
         {std::tuple(placed.preview, placed.previewShot, red),
          std::tuple(placed.converted, placed.convertedShot, cv::Vec3b(grey, grey, grey))}) {
        SCOPED_TRACE(testing::Message() << "window " << window);
        EXPECT_GE(window.width + frame.width, 250);
        EXPECT_GE(window.height + frame.height, 120);
        const cv::Rect room(0, above, window.width, window.height - above - below);
        ASSERT_EQ(room & cv::Rect(cv::Point(0, 0), shot.size()), room);
        const Drawn image = drawn(shot(room), colour);
        const cv::Rect& box = image.box;
        EXPECT_TRUE(image.filled || box.width >= 30 * picture.width) << "not drawn whole";
        // To the pixel on the shorter side (a column of a thin picture is many rows).
        const double across = double(box.height) * picture.width / picture.height;
        const double down = double(box.width) * picture.height / picture.width;
        EXPECT_TRUE(std::abs(down - box.height) <= 1 || std::abs(across - box.width) <= 1)
            << "the aspect not kept: " << box;
        EXPECT_LE(std::abs(room.width - box.br().x - box.x), 1) << box << " not centred";
        EXPECT_LE(std::abs(room.height - box.br().y - box.y), 1) << box << " not centred";
        EXPECT_TRUE(room.width - box.width <= 1 || room.height - box.height <= 1)
            << "the image " << box << " could be larger in " << room.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, SmallOrThinPicture,
                         testing::Values(cv::Size(1, 1), cv::Size(16, 16), cv::Size(3000, 200),
                                         cv::Size(200, 3000)),
                         [](const testing::TestParamInfo<cv::Size>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// Once placed, the windows are the user's: moved and resized, they stay so.
TEST(Windows, AfterTheFirstPlacementTheUserMovesAndResizes)
{
    cv::Rect moved;
    runAndLook(cv::Mat(480, 640, CV_8UC3, cv::Scalar(red)), [&](ChildProcess& child, Placed&) {
        const std::string converted = windowsOf(programPid(child), "converted").at(0);
        sendKey(converted, ""); // nothing: only the focus
        std::system(("xdotool windowsize --sync " + converted + " 420 300 windowmove --sync " +
                     converted + " 100 700 >/dev/null 2>&1")
                        .c_str());
        // Settled again: many passes of the loop since the move.
        Shown after;
        std::string why;
        EXPECT_TRUE(waitUntilSettled(child, after, 30s, why)) << why;
        moved = after.convertedPlace;
    });
    EXPECT_EQ(moved.size(), cv::Size(420, 300));
    EXPECT_EQ(moved.tl(), cv::Point(100, 700));
}

// Both windows are named for task bars that group by application, not only the first.
TEST(Windows, BothCarryTheProgramsClass)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "Wine names the classes of a Windows program's windows itself";
    std::string classes[2];
    runAndLook(cv::Mat(480, 640, CV_8UC3, cv::Scalar(red)), [&](ChildProcess& child, Placed&) {
        for (int i : {0, 1}) {
            const std::string title = i == 0 ? "preview" : "converted";
            classes[i] = commandOutput("xprop -id " + windowsOf(programPid(child), title).at(0) +
                                       " WM_CLASS");
        }
    });
    for (const std::string& named : classes)
        EXPECT_EQ(named, "WM_CLASS(STRING) = \"greycam\", \"greycam\"\n");
}

// A second greycam on the display: each places its own windows, never the other's. The second
// places its windows as it does alone.
TEST(Windows, AnotherProcesssWindowsOfTheSameTitlesAreLeftAlone)
{
    const cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(red));
    const Placed alone = runAndLook(frame);
    GreycamDir firstDir(true, false);
    firstDir.writePreview(cv::Mat(300, 400, CV_8UC3, cv::Scalar(red)));
    ChildProcess first(greycamCommand(), greycamOptions(firstDir.path()));
    Shown firstShown;
    std::string why;
    ASSERT_TRUE(waitUntilSettled(first, firstShown, std::chrono::seconds(60), why)) << why;
    // Out of the way of the second, where the second would never put its own.
    std::system(
        ("xdotool windowmove --sync " + firstShown.previewWindow + " 900 700 >/dev/null 2>&1")
            .c_str());
    const cv::Rect firstPreview = windowGeometry(firstShown.previewWindow);

    const Placed second = runAndLook(frame);
    EXPECT_EQ(second.preview, alone.preview);
    EXPECT_EQ(second.converted, alone.converted);
    EXPECT_EQ(drawn(second.previewShot, red).box, drawn(alone.previewShot, red).box);
    EXPECT_EQ(windowGeometry(firstShown.previewWindow), firstPreview) << "the first greycam's";
    sendKey(firstShown.convertedWindow);
    EXPECT_EQ(first.wait(std::chrono::seconds(30)), 0);
    releaseKeys();
}

// The root window's desktop properties set for one test and removed after it.
class RootProperties
{
public:
    RootProperties(const std::string& workAreas, std::optional<int> currentDesktop)
    {
        set("_NET_WORKAREA", workAreas);
        if (currentDesktop)
            set("_NET_CURRENT_DESKTOP", std::to_string(*currentDesktop));
    }
    ~RootProperties()
    {
        for (const char* name : {"_NET_WORKAREA", "_NET_CURRENT_DESKTOP"})
            commandOutput(std::string("xprop -root -remove ") + name + " 2>&1");
    }
    RootProperties(const RootProperties&) = delete;
    RootProperties& operator=(const RootProperties&) = delete;

private:
    static void set(const std::string& name, const std::string& values)
    {
        if (!values.empty())
            commandOutput("xprop -root -f " + name + " 32c -set " + name + " '" + values +
                          "' 2>&1");
    }
};

struct WorkAreaCase
{
    const char* name;
    const char* workAreas; // _NET_WORKAREA: x, y, width, height for each desktop
    std::optional<int> currentDesktop;
    cv::Rect expected; // on the 1600 x 1200 screen
};

std::ostream& operator<<(std::ostream& out, const WorkAreaCase& c)
{
    return out << c.name;
}

class WorkArea : public testing::TestWithParam<WorkAreaCase>
{
};

TEST_P(WorkArea, IsTheCurrentDesktopsAsTheWindowManagerSaysElseTheScreen)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "the X display's queries are the Linux build's";
    ASSERT_EQ(screenSize(), cv::Size(1600, 1200)) << "the cases are made for this screen";
    const RootProperties properties(GetParam().workAreas, GetParam().currentDesktop);
    X11Desktop desktop(std::getenv("DISPLAY"));
    ASSERT_TRUE(desktop.reachable());
    EXPECT_EQ(desktop.workArea(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Placement, WorkArea,
    testing::Values(WorkAreaCase{"OneDesktop", "0, 30, 1600, 1170", 0, {0, 30, 1600, 1170}},
                    WorkAreaCase{"CurrentListedLast",
                                 "0, 0, 1600, 1200, 0, 30, 1600, 1170, 100, 0, 1500, 1200",
                                 2,
                                 {100, 0, 1500, 1200}},
                    WorkAreaCase{"NoCurrentDesktopSaid",
                                 "0, 30, 1600, 1170, 0, 0, 1600, 1200",
                                 std::nullopt,
                                 {0, 30, 1600, 1170}},
                    WorkAreaCase{"CurrentPastTheList", "0, 30, 1600, 1170", 1, {0, 0, 1600, 1200}},
                    WorkAreaCase{"NoneSaid", "", std::nullopt, {0, 0, 1600, 1200}}),
    [](const testing::TestParamInfo<WorkAreaCase>& info) { return std::string(info.param.name); });

// A dock on the left: "preview" starts at the work area's left edge, not the screen's.
TEST(Windows, PreviewAtTheWorkAreasTopLeftPastADock)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "Windows' work area is not the X root's under this Wine (its windows "
                        "went to the screen's top left)";
    const RootProperties properties("120, 40, 1480, 1160", 0);
    const Placed placed = runAndLook(cv::Mat(480, 640, CV_8UC3, cv::Scalar(red)));
    EXPECT_EQ(placed.preview.tl(), cv::Point(120, 40));
    EXPECT_EQ(placed.converted.y, 40);
    EXPECT_LE(placed.preview.br().x, placed.converted.x);
}

// Qt told to draw elsewhere than on this X display: the program places nothing; told to draw
// on X, it does.
TEST(Windows, QtDrawingElsewherePlacesNothing)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "Qt draws the Linux build's windows alone";
    const char* before = std::getenv("QT_QPA_PLATFORM");
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    for (const auto& [platform, places] : {std::pair<const char*, bool>{"offscreen", false},
                                           {"wayland", false},
                                           {"xcb", true},
                                           {"", true}}) {
        SCOPED_TRACE(testing::Message() << "QT_QPA_PLATFORM=" << platform);
        setenv("QT_QPA_PLATFORM", platform, 1);
        const WindowPlacer placer({640, 480}, requireReachableDisplay());
        EXPECT_EQ(!placer.placed(), places);
    }
    if (saved)
        setenv("QT_QPA_PLATFORM", saved->c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
}

// One connection to the display for the whole run: the display check's, which the Qt setup and
// the placement ask through (Qt's own connection is the library's, and not counted).
TEST(Windows, OneConnectionOfTheProgramsToTheDisplay)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "the probe is preloaded into the Linux build";
    GreycamDir dir;
    ChildOptions options = greycamOptions(dir.path());
    addProbe(options, {}, dir / "probe.log");
    const Outcome outcome = runUntilKey(options);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    const auto probe = readReport(dir / "probe.log");
    ASSERT_EQ(probe.count("display connections"), 1u) << "no probe report";
    EXPECT_EQ(probe.at("display connections"), "1");
}

} // namespace
