#pragma once
// Frames for the conversion tests and the library's own grey conversion to compare with.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <string>

// Every 24-bit colour once: pixel i holds blue = i & 255, green = (i >> 8) & 255, red = i >> 16.
inline cv::Mat everyColourFrame()
{
    cv::Mat frame(4096, 4096, CV_8UC3);
    for (std::uint32_t i = 0; i < (1u << 24); ++i) {
        std::uint8_t* p = frame.data + 3 * std::size_t(i);
        p[0] = std::uint8_t(i);
        p[1] = std::uint8_t(i >> 8);
        p[2] = std::uint8_t(i >> 16);
    }
    return frame;
}

inline cv::Mat randomFrame(int width, int height, std::uint64_t seed)
{
    cv::Mat frame(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    return frame;
}

inline cv::Mat referenceGrey(const cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Number of bytes in which two single-channel images of one size differ.
inline int differingBytes(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return -1;
    return cv::countNonZero(a != b);
}

// The kernel most people write first: its pixel from the global ids alone, tested against the
// frame's width and height.
inline const std::string plainGreyKernel = R"(
__kernel void grey(__global const uchar* input, __global uchar* output, const uint width,
                   const uint height)
{
    const uint x = get_global_id(0);
    const uint y = get_global_id(1);
    if (x >= width || y >= height)
        return;
    const uint pixel = y * width + x;
    output[pixel] = (uchar)((3735 * input[3 * pixel] + 19235 * input[3 * pixel + 1] +
                             9798 * input[3 * pixel + 2] + 16384) >> 15);
}
)";
