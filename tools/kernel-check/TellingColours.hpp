#pragma once
// The colours that faults hide behind, which random bytes almost never give: black, white,
// the saturated primaries and secondaries, each channel alone at 0 and at 255, every grey, and
// the two colours closest to each rounding step of greycam's grey formula, one on each side.
// A frame shows them along its first and last rows and columns and on its even rows between,
// where a kernel's edge handling and its colour handling meet.
#include "GreyComparison.hpp"

#include <opencv2/core.hpp>

#include <cstdint>
#include <set>
#include <vector>

class TellingColours
{
public:
    // In the order a frame shows them from its first pixel on: a frame of a few pixels already
    // holds the colours most often special-cased.
    static const std::vector<cv::Vec3b>& list()
    {
        static const std::vector<cv::Vec3b> colours = make();
        return colours;
    }

    // The index in list() that pixel (x, y) of a width x height frame shows; -1 for a pixel
    // left random. The first and last rows show the list from column 0 on, the first and last
    // columns from row 1 on (below the corner), even rows between it along the diagonal.
    static long indexAt(int x, int y, int width, int height)
    {
        const long count = long(list().size());
        if (y == 0 || y == height - 1)
            return x % count;
        if (x == 0 || x == width - 1)
            return (y - 1) % count;
        if (y % 2 == 0)
            return (long(x) + y) % count;
        return -1;
    }

    // Paints the telling colours into an 8-bit BGR frame, leaving its other pixels as they are.
    static void paint(cv::Mat& frame)
    {
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.cols; ++x) {
                const long index = indexAt(x, y, frame.cols, frame.rows);
                if (index >= 0)
                    frame.at<cv::Vec3b>(y, x) = list()[std::size_t(index)];
            }
    }

    // The frame the checker converts as frames[index] of its list: random bytes of its own
    // seed, so that the report can show a pixel's colour without the run's help, and the
    // telling colours over them.
    static cv::Mat frame(const cv::Size& size, std::size_t index)
    {
        cv::Mat frame(size, CV_8UC3);
        cv::RNG random(index + 1);
        random.fill(frame, cv::RNG::UNIFORM, 0, 256);
        paint(frame);
        return frame;
    }

private:
    static std::vector<cv::Vec3b> make()
    {
        std::vector<cv::Vec3b> colours = {
            {0, 0, 0},     {255, 255, 255}, {255, 0, 0},     {0, 255, 0},     {0, 0, 255},
            {255, 255, 0}, {255, 0, 255},   {0, 255, 255},   {0, 128, 128},   {128, 0, 128},
            {128, 128, 0}, {255, 128, 128}, {128, 255, 128}, {128, 128, 255},
        };
        for (int grey = 1; grey < 255; ++grey)
            colours.push_back(cv::Vec3b(uchar(grey), uchar(grey), uchar(grey)));
        addBothSidesOfEachStep(colours);
        // Each colour once, in the order first given.
        std::vector<cv::Vec3b> unique;
        std::set<std::vector<uchar>> seen;
        for (const cv::Vec3b& colour : colours)
            if (seen.insert({colour[0], colour[1], colour[2]}).second)
                unique.push_back(colour);
        return unique;
    }

    // For every rounding step, the colour with the largest weighted sum that still rounds to
    // the grey below it and the one with the smallest that rounds to the step's grey: one pass
    // over every colour, each being just above one step and just below the next.
    static void addBothSidesOfEachStep(std::vector<cv::Vec3b>& colours)
    {
        std::vector<std::int64_t> below(256, -1);
        std::vector<std::int64_t> atOrAbove(256, INT64_MAX);
        std::vector<cv::Vec3b> belowColour(256);
        std::vector<cv::Vec3b> aboveColour(256);
        for (int blue = 0; blue < 256; ++blue)
            for (int green = 0; green < 256; ++green)
                for (int red = 0; red < 256; ++red) {
                    const std::int64_t sum = GreyFormula::weightedSum(blue, green, red);
                    const std::int64_t grey = GreyFormula::grey(blue, green, red);
                    const cv::Vec3b colour{uchar(blue), uchar(green), uchar(red)};
                    if (grey > 0 && sum < atOrAbove[std::size_t(grey)]) {
                        atOrAbove[std::size_t(grey)] = sum;
                        aboveColour[std::size_t(grey)] = colour;
                    }
                    if (grey < 255 && sum > below[std::size_t(grey + 1)]) {
                        below[std::size_t(grey + 1)] = sum;
                        belowColour[std::size_t(grey + 1)] = colour;
                    }
                }
        for (std::size_t step = 1; step < 256; ++step) {
            colours.push_back(belowColour[step]);
            colours.push_back(aboveColour[step]);
        }
    }
};
