// The placement's arithmetic against a simulated window system that behaves as the desktops
// greycam meets do: bars inside the window, a frame around it, readings that lag behind or come
// half applied, moves ignored or offset, windows cut to the screen, a frame drawn late. What is
// checked is what a person sees: the image at the expected size with no band around it,
// "preview" at the work area's top left, the gap between the windows, both inside the work area.
#include "SideBySidePlan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace {

// How a window system answers; every field is one way it may stray from the obvious.
struct Behaviour
{
    cv::Size bars{0, 48};       // the GUI library's tool and status bars inside the client
    int barsFromStep = 0;       // ... from this step on; smaller before (a status bar shown late)
    FrameMargins frame;         // the window manager's frame
    bool honoursMoves = true;   // frames go where asked (else the system places them)
    int movesIgnoredFirst = 0;  // moves ignored at first, as a window manager placing new windows
    cv::Point moveOffset;       // frames put this far from where asked
    bool cutsToScreen = false;  // a window never reaches beyond the screen
    cv::Size minimum;           // a window is never smaller than this
    bool clientRead = true;     // the client's place and size are read (else only the image)
    std::array<int, 2> staleReadings{}; // each window's image readings after a resize that still
                                        // show the size before it
    bool halfApplied = false;   // a resize applied in two steps, the width first
    int framedFromStep = 0;     // the frame drawn from this step on (none before)
    int resizesDropped = 0;     // the first resizes are lost
    bool neverSettles = false;  // the image reading changes on every step
};

// The scaled image as the GUI library draws it: the frame's aspect kept inside room, the side
// that does not limit rounded down.
cv::Size keptAspect(cv::Size frame, cv::Size room)
{
    if (room.width <= 0 || room.height <= 0)
        return {0, 0};
    const int across = int(std::int64_t(room.height) * frame.width / frame.height);
    if (across <= room.width)
        return {across, room.height};
    return {room.width, int(std::int64_t(room.width) * frame.height / frame.width)};
}

class SimulatedDesktop
{
public:
    SimulatedDesktop(const Behaviour& how, cv::Size frameSize, cv::Size screen)
        : how(how), frameSize(frameSize), screen(screen)
    {
        for (int i = 0; i < 2; ++i) {
            windows[i].outer = cv::Point(300 + 100 * i, 200 + 50 * i); // where the system opens it
            windows[i].client = windows[i].target = cv::Size(400, 300);
            windows[i].image = windows[i].shownBefore = imageIn(windows[i].client);
        }
    }

    void make(const SideBySidePlan::Requests& requests)
    {
        for (int i = 0; i < 2; ++i) {
            const WindowRequest& r = requests[i];
            if (r.resize || r.move)
                ++requestCount;
            if (r.resize && resizesLost++ >= how.resizesDropped)
                windows[i].target = r.size;
            if (r.move && how.honoursMoves && movesSeen[i]++ >= how.movesIgnoredFirst)
                windows[i].outer = r.position + how.moveOffset;
        }
    }

    // One pass of the frame loop: the system applies what it was asked, as it does.
    void tick()
    {
        ++step;
        for (int i = 0; i < 2; ++i) {
            Window& w = windows[i];
            cv::Size next = w.target;
            if (how.halfApplied && w.client.height != next.height && w.client.width != next.width)
                next.height = w.client.height;
            next.width = std::max(next.width, how.minimum.width);
            next.height = std::max(next.height, how.minimum.height);
            if (how.cutsToScreen) {
                const FrameMargins f = frame();
                next.width = std::min(next.width, screen.width - w.outer.x - f.left - f.right);
                next.height = std::min(next.height, screen.height - w.outer.y - f.top - f.bottom);
            }
            if (next != w.client) {
                w.shownBefore = w.image;
                w.staleLeft = how.staleReadings[i];
                w.sizes.push_back(next);
            }
            w.client = next;
            w.image = imageIn(next);
        }
    }

