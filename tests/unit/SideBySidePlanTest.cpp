// The placement's steps against a simulated window system (SimulatedDesktop) that behaves as
// the desktops greycam meets do. What is checked is what a person sees: the image at the
// expected size with no band around it, "preview" at the work area's top left, the gap between
// the windows, both inside the work area.
#include "SideBySidePlan.hpp"
#include "SimulatedDesktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <ostream>
#include <vector>

namespace {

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

struct PlacementCase
{
    const char* name;
    Behaviour how;
    cv::Size frame;
    cv::Rect workArea;
    cv::Size image;                         // what each window should show, worked out by hand
    std::optional<Surroundings> known = {}; // what the windows add, as known before the map
    cv::Size band = {}; // beside the image, in a window widened to the smallest a person can use
};

std::ostream& operator<<(std::ostream& out, const PlacementCase& c)
{
    return out << c.name;
}

Behaviour with(void (*change)(Behaviour&))
{
    Behaviour how;
    change(how);
    return how;
}

// A desktop that applies a move passes after it was asked, and takes it for the client's place
// (the frame ends up offset by its own left and top).
Behaviour lateMoves(int passes)
{
    Behaviour how;
    how.border = xfwmLike;
    how.moveOffset = {xfwmLike.left, xfwmLike.top};
    how.movesLateBy = passes;
    return how;
}

// The same, with the windows' frames first shown at these places.
Behaviour shownNear(Behaviour how, cv::Point preview, cv::Point converted)
{
    how.opensFramesAt = {preview, converted};
    return how;
}

const cv::Rect fullHd(0, 0, 1920, 1080);
const cv::Rect underPanel(0, 27, 1920, 1053); // a 27 px panel at the top
const cv::Rect tallScreen(0, 0, 1600, 1200);
const cv::Rect dockOnTheLeft(64, 0, 1856, 1080);

const PlacementCase cases[] = {
    {"NoWindowManager", Behaviour{}, {640, 480}, fullHd, {640, 480}},
    {"FramedWindows",
     with([](Behaviour& b) { b.border = xfwmLike; }),
     {640, 480},
     fullHd,
     {640, 480}},
    {"PanelTakesWorkArea",
     with([](Behaviour& b) { b.border = xfwmLike; }),
     {640, 480},
     underPanel,
     {640, 480}},
    // Two frames side by side need 2 x (1200 + 10) + 8 px: the width limits, 786 = (1600 - 8) / 2
    // - 10, and 262 = 786 / 3.
    {"TooWideWithBorders",
     with([](Behaviour& b) { b.border = xfwmLike; }),
     {1200, 400},
     tallScreen,
     {786, 262}},
    // The height limits: 1200 - 48 - 34 = 1118 rows, 372 = 1118 / 3 columns, 1116 = 3 x 372.
    {"TooTallWithTitle",
     with([](Behaviour& b) { b.border = xfwmLike; }),
     {500, 1500},
     tallScreen,
     {372, 1116}},
    {"StaleImageReadings",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.staleReadings = {2, 2};
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    // The GUI library catches up with one window later than with the other, either one.
    {"StaleImageReadingsInConverted",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.staleReadings = {0, 3};
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    {"StaleImageReadingsInPreview",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.staleReadings = {3, 0};
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    {"HalfAppliedResizes",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.heightLagsBy = 1;
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    // The width steady for three passes before the height follows: "converted", opened narrow,
    // shows a 336 x 252 image in a 360 x 300 window then, unlike before, and measured then would
    // take 24 columns for bars.
    {"HeightLagsTheWidth",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.heightLagsBy = 3;
         b.opensAt = {200, 300};
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    // Borders of 2 and 12 px: 782 = (1600 - 8) / 2 - 14 columns limit, 260 = 782 / 3 rounded
    // down, 780 = 3 x 260.
    {"FrameSidesDiffer",
     with([](Behaviour& b) {
         b.border = {2, 20, 12, 4};
     }),
     {1200, 400},
     tallScreen,
     {780, 260}},
    {"DockOnTheLeft",
     with([](Behaviour& b) { b.border = xfwmLike; }),
     {640, 480},
     dockOnTheLeft,
     {640, 480}},
    {"FirstMovesIgnored",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.movesIgnoredFirst = 1;
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    // Moves taken for the client's place, not the frame's.
    {"MovesOffsetByTheFrame",
     with([](Behaviour& b) {
         b.border = xfwmLike;
         b.moveOffset = {5, 29};
     }),
     {640, 480},
     underPanel,
     {640, 480}},
    // Moves applied one, two or three passes after they were asked (the sizes at once), and
    // taken for the client's place: the place is judged once the move has come.
    {"MovesOnePassLate", lateMoves(1), {640, 480}, underPanel, {640, 480}},
    {"MovesTwoPassesLate", lateMoves(2), {640, 480}, underPanel, {640, 480}},
    {"MovesThreePassesLate", lateMoves(3), {640, 480}, underPanel, {640, 480}},
    // Six, the latest the plan's wait for a move covers: every reading since the request counts,
    // and none taken before it (the same as the last, with nothing moved yet) may count too.
    {"MovesSixPassesLate", lateMoves(6), {640, 480}, underPanel, {640, 480}},
    {"FrameDrawnLate",
     with([](Behaviour& b) {
         b.border = xfwmLike;
         b.framedFromStep = 3;
     }),
     {1200, 400},
     tallScreen,
     {786, 262}},
    {"BarsGrowLate",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.barsFromStep = 3;
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    // A side panel in the window, beside the image: 896 = (1920 - 8) / 2 - 60, 672 = 896 x 3 / 4.
    {"BarsBesideTheImage",
     with([](Behaviour& b) {
         b.bars = {60, 0};
     }),
     {1280, 960},
     fullHd,
     {896, 672}},
    // Asked for 720 x 270 first, the window stays 300 rows high.
    {"KeepsAMinimumSize",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.minimum = {300, 300};
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    {"FirstResizesLost",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.resizesDropped = 2;
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    // Cut to the screen, as under Wine: the whole-size window would lose its bottom rows. 788 =
    // (1600 - 8) / 2 - 8, 443 = 788 x 9 / 16 rounded down.
    {"CutToTheScreen",
     with([](Behaviour& b) {
         b.border = wineLike;
         b.bars = {0, 0};
         b.cutsToScreen = true;
     }),
     {1920, 1080},
     tallScreen,
     {788, 443}},
    // Nothing but the image read: a cut could only be taken for bars. 1152 = 1200 - 48 rows,
    // 384 = 1152 / 3 columns.
    {"CutToTheScreenOnlyTheImageRead",
     with([](Behaviour& b) {
         b.clientRead = false;
         b.cutsToScreen = true;
     }),
     {500, 1500},
     tallScreen,
     {384, 1152}},
    // Only the image read, and the GUI library five readings behind each resize: the latest
    // the wait for a stale image covers, counted from the first reading after the request.
    {"StaleImagesOnlyTheImageRead",
     with([](Behaviour& b) {
         b.clientRead = false;
         b.staleReadings = {5, 5};
     }),
     {640, 480},
     fullHd,
     {640, 480}},
    {"CutToTheScreenWithBars",
     with([](Behaviour& b) {
         b.border = wineLike;
         b.cutsToScreen = true;
     }),
     {1920, 1080},
     tallScreen,
     {788, 443}},
    // Bars and frame known before the windows are shown: the fitted sizes are the first asked.
    {"KnownBeforeTheMap",
     with([](Behaviour& b) { b.border = xfwmLike; }),
     {640, 480},
     underPanel,
     {640, 480},
     Surroundings{{0, 48}, xfwmLike}},
    // Known before the map, but the frame drawn only later: the fit counts the frame known,
    // not the none read at first, so no size is asked twice (786 x 262 as TooWideWithBorders).
    {"KnownBeforeTheFrameIsDrawn",
     with([](Behaviour& b) {
         b.border = xfwmLike;
         b.framedFromStep = 3;
     }),
     {1200, 400},
     tallScreen,
     {786, 262},
     Surroundings{{0, 48}, xfwmLike}},
    {"KnownAndMovesLate",
     lateMoves(3),
     {640, 480},
     underPanel,
     {640, 480},
     Surroundings{{0, 48}, xfwmLike}},
    // Known before the map, the frames first shown 3 px from their fitted places (0, 27) and
    // (658, 27): until the fit's own late move has come, that small offset looks like the window
    // manager's way of reading a place, and a correction for it would be applied on top.
    {"KnownShownNearTheFitAndMovesLate",
     shownNear(lateMoves(3), {3, 30}, {661, 31}),
     {640, 480},
     underPanel,
     {640, 480},
     Surroundings{{0, 48}, xfwmLike}},
    // Qt's bars known before the map, but no frame (the window manager told none then): the
    // frame drawn only as the manager takes the windows, after the placement started, and
    // "converted" follows "preview"'s frame.
    {"FrameLearntAfterTheStart",
     with([](Behaviour& b) {
         b.border = xfwmLike;
         b.framedFromStep = b.managedFromStep = 3;
     }),
     {640, 480},
     underPanel,
     {640, 480},
     Surroundings{{0, 48}, {}}},
    // Known before the map, and all found where asked, until the window manager takes the
    // windows two passes later and puts "converted" at a place of its own (as fluxbox does):
    // the placement waits for it, and moves "converted" back beside "preview".
    {"KnownAndPlacedByTheManagerOnceTaken",
     with([](Behaviour& b) {
         b.border = openboxLike;
         b.managedFromStep = 3;
         b.placesConverted = cv::Point(24, 40);
     }),
     {640, 480},
     fullHd,
     {640, 480},
     Surroundings{{0, 48}, openboxLike}},
    // Known wrongly (a status bar not counted): the windows show it, and are measured. 954 =
    // (1920 - 8) / 2 - 2 columns limit, 536 = 954 x 9 / 16 rounded down, 953 = 536 x 16 / 9
    // rounded to the nearest.
    {"KnownWrongly",
     with([](Behaviour& b) { b.border = openboxLike; }),
     {1920, 1080},
     fullHd,
     {953, 536},
     Surroundings{{0, 20}, openboxLike}},
    // Pictures too small or too thin for a usable window: the smallest frame is 250 x 120. Qt's
    // bars and openbox's frame add 2 x 73, so the image needs 248 columns and 47 rows: a square
    // picture is grown to 248 x 248.
    {"OnePixel",
     with([](Behaviour& b) { b.border = openboxLike; }),
     {1, 1},
     fullHd,
     {248, 248},
     Surroundings{{0, 48}, openboxLike}},
    {"SixteenPixels",
     with([](Behaviour& b) { b.border = openboxLike; }),
     {16, 16},
     fullHd,
     {248, 248}},
    // No frame: the image gets all 250 columns, and 72 rows would do.
    {"SixteenPixelsNoWindowManager", Behaviour{}, {16, 16}, fullHd, {250, 250}},
    // Scaled down as any wide picture: 954 = (1920 - 8) / 2 - 2 columns limit, 63 = 954 / 15
    // rounded down, 945 = 63 x 15; 63 + 73 rows are more than 120.
    {"WideAndLow",
     with([](Behaviour& b) { b.border = openboxLike; }),
     {3000, 200},
     fullHd,
     {945, 63},
     Surroundings{{0, 48}, openboxLike}},
    // 1007 = 1080 - 73 rows limit, 67 = 1007 / 15 rounded down, 1005 = 67 x 15; 248 columns
    // would need 3720 rows, so the window is widened by 248 - 67 = 181 columns beside it.
    {"NarrowAndTall",
     with([](Behaviour& b) { b.border = openboxLike; }),
     {200, 3000},
     fullHd,
     {67, 1005},
     Surroundings{{0, 48}, openboxLike},
     {181, 0}},
    // 954 columns limit, 3 = 954 / 300 rows rounded down, 900 = 3 x 300; widened by 120 - 73 - 3
    // = 44 rows below it.
    {"ALineOfPixels",
     with([](Behaviour& b) { b.border = openboxLike; }),
     {3000, 10},
     fullHd,
     {900, 3},
     {},
     {0, 44}},
};

class SideBySide : public testing::TestWithParam<PlacementCase>
{
};

TEST_P(SideBySide, ImageWholeAndWindowsInPlace)
{
    const PlacementCase& c = GetParam();
    SimulatedDesktop desktop(c.how, c.frame, c.workArea.br());
    SideBySidePlan plan(c.frame, c.workArea, c.known);
    ASSERT_TRUE(placeOn(desktop, plan));
    const cv::Rect preview = desktop.outer(0), converted = desktop.outer(1);
    SCOPED_TRACE(testing::Message() << "preview " << preview << ", converted " << converted);
    for (int i = 0; i < 2; ++i) {
        // The size asked for the image is exact; the GUI library may draw it a pixel smaller.
        EXPECT_EQ(desktop.client(i) - c.how.bars, c.image + c.band) << "window " << i;
        EXPECT_NEAR(desktop.image(i).width, c.image.width, 1) << "window " << i;
        EXPECT_NEAR(desktop.image(i).height, c.image.height, 1) << "window " << i;
        // No band around the image beyond the pixel that rounding a scaled image may leave.
        const cv::Size band = desktop.client(i) - c.how.bars - desktop.image(i) - c.band;
        EXPECT_LE(std::max(band.width, band.height), 1) << "window " << i << ": a band of " << band;
        // Never smaller than a person can use.
        EXPECT_GE(desktop.outer(i).width, SideBySideFit::smallestWidth) << "window " << i;
        EXPECT_GE(desktop.outer(i).height, SideBySideFit::smallestHeight) << "window " << i;
        // Once as large as in the end, a window does not jump back to a smaller size.
        const cv::Size last = desktop.client(i);
        const auto& sizes = desktop.sizes(i);
        const auto large = std::find_if(sizes.begin(), sizes.end(), [&](cv::Size s) {
            return s.width >= last.width && s.height >= last.height;
        });
        EXPECT_TRUE(std::all_of(
            large, sizes.end(),
            [&](cv::Size s) { return s.width >= last.width && s.height >= last.height; }))
            << "window " << i << " shrank back after reaching its size";
        if (c.known && c.known->bars == c.how.bars && c.known->border == c.how.border) {
            EXPECT_EQ(sizes.size(), 1u) << "window " << i << " measured, though all was known";
        }
    }
    EXPECT_EQ(preview.tl(), c.workArea.tl());
    EXPECT_EQ(converted.x - (preview.x + preview.width), windowGap)
        << "the gap between the windows' frames";
    EXPECT_EQ(converted.y, preview.y);
    EXPECT_EQ(converted & c.workArea, converted) << "outside the work area " << c.workArea;
}

INSTANTIATE_TEST_SUITE_P(Placement, SideBySide, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<PlacementCase>& info) {
                             return info.param.name;
                         });

// A compositor that places windows itself, or puts them far from where asked: the sizes are
// still right, and the plan stops asking for places after the few tries allowed instead of
// taking where the windows went for borders; no place it asks would put a client off the work
// area (a late move to one would lose the window).
struct MovesCase
{
    const char* name;
    Behaviour how;
};

std::ostream& operator<<(std::ostream& out, const MovesCase& c)
{
    return out << c.name;
}

class WhereMovesMiss : public testing::TestWithParam<MovesCase>
{
};

TEST_P(WhereMovesMiss, SizesRightAndPlacesLeftToTheSystem)
{
    SimulatedDesktop desktop(GetParam().how, {640, 480}, fullHd.size());
    SideBySidePlan plan({640, 480}, fullHd);
    ASSERT_TRUE(placeOn(desktop, plan));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "window " << i);
        EXPECT_EQ(desktop.image(i), cv::Size(640, 480));
        EXPECT_EQ(desktop.client(i), cv::Size(640, 528));
        EXPECT_LE(desktop.corrections(i), SideBySidePlan::maximumMoveCorrections);
        for (const cv::Rect& client : desktop.movesAsked(i))
            EXPECT_EQ(client & fullHd, client) << "a move off the work area, to " << client;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Placement, WhereMovesMiss,
    testing::Values(MovesCase{"MovesIgnored", with([](Behaviour& b) {
                                  b.honoursMoves = false;
                                  b.border = openboxLike;
                              })},
                    // As Xwayland under weston: far off, to the right and below.
                    MovesCase{"MovesFarOff", with([](Behaviour& b) {
                                  b.moveOffset = {700, 400};
                                  b.border = openboxLike;
                              })}),
    [](const testing::TestParamInfo<MovesCase>& info) { return std::string(info.param.name); });

// A desktop whose readings never hold still: the plan still ends, no window is left smaller
// than the frame fitted to the desktop, and the two are side by side with the gap between their
// frames, whose sides may differ.
TEST(SideBySidePlan, ReadingsThatNeverSettleStillEnd)
{
    for (const Border& border : {Border{}, Border{2, 20, 12, 4}}) {
        SCOPED_TRACE(testing::Message() << "border sides " << border.left << ", " << border.right);
        Behaviour how;
        how.neverSettles = true;
        how.border = border;
        SimulatedDesktop desktop(how, {640, 480}, fullHd.size());
        SideBySidePlan plan({640, 480}, fullHd);
        ASSERT_TRUE(placeOn(desktop, plan));
        for (int i = 0; i < 2; ++i) {
            EXPECT_GE(desktop.client(i).width, 640);
            EXPECT_GE(desktop.client(i).height, 480);
        }
        const cv::Rect preview = desktop.outer(0), converted = desktop.outer(1);
        EXPECT_EQ(preview.tl(), fullHd.tl());
        EXPECT_EQ(converted.x - (preview.x + preview.width), windowGap)
            << "the gap between the windows' frames";
        EXPECT_EQ(converted.y, preview.y);
    }
}

// Both windows at the sizes asked, the images inside them, but one image a pixel narrower at
// every other pass (the GUI library still redrawing): nothing is asked until a reading holds.
TEST(SideBySidePlan, ReadingsThatChangeAreNotActedOn)
{
    SideBySidePlan plan({640, 480}, fullHd);
    const SideBySidePlan::Requests first = plan.start({});
    const auto readings = [&](int narrower) {
        SideBySidePlan::Readings now;
        for (int i = 0; i < 2; ++i) {
            now[i].client = cv::Rect(first[i].position, first[i].size);
            now[i].image = keptAspect({640, 480}, first[i].size - cv::Size(0, 48));
        }
        now[0].image.width -= narrower;
        return now;
    };
    const auto asksAnything = [](const SideBySidePlan::Requests& requests) {
        return std::any_of(requests.begin(), requests.end(),
                           [](const WindowRequest& r) { return r.resize || r.move; });
    };
    for (int pass = 0; pass < 6; ++pass)
        EXPECT_FALSE(asksAnything(plan.next(readings(pass % 2)))) << "pass " << pass;
    EXPECT_TRUE(asksAnything(plan.next(readings(1)))) << "a reading that held was not acted on";
}

// Two readings of a window manager's frame are the same only when all four sides are: a frame
// redrawn with one side changed is a reading that has not settled yet.
TEST(SideBySidePlan, FramesDifferingOnOneSideDiffer)
{
    const Border border{5, 29, 5, 5};
    EXPECT_TRUE(border == Border({5, 29, 5, 5}));
    const Border oneSideChanged[] = {{6, 29, 5, 5}, {5, 30, 5, 5}, {5, 29, 6, 5}, {5, 29, 5, 6}};
    for (const Border& other : oneSideChanged)
        EXPECT_FALSE(border == other)
            << other.left << ", " << other.top << ", " << other.right << ", " << other.bottom;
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
