#pragma once
// The work-group sizes a frame is checked with besides the one left to the device: sizes that
// real devices pick for it, worked out here from the frame alone, so that the verdict is the
// same whichever OpenCL drivers this machine has. Oclgrind left to itself runs work-groups of
// one work-item, which no real device does.
#include <opencv2/core.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace WorkGroupSizes {

// The most work-items a CPU driver puts in a work-group (PoCL's limit), and the lanes of its
// vector unit: it keeps a group's width a multiple of them where the frame's width allows.
constexpr int cpuLargestGroup = 4096;
constexpr int cpuLanes = 8;

// The shapes GPU drivers pick, commonest first, tried where they divide the frame.
inline const std::vector<cv::Size>& gpuShapes()
{
    static const std::vector<cv::Size> shapes = {{16, 16}, {32, 8}, {64, 4}, {8, 8},
                                                 {256, 1}, {64, 1}, {32, 1}};
    return shapes;
}

// Frames of up to this many pixels (1280 x 16) run with every size; a larger one with the
// first two-dimensional GPU shape that divides it and a CPU driver's rows only: the simulator
// takes about 10 processor-seconds per run of 640 x 480, 50 of 1920 x 1080.
constexpr int largestFrameInEverySize = 1280 * 16;

// Frames of up to this many pixels also run with the size left to the device, greycam's own
// launch, which the simulator runs in groups of one work-item: no device does that, and on a
// larger frame the sizes devices pick find what it would.
constexpr int largestFrameLeftToTheDevice = 640 * 480;

inline int largestDivisorUpTo(int number, int limit)
{
    for (int divisor = std::min(number, limit); divisor > 1; --divisor)
        if (number % divisor == 0)
            return divisor;
    return 1;
}

// The width of a CPU driver's groups: the width's odd part times the lanes where that divides
// the width (40 of 640, 120 of 1920, 8 of 64), else the whole width (639, 17), within the
// largest group.
inline int cpuGroupWidth(int width)
{
    int odd = width;
    while (odd % 2 == 0)
        odd /= 2;
    const int laned = odd * cpuLanes;
    return width % laned == 0 && laned <= cpuLargestGroup
               ? laned
               : largestDivisorUpTo(width, cpuLargestGroup);
}

// A CPU driver's rows: groups one row tall (PoCL's 40 x 1 at 640 x 480, 120 x 1 at 1920 x 1080).
inline cv::Size cpuRows(const cv::Size& frame)
{
    return {cpuGroupWidth(frame.width), 1};
}

// A CPU driver's columns: groups of that width as tall as the largest group allows (PoCL's
// 8 x 48 at 64 x 48, 40 x 90 at 160 x 90, 17 x 13 at 17 x 13).
inline cv::Size cpuColumns(const cv::Size& frame)
{
    const int width = cpuGroupWidth(frame.width);
    return {width, largestDivisorUpTo(frame.height, cpuLargestGroup / width)};
}

inline bool divides(const cv::Size& group, const cv::Size& frame)
{
    return frame.width % group.width == 0 && frame.height % group.height == 0;
}

// The sizes of the checker's own for a frame, each once, in the order the report names them.
inline std::vector<cv::Size> forFrame(const cv::Size& frame)
{
    std::vector<cv::Size> sizes;
    const auto add = [&](const cv::Size& size) {
        if (divides(size, frame) && std::find(sizes.begin(), sizes.end(), size) == sizes.end())
            sizes.push_back(size);
    };
    add(cpuRows(frame));
    if (frame.area() <= largestFrameInEverySize) {
        add(cpuColumns(frame));
        for (const cv::Size& shape : gpuShapes())
            add(shape);
        return sizes;
    }
    for (const cv::Size& shape : gpuShapes())
        if (shape.height > 1 && divides(shape, frame)) {
            add(shape);
            break;
        }
    return sizes;
}

inline std::string sizeText(const cv::Size& size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// Every size of a list, "8 x 8, 16 x 16 and 256 x 1"; or with "or" before the last.
inline std::string sizesText(const std::vector<cv::Size>& sizes, const std::string& last = "and")
{
    std::string text;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        text += (i == 0                  ? ""
                 : i + 1 == sizes.size() ? " " + last + " "
                                         : ", ") +
                sizeText(sizes[i]);
    return text;
}

// What the heading says of the sizes run; withPocl when PoCL's own picks are run too.
inline std::string described(bool withPocl)
{
    std::vector<cv::Size> twoDimensional;
    for (const cv::Size& shape : gpuShapes())
        if (shape.height > 1)
            twoDimensional.push_back(shape);
    return std::string("in work-groups that devices pick: a CPU driver's rows (the width's odd "
                       "part times ") +
           std::to_string(cpuLanes) + " where that divides it, else the whole width, by 1)" +
           (withPocl ? ", PoCL's" : "") + " and, on frames of up to " +
           std::to_string(largestFrameInEverySize) +
           " pixels, a CPU driver's columns (that width, as tall as " +
           std::to_string(cpuLargestGroup) + " work-items allow) and " + sizesText(gpuShapes()) +
           ", on larger ones the first of " + sizesText(twoDimensional, "or") +
           ", where they divide the frame; frames of up to " +
           std::to_string(largestFrameLeftToTheDevice) +
           " pixels also with the size left to the device";
}

} // namespace WorkGroupSizes
