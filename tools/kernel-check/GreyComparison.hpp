#pragma once
// The checker's word on the result: whether the kernel's output equals greycam's own grey on
// every pixel of every frame it ran, or on how many pixels it differs, by how much, and where
// first. The formula is the kernel writer's choice, so a difference is information, not a
// problem; but a person who changed the kernel for speed learns that they changed its result.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// greycam's grey, as src/greyImageFilters.cl computes it, written out here on its own: the
// reference never comes from running a kernel. Weights 0.114, 0.587 and 0.299 in 15-bit fixed
// point, rounded to nearest.
namespace GreyFormula {
constexpr std::int64_t blueWeight = 3735;
constexpr std::int64_t greenWeight = 19235;
constexpr std::int64_t redWeight = 9798;
constexpr std::int64_t half = 16384;
constexpr int shift = 15;

constexpr std::int64_t weightedSum(int blue, int green, int red)
{
    return blueWeight * blue + greenWeight * green + redWeight * red;
}

constexpr int grey(int blue, int green, int red)
{
    return int((weightedSum(blue, green, red) + half) >> shift);
}
} // namespace GreyFormula

class GreyComparison
{
public:
    // One run's output of a frame (index in the list, the BGR frame converted), with the bytes
    // the run left unwritten (non-zero in unwritten, or empty when every byte was written): those
    // are a problem of their own, reported as such, and hold a marker, not a grey.
    void add(std::size_t frameIndex, const cv::Mat& frame, const cv::Mat& output,
             const cv::Mat& unwritten, const std::string& runLabel)
    {
        if (frameIndex != currentFrame)
            finishFrame();
        currentFrame = frameIndex;
        frameSize = frame.size();
        if (differing.empty())
            differing = cv::Mat::zeros(frame.size(), CV_8UC1);
        ++runs;
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.cols; ++x) {
                if (!unwritten.empty() && unwritten.at<uchar>(y, x) != 0) {
                    someUnwritten = true;
                    continue;
                }
                ++compared;
                const cv::Vec3b colour = frame.at<cv::Vec3b>(y, x);
                const int expected = GreyFormula::grey(colour[0], colour[1], colour[2]);
                const int got = output.at<uchar>(y, x);
                if (got == expected)
                    continue;
                differing.at<uchar>(y, x) = 1;
                // (The run's label copied only for a pixel kept: most differ in a faulty run.)
                Pixel pixel{frameIndex, frameSize, {x, y}, colour, got, expected, {}};
                const bool isFirst = !first.known() || earlier(pixel, first);
                const bool isLargest =
                    !largest.known() || pixel.difference() > largest.difference() ||
                    (pixel.difference() == largest.difference() && earlier(pixel, largest));
                if (isFirst || isLargest)
                    pixel.run = runLabel;
                if (isFirst)
                    first = pixel;
                if (isLargest)
                    largest = pixel;
            }
    }

    // A run whose output could not be compared (stopped, or ended before its end: a failed
    // call, a crash).
    void notCompared() { ++runsNotCompared; }

    // The one line, without its line end, for a list of frameCount frames.
    std::string line(std::size_t frameCount)
    {
        finishFrame();
        std::string text = "Grey, for information: ";
        if (pixels == 0 && compared == 0) {
            text += runs == 0 ? "no run got to its end, so no output was compared with "
                                "greycam's own conversion"
                              : "no output byte was written, so none was compared with "
                                "greycam's own conversion";
        } else if (pixels == 0) {
            text += std::string("the output equals greycam's own conversion on every pixel ") +
                    (someUnwritten ? "written " : "") + "of every frame run";
        } else {
            text += "the output differs from greycam's own conversion on " +
                    std::to_string(pixels) + (pixels == 1 ? " pixel" : " pixels") + " in " +
                    std::to_string(frames) + " of " + std::to_string(frameCount) +
                    " frames, by at most " + std::to_string(largest.difference()) + "; first " +
                    first.text();
            if (largest.difference() > first.difference())
                text += "; by " + std::to_string(largest.difference()) + " first " + largest.text();
        }
        std::vector<std::string> notes;
        if (someUnwritten && compared > 0)
            notes.push_back("bytes left unwritten, reported above, are not compared");
        if (runsNotCompared == 1)
            notes.push_back("1 run not compared: it did not get to its end");
        else if (runsNotCompared > 1)
            notes.push_back(std::to_string(runsNotCompared) +
                            " runs not compared: they did not get to their end");
        for (std::size_t i = 0; i < notes.size(); ++i)
            text += (i == 0 ? " (" : "; ") + notes[i] + (i + 1 == notes.size() ? ")" : "");
        return text + ".";
    }

private:
    struct Pixel
    {
        std::size_t frame = SIZE_MAX;
        cv::Size frameSize;
        cv::Point at;
        cv::Vec3b colour;
        int got = 0;
        int expected = 0;
        std::string run;

        bool known() const { return frame != SIZE_MAX; }
        int difference() const { return std::abs(got - expected); }
        std::string text() const
        {
            return "at pixel (" + std::to_string(at.x) + "," + std::to_string(at.y) + ") of " +
                   std::to_string(frameSize.width) + " x " + std::to_string(frameSize.height) +
                   " (work-groups " + run + "), B, G, R = " + std::to_string(colour[0]) + ", " +
                   std::to_string(colour[1]) + ", " + std::to_string(colour[2]) + ": " +
                   std::to_string(got) + " where greycam gives " + std::to_string(expected);
        }
    };

    // In the frames' order, then pixel order (row, then column); of one pixel, the run first
    // given keeps it.
    static bool earlier(const Pixel& a, const Pixel& b)
    {
        if (a.frame != b.frame)
            return a.frame < b.frame;
        if (a.at.y != b.at.y)
            return a.at.y < b.at.y;
        return a.at.x < b.at.x;
    }

    // A pixel that differs under several work-group sizes counts once.
    void finishFrame()
    {
        if (differing.empty())
            return;
        const long count = cv::countNonZero(differing);
        pixels += count;
        frames += count > 0 ? 1 : 0;
        differing.release();
    }

    std::size_t currentFrame = SIZE_MAX;
    cv::Size frameSize;
    cv::Mat differing;
    long pixels = 0;
    long frames = 0;
    long runs = 0;
    long runsNotCompared = 0;
    bool someUnwritten = false;
    long compared = 0;
    Pixel first;
    Pixel largest;
};
