// The X11 back end's readers of window properties, on values a window manager may set: any
// format, values past what an int holds, sizes that leave the screen. Each expected value is
// worked out by hand.
#include "x11/X11Properties.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const cv::Rect screen(0, 0, 1600, 1200);

X11Property ofFormat(int format, const std::vector<std::uint32_t>& values)
{
    X11Property property;
    property.type = 6; // CARDINAL
    property.format = format;
    property.bytes.assign(reinterpret_cast<const char*>(values.data()), values.size() * 4);
    return property;
}

struct WorkAreaCase
{
    const char* name;
    X11Property areas;
    cv::Rect expected;
};

std::ostream& operator<<(std::ostream& out, const WorkAreaCase& c)
{
    return out << c.name;
}

class WorkAreaReading : public testing::TestWithParam<WorkAreaCase>
{
};

TEST_P(WorkAreaReading, IsInsideTheScreen)
{
    EXPECT_EQ(workAreaFrom({}, cardinalsOf(GetParam().areas), screen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, WorkAreaReading,
    testing::Values(
        WorkAreaCase{"AsGiven", ofFormat(32, {0, 30, 1600, 1170}), {0, 30, 1600, 1170}},
        // Past the screen's right edge: what is on the screen.
        WorkAreaCase{"CutToTheScreen", ofFormat(32, {100, 0, 3000, 1200}), {100, 0, 1500, 1200}},
        // A width past what an int holds (as an int, -16) is still a width: cut to the screen.
        WorkAreaCase{
            "WidthPastAnInt", ofFormat(32, {100, 0, 0xfffffff0u, 1200}), {100, 0, 1500, 1200}},
        // 2^32 - 256 is no corner 256 left of the screen: it is far right of it.
        WorkAreaCase{"NotANegativeCorner", ofFormat(32, {0xffffff00u, 0, 1000, 1200}), screen},
        // The same sixteen bytes as 8-bit items are no cardinals.
        WorkAreaCase{"OfFormatEight", ofFormat(8, {0, 30, 1600, 1170}), screen},
        WorkAreaCase{"ShortOfFourValues", ofFormat(32, {0, 30, 1600}), screen}),
    [](const testing::TestParamInfo<WorkAreaCase>& info) { return std::string(info.param.name); });

struct BorderCase
{
    const char* name;
    X11Property extents; // left, right, top, bottom
    std::optional<Border> expected;
};

std::ostream& operator<<(std::ostream& out, const BorderCase& c)
{
    return out << c.name;
}

class BorderReading : public testing::TestWithParam<BorderCase>
{
};

TEST_P(BorderReading, FitsTheScreenOrIsNone)
{
    const std::optional<Border> border = borderFrom(cardinalsOf(GetParam().extents), screen);
    ASSERT_EQ(border.has_value(), GetParam().expected.has_value());
    if (border) {
        EXPECT_TRUE(*border == *GetParam().expected)
            << border->left << "," << border->top << "," << border->right << "," << border->bottom;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BorderReading,
    testing::Values(BorderCase{"AsGiven", ofFormat(32, {1, 1, 20, 5}), Border{1, 20, 1, 5}},
                    // As an int, -1: a border no window manager draws.
                    BorderCase{"AllOnes", ofFormat(32, {0xffffffffu, 0, 0, 0}), std::nullopt},
                    // 1000 + 1000 columns of border on a screen of 1600.
                    BorderCase{"WiderThanTheScreen", ofFormat(32, {1000, 1000, 0, 0}),
                               std::nullopt},
                    BorderCase{"OfFormatSixteen", ofFormat(16, {1, 1, 20, 5}), std::nullopt},
                    BorderCase{"FiveValues", ofFormat(32, {1, 1, 20, 5, 0}), std::nullopt}),
    [](const testing::TestParamInfo<BorderCase>& info) { return std::string(info.param.name); });

} // namespace
