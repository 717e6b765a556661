// The fit's arithmetic for pictures too small or too thin for a usable window, as each GUI
// library shows an image: Qt keeps the aspect in a larger window (bands beside it), Windows
// stretches it to the client (so the client keeps the picture's aspect). The work area is
// 1920 x 1080 and each window adds a frame of 8 x 27, as under Wine.
#include "SideBySideFit.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct FitCase
{
    const char* name;
    ImageShown shown;
    cv::Size frame;
    // Worked out by hand: 948 = (1920 - 8) / 2 - 8 columns and 1053 = 1080 - 27 rows are the
    // room; the smallest frame of 250 x 120 needs an image of 242 x 93.
    cv::Size image;
    cv::Size widened;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c) { return out << c.name; }

class SmallestWindow : public testing::TestWithParam<FitCase>
{
};

TEST_P(SmallestWindow, ImageGrownOrWindowWidened)
{
    const FitCase& c = GetParam();
    const cv::Rect area(0, 0, 1920, 1080);
    const cv::Size around(8, 27);
    const SideBySideFit fit = fitSideBySide(c.frame, area, {around, around}, c.shown);
    EXPECT_EQ(fit.image, c.image);
    EXPECT_EQ(fit.widened[0], c.widened);
    EXPECT_EQ(fit.widened[1], c.widened);
    EXPECT_EQ(fit.places[0], area.tl());
    EXPECT_EQ(fit.places[1], cv::Point(c.image.width + c.widened.width + 8 + SideBySideFit::gap, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SmallestWindow,
    testing::Values(
        // Square: grown to 242 x 242 on both.
        FitCase{"OnePixelKeptAspect", ImageShown::keptAspect, {1, 1}, {242, 242}, {}},
        FitCase{"OnePixelStretched", ImageShown::stretched, {1, 1}, {242, 242}, {}},
        FitCase{"SixteenPixelsKeptAspect", ImageShown::keptAspect, {16, 16}, {242, 242}, {}},
        FitCase{"SixteenPixelsStretched", ImageShown::stretched, {16, 16}, {242, 242}, {}},
        // 63 = 948 / 15 rows rounded down, 945 = 63 x 15; 93 rows would need 1395 columns: a
        // window of 90 rows, widened by 120 - 90 = 30 where the aspect is kept.
        FitCase{"WideAndLowKeptAspect", ImageShown::keptAspect, {3000, 200}, {945, 63}, {0, 30}},
        FitCase{"WideAndLowStretched", ImageShown::stretched, {3000, 200}, {945, 63}, {}},
        // 70 = 1053 / 15 columns rounded down, 1050 = 70 x 15; 242 columns would need 3630 rows:
        // widened by 250 - 78 = 172 columns where the aspect is kept.
        FitCase{"NarrowAndTallKeptAspect", ImageShown::keptAspect, {200, 3000}, {70, 1050},
                {172, 0}},
        FitCase{"NarrowAndTallStretched", ImageShown::stretched, {200, 3000}, {70, 1050}, {}}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

} // namespace