    SideBySidePlan::Readings read()
    {
        SideBySidePlan::Readings readings;
        for (int i = 0; i < 2; ++i) {
            Window& w = windows[i];
            WindowReading& r = readings[i];
            if (how.clientRead) {
                r.frame = frame();
                r.client = cv::Rect(w.outer + cv::Point(r.frame.left, r.frame.top), w.client);
            }
            r.image = w.staleLeft > 0 ? w.shownBefore : w.image;
            if (w.staleLeft > 0)
                --w.staleLeft;
            if (how.neverSettles)
                r.image.width -= step % 2;
        }
        return readings;
    }

    // The window as a person sees it, frame included.
    cv::Rect outer(int i) const
    {
        const FrameMargins f = frame();
        return {windows[i].outer, windows[i].client + cv::Size(f.left + f.right, f.top + f.bottom)};
    }
    cv::Size client(int i) const { return windows[i].client; }
    // Every size the window took, in order.
    const std::vector<cv::Size>& sizes(int i) const { return windows[i].sizes; }
    cv::Size image(int i) const { return windows[i].image; }
    int requests() const { return requestCount; }

private:
    struct Window
    {
        cv::Point outer;   // top left of the frame
        cv::Size client;   // applied
        cv::Size target;   // asked
        cv::Size image;    // drawn now
        cv::Size shownBefore;
        int staleLeft = 0;
        std::vector<cv::Size> sizes;
    };

    FrameMargins frame() const { return step >= how.framedFromStep ? how.frame : FrameMargins{}; }
    cv::Size bars() const
    {
        return step >= how.barsFromStep ? how.bars : cv::Size(how.bars.width, how.bars.height / 2);
    }
    cv::Size imageIn(cv::Size client) const { return keptAspect(frameSize, client - bars()); }

    Behaviour how;
    cv::Size frameSize, screen;
    std::array<Window, 2> windows;
    std::array<int, 2> movesSeen{};
    int resizesLost = 0;
    int step = 0;
    int requestCount = 0;
};

// Runs the plan against the desktop until it says it is done; false when it never does.
bool placeOn(SimulatedDesktop& desktop, SideBySidePlan& plan)
{
    if (plan.finished())
        return true;
    desktop.make(plan.start(desktop.read()));
    for (int pass = 0; pass < 1000 && !plan.finished(); ++pass) {
        desktop.tick();
        desktop.make(plan.next(desktop.read()));
    }
    desktop.tick();
    return plan.finished();
}

const FrameMargins openboxLike{1, 20, 1, 5};
const FrameMargins xfwmLike{5, 29, 5, 5};
const FrameMargins wineLike{4, 23, 4, 4};

struct PlacementCase
{
    const char* name;
    Behaviour how;
    cv::Size frame;
    cv::Rect workArea;
    cv::Size image; // what each window should show, worked out by hand
};

std::ostream& operator<<(std::ostream& out, const PlacementCase& c) { return out << c.name; }

Behaviour with(void (*change)(Behaviour&))
{
    Behaviour how;
    change(how);
    return how;
}

const cv::Rect fullHd(0, 0, 1920, 1080);
const cv::Rect underPanel(0, 27, 1920, 1053); // a 27 px panel at the top
const cv::Rect tallScreen(0, 0, 1600, 1200);

