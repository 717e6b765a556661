// The fit's arithmetic for pictures too small or too thin for a usable window, with the frame
// Wine draws (8 x 27 around the client, no bars), and the bands the Windows build gives an
// image so that a window that stretches it shows it with its aspect.
#include "SideBySideFit.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <ostream>
#include <vector>

namespace {

struct FitCase
{
    const char* name;
    cv::Size frame;
    // Worked out by hand: 948 = (1920 - 8) / 2 - 8 columns and 1053 = 1080 - 27 rows are the
    // room; the smallest frame of 250 x 120 needs an image of 242 x 93.
    cv::Size image;
    cv::Size widened;
};

std::ostream& operator<<(std::ostream& out, const FitCase& c)
{
    return out << c.name;
}

class SmallestWindow : public testing::TestWithParam<FitCase>
{
};

TEST_P(SmallestWindow, ImageGrownOrWindowWidened)
{
    const FitCase& c = GetParam();
    const cv::Rect area(0, 0, 1920, 1080);
    const cv::Size around(8, 27);
    const SideBySideFit fit = fitSideBySide(c.frame, area, {around, around});
    EXPECT_EQ(fit.image, c.image);
    EXPECT_EQ(fit.widened[0], c.widened);
    EXPECT_EQ(fit.widened[1], c.widened);
    EXPECT_EQ(fit.places[0], area.tl());
    EXPECT_EQ(fit.places[1], cv::Point(c.image.width + c.widened.width + 8 + 8, 0))
        << "the first window's frame (8 px wider than its client) and the gap of 8 px beside it";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, SmallestWindow,
    testing::Values(
        // Square: grown to 242 x 242.
        FitCase{"OnePixel", {1, 1}, {242, 242}, {}},
        FitCase{"SixteenPixels", {16, 16}, {242, 242}, {}},
        // Not square: 242 columns need 181.5 rows, rounded up.
        FitCase{"FourByThree", {4, 3}, {242, 182}, {}},
        // 63 = 948 / 15 rows rounded down, 945 = 63 x 15; 93 rows would need 1395 columns: a
        // window of 90 rows, widened by 120 - 90 = 30.
        FitCase{"WideAndLow", {3000, 200}, {945, 63}, {0, 30}},
        // 70 = 1053 / 15 columns rounded down, 1050 = 70 x 15; 242 columns would need 3630 rows:
        // widened by 250 - 78 = 172 columns.
        FitCase{"NarrowAndTall", {200, 3000}, {70, 1050}, {172, 0}}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// Frames and surroundings at the ends of what the arithmetic takes, each worked out by hand.
struct EdgeCase
{
    const char* name;
    cv::Size frame;
    cv::Rect area;
    std::array<cv::Size, 2> around;
    cv::Size image;
    std::array<cv::Size, 2> widened;
    cv::Point converted; // the place of the second window's border
};

std::ostream& operator<<(std::ostream& out, const EdgeCase& c)
{
    return out << c.name;
}

class Edges : public testing::TestWithParam<EdgeCase>
{
};

TEST_P(Edges, NoNegativeSizeAndTheSecondWindowInTheArea)
{
    const EdgeCase& c = GetParam();
    const SideBySideFit fit = fitSideBySide(c.frame, c.area, c.around);
    EXPECT_EQ(fit.image, c.image);
    EXPECT_EQ(fit.widened, c.widened);
    EXPECT_EQ(fit.places[0], c.area.tl());
    EXPECT_EQ(fit.places[1], c.converted);
}

INSTANTIATE_TEST_SUITE_P(
    Fits, Edges,
    testing::Values(
        // One row of 1526726658 pixels: 796 = (1600 - 8) / 2 columns of one row; grown to 120
        // rows it would be 120 x 1526726658 columns, past what an int holds, and is not taken.
        // Widened to the smallest window, 250 x 120: by 119 rows.
        EdgeCase{"OneRowWiderThanAnIntGrown",
                 {1526726658, 1},
                 {0, 0, 1600, 1200},
                 {},
                 {796, 1},
                 {cv::Size(0, 119), cv::Size(0, 119)},
                 {804, 0}},
        // Two do not fit: (300 - 8) / 2 = 146 columns each, and the second adds 200 around its
        // image. The image is 1 x 1; the first window widened to 146 x 120, the second (201
        // wide) as far right as it fits: 300 - 201 = 99, over the first, not at 154 past the
        // area's edge.
        EdgeCase{"TwoDoNotFit",
                 {640, 480},
                 {0, 0, 300, 200},
                 {cv::Size(0, 0), cv::Size(200, 0)},
                 {1, 1},
                 {cv::Size(145, 119), cv::Size(0, 119)},
                 {99, 0}}),
    [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

struct BandsCase
{
    const char* name;
    cv::Size image, room;
    cv::Rect placed; // where the image lies in what is shown, worked out by hand
};

std::ostream& operator<<(std::ostream& out, const BandsCase& c)
{
    return out << c.name;
}

class Bands : public testing::TestWithParam<BandsCase>
{
};

TEST_P(Bands, ImageKeepsItsAspectWhenStretchedToTheRoom)
{
    const BandsCase& c = GetParam();
    for (const int type : {CV_8UC3, CV_8UC1}) {
        SCOPED_TRACE(type == CV_8UC3 ? "colour" : "grey");
        const cv::Mat image(c.image, type, cv::Scalar::all(7));
        cv::Mat banded;
        const cv::Mat& shown = withBands(image, c.room, banded);
        ASSERT_EQ(shown.type(), type);
        if (c.placed.size() == c.image) {
            EXPECT_EQ(shown.data, image.data) << "copied, though no band was needed";
            continue;
        }
        ASSERT_EQ(shown.size(), c.room);
        cv::Mat mask;
        cv::inRange(shown, cv::Scalar::all(7), cv::Scalar::all(7), mask);
        // (The bounding box by hand: the Windows build's imgproc holds only what greycam uses.)
        std::vector<cv::Point> inside;
        cv::findNonZero(mask, inside);
        cv::Rect box;
        for (const cv::Point& p : inside)
            box = box.empty() ? cv::Rect(p, cv::Size(1, 1)) : box | cv::Rect(p, cv::Size(1, 1));
        EXPECT_EQ(box, c.placed);
        EXPECT_EQ(cv::countNonZero(mask), c.placed.area());
        EXPECT_EQ(cv::countNonZero(shown.reshape(1) == 240),
                  (c.room.area() - c.placed.area()) * shown.channels());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Bands,
    testing::Values(
        // 70 = 1050 / 15 columns: 172 of bands, 86 left and right.
        BandsCase{"NarrowAndTall", {200, 3000}, {242, 1050}, {86, 0, 70, 1050}},
        // 63 = 945 / 15 rows: 30 of bands, 15 above and below.
        BandsCase{"WideAndLow", {3000, 200}, {945, 93}, {0, 15, 945, 63}},
        // A frame larger than its window, before the placement (Wine's first 312 x 293): 234 =
        // 312 x 3 / 4 rows, 59 of bands, 29 above and 30 below.
        BandsCase{"LargerThanTheWindow", {640, 480}, {312, 293}, {0, 29, 312, 234}},
        // The same aspect, or a pixel off it: shown as it is.
        BandsCase{"SameAspect", {640, 480}, {320, 240}, {0, 0, 640, 480}},
        BandsCase{"APixelOff", {640, 480}, {321, 240}, {0, 0, 640, 480}}),
    [](const testing::TestParamInfo<BandsCase>& info) { return std::string(info.param.name); });

} // namespace
