#pragma once
// Streams of frame sizes as a camera may deliver them to one filter: smaller frames of every
// shape after larger ones, and frames that make the buffers grow again.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <string>
#include <vector>

struct SequenceCase
{
    const char* name;
    std::vector<cv::Size> frames;
};

inline std::string sizeText(const cv::Size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Widths at and around the work-group and vector widths that devices use, three rows each:
// growing (the buffers grow each time), then shrinking again.
inline std::vector<cv::Size> aroundGroupAndVectorWidths()
{
    const std::vector<int> widths = {1,  2,  3,  4,  5,  7,   8,   9,   15,  16,  17, 31,
                                     32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257};
    std::vector<cv::Size> frames;
    for (const int width : widths)
        frames.push_back({width, 3});
    for (auto width = widths.rbegin(); width != widths.rend(); ++width)
        frames.push_back({*width, 3});
    return frames;
}

inline std::vector<SequenceCase> frameSequences()
{
    return {SequenceCase{"FullFrame", {{640, 480}}},
            SequenceCase{"NarrowerAfterWider", {{64, 48}, {63, 48}}},
            SequenceCase{"ShorterAfterTaller", {{64, 48}, {64, 47}}},
            SequenceCase{"TallerWithTheSamePixels", {{64, 48}, {48, 64}}},
            SequenceCase{"WiderWithFewerPixels", {{32, 32}, {100, 10}}},
            SequenceCase{"OneRowOneColumnOnePixel", {{64, 48}, {64, 1}, {1, 48}, {1, 1}}},
            SequenceCase{"OddSizesGrowingAgain",
                         {{16, 16}, {7, 5}, {33, 33}, {32, 31}, {1, 1}, {35, 1}}},
            SequenceCase{"AroundGroupAndVectorWidths", aroundGroupAndVectorWidths()}};
}

inline std::string sequenceName(const testing::TestParamInfo<SequenceCase>& info)
{
    return info.param.name;
}