const PlacementCase cases[] = {
    {"NoWindowManager", Behaviour{}, {640, 480}, fullHd, {640, 480}},
    {"FramedWindows", with([](Behaviour& b) { b.frame = xfwmLike; }), {640, 480}, fullHd, {640, 480}},
    {"PanelTakesWorkArea", with([](Behaviour& b) { b.frame = xfwmLike; }), {640, 480}, underPanel,
     {640, 480}},
    // Two frames side by side need 2 x (1200 + 10) + 8 px: the width limits, 786 = (1600 - 8) / 2
    // - 10, and 262 = 786 / 3.
    {"TooWideWithBorders", with([](Behaviour& b) { b.frame = xfwmLike; }), {1200, 400}, tallScreen,
     {786, 262}},
    // The height limits: 1200 - 48 - 34 = 1118 rows, 372 = 1118 / 3 columns, 1116 = 3 x 372.
    {"TooTallWithTitle", with([](Behaviour& b) { b.frame = xfwmLike; }), {500, 1500}, tallScreen,
     {372, 1116}},
    {"StaleImageReadings",
     with([](Behaviour& b) { b.frame = openboxLike; b.staleReadings = {2, 2}; }), {640, 480},
     fullHd, {640, 480}},
    // The GUI library catches up with one window later than with the other.
    {"StaleImageReadingsInOneWindow",
     with([](Behaviour& b) { b.frame = openboxLike; b.staleReadings = {0, 3}; }), {640, 480},
     fullHd, {640, 480}},
    {"HalfAppliedResizes", with([](Behaviour& b) { b.frame = openboxLike; b.halfApplied = true; }),
     {640, 480}, fullHd, {640, 480}},
    {"FirstMovesIgnored", with([](Behaviour& b) { b.frame = openboxLike; b.movesIgnoredFirst = 1; }),
     {640, 480}, fullHd, {640, 480}},
    // Moves taken for the client's place, not the frame's.
    {"MovesOffsetByTheFrame",
     with([](Behaviour& b) { b.frame = xfwmLike; b.moveOffset = {5, 29}; }), {640, 480}, underPanel,
     {640, 480}},
    {"FrameDrawnLate", with([](Behaviour& b) { b.frame = xfwmLike; b.framedFromStep = 3; }),
     {1200, 400}, tallScreen, {786, 262}},
    {"BarsGrowLate", with([](Behaviour& b) { b.frame = openboxLike; b.barsFromStep = 3; }),
     {640, 480}, fullHd, {640, 480}},
    // A side panel in the window, beside the image: 896 = (1920 - 8) / 2 - 60, 672 = 896 x 3 / 4.
    {"BarsBesideTheImage", with([](Behaviour& b) { b.bars = {60, 0}; }), {1280, 960}, fullHd,
     {896, 672}},
    // Asked for 720 x 270 first, the window stays 300 rows high.
    {"KeepsAMinimumSize", with([](Behaviour& b) { b.frame = openboxLike; b.minimum = {300, 300}; }),
     {640, 480}, fullHd, {640, 480}},
    {"FirstResizesLost", with([](Behaviour& b) { b.frame = openboxLike; b.resizesDropped = 2; }),
     {640, 480}, fullHd, {640, 480}},
    // Cut to the screen, as under Wine: the whole-size window would lose its bottom rows. 788 =
    // (1600 - 8) / 2 - 8, 443 = 788 x 9 / 16 rounded down.
    {"CutToTheScreen",
     with([](Behaviour& b) { b.frame = wineLike; b.bars = {0, 0}; b.cutsToScreen = true; }),
     {1920, 1080}, tallScreen, {788, 443}},
    // Nothing but the image read: a cut could only be taken for bars. 1152 = 1200 - 48 rows,
    // 384 = 1152 / 3 columns.
    {"CutToTheScreenOnlyTheImageRead",
     with([](Behaviour& b) { b.clientRead = false; b.cutsToScreen = true; }), {500, 1500},
     tallScreen, {384, 1152}},
    {"CutToTheScreenWithBars",
     with([](Behaviour& b) { b.frame = wineLike; b.cutsToScreen = true; }), {1920, 1080},
     tallScreen, {788, 443}},
};

class SideBySide : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(SideBySide, ImageWholeAndWindowsInPlace)
{
    const PlacementCase& c = GetParam();
    SimulatedDesktop desktop(c.how, c.frame, c.workArea.br());
    SideBySidePlan plan(c.frame, c.workArea);
    ASSERT_TRUE(placeOn(desktop, plan));
    const cv::Rect preview = desktop.outer(0), converted = desktop.outer(1);
    SCOPED_TRACE(testing::Message() << "preview " << preview << ", converted " << converted);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(desktop.image(i).width, c.image.width, 1) << "window " << i;
        EXPECT_NEAR(desktop.image(i).height, c.image.height, 1) << "window " << i;
        // No band around the image beyond the pixel that rounding a scaled image may leave.
        const cv::Size band = desktop.client(i) - c.how.bars - desktop.image(i);
        EXPECT_LE(std::max(band.width, band.height), 1) << "window " << i << ": a band of " << band;
        // Once as large as in the end, a window does not jump back to a smaller size.
        const cv::Size last = desktop.client(i);
        const auto& sizes = desktop.sizes(i);
        const auto large = std::find_if(sizes.begin(), sizes.end(), [&](cv::Size s) {
            return s.width >= last.width && s.height >= last.height;
        });
        EXPECT_TRUE(std::all_of(large, sizes.end(), [&](cv::Size s) {
            return s.width >= last.width && s.height >= last.height;
        })) << "window " << i << " shrank back after reaching its size";
    }
    EXPECT_EQ(preview.tl(), c.workArea.tl());
    EXPECT_EQ(converted.x - (preview.x + preview.width), SideBySidePlan::gap);
    EXPECT_EQ(converted.y, preview.y);
    EXPECT_EQ(converted & c.workArea, converted) << "outside the work area " << c.workArea;
}

INSTANTIATE_TEST_SUITE_P(Desktops, SideBySide, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<PlacementCase>& info) {
                             return info.param.name;
                         });

// A compositor that places windows itself: the sizes are still right, and the plan stops
// asking for places after a few tries instead of taking where the windows went for borders.
TEST(SideBySidePlan, MovesIgnoredLeaveThePlaceToTheSystem)
{
    Behaviour how;
    how.honoursMoves = false;
    how.frame = openboxLike;
    SimulatedDesktop desktop(how, {640, 480}, fullHd.size());
    SideBySidePlan plan({640, 480}, fullHd);
    ASSERT_TRUE(placeOn(desktop, plan));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(desktop.image(i), cv::Size(640, 480));
        EXPECT_EQ(desktop.client(i), cv::Size(640, 528));
    }
}

// A desktop whose readings never hold still: the plan still ends, no window is left smaller
// than the frame fitted to the desktop, and the two are side by side with the gap between them.
TEST(SideBySidePlan, ReadingsThatNeverSettleStillEnd)
{
    Behaviour how;
    how.neverSettles = true;
    SimulatedDesktop desktop(how, {640, 480}, fullHd.size());
    SideBySidePlan plan({640, 480}, fullHd);
    ASSERT_TRUE(placeOn(desktop, plan));
    for (int i = 0; i < 2; ++i) {
        EXPECT_GE(desktop.client(i).width, 640);
        EXPECT_GE(desktop.client(i).height, 480);
    }
    const cv::Rect preview = desktop.outer(0), converted = desktop.outer(1);
    EXPECT_EQ(preview.tl(), fullHd.tl());
    EXPECT_EQ(converted.x - (preview.x + preview.width), SideBySidePlan::gap);
    EXPECT_EQ(converted.y, preview.y);
}

// Two readings of a window manager's frame are the same only when all four sides are: a frame
// redrawn with one side changed is a reading that has not settled yet.
TEST(SideBySidePlan, FramesDifferingOnOneSideDiffer)
{
    const FrameMargins frame{5, 29, 5, 5};
    EXPECT_TRUE(frame == FrameMargins({5, 29, 5, 5}));
    const FrameMargins oneSideChanged[] = {
        {6, 29, 5, 5}, {5, 30, 5, 5}, {5, 29, 6, 5}, {5, 29, 5, 6}};
    for (const FrameMargins& other : oneSideChanged)
        EXPECT_FALSE(frame == other) << other.left << ", " << other.top << ", " << other.right
                                     << ", " << other.bottom;
}

// No known desktop (Qt drawing off-screen, or on Wayland): nothing is asked of the windows.
TEST(SideBySidePlan, UnknownDesktopPlacesNothing)
{
    SimulatedDesktop desktop(Behaviour{}, {640, 480}, fullHd.size());
    SideBySidePlan plan({640, 480}, cv::Rect());
    EXPECT_TRUE(plan.finished());
    ASSERT_TRUE(placeOn(desktop, plan));
    EXPECT_EQ(desktop.requests(), 0);
    EXPECT_EQ(desktop.client(0), cv::Size(400, 300));
}

} // namespace
