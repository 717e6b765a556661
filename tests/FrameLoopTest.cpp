// The frame loop in camera mode, with a camera that this machine does not have: a capture
// object that hands out prepared frames, and a filter that checks every conversion it runs.
#include "FrameFormat.hpp"
#include "FrameLoop.hpp"
#include "Greycam.hpp"
#include "GreyReference.hpp"
#include "ImageFilter.hpp"
#include "TestDevice.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

// Runs the real filter, and checks each conversion against the library's on the frame that
// camera frame `tag` becomes once brought to 8-bit BGR. Frames carry their tag in byte 0.
class CheckingFilter
{
public:
    explicit CheckingFilter(const std::vector<cv::Mat>& frames)
        : frames(frames),
          filter(testDevice(), sourcePath("src/greyImageFilters.cl"), "grey", 3, 1, true)
    {
    }

    void apply(const void* input, void* output, std::uint32_t width, std::uint32_t height)
    {
        const int tag = static_cast<const std::uint8_t*>(input)[0];
        filter.apply(input, output, width, height);
        cv::Mat expected = frames.at(tag).clone();
        toContinuousBgr8(expected);
        const cv::Mat given(int(height), int(width), CV_8UC3, const_cast<void*>(input));
        const cv::Mat grey(int(height), int(width), CV_8UC1, output);
        const bool exact = expected.size() == given.size() && cv::countNonZero(
            cv::Mat(expected != given).reshape(1)) == 0 &&
            differingBytes(grey, referenceGrey(expected)) == 0;
        log << " " << tag << (exact ? "" : "(wrong)");
    }

    std::string summary() const { return "applied" + log.str(); }

private:
    const std::vector<cv::Mat>& frames;
    ImageFilter filter;
    std::ostringstream log;
};

// Opens, hands out its frames in order, then fails; on failing it writes what was converted.
class FakeCamera : public cv::VideoCapture
{
public:
    FakeCamera(const std::vector<cv::Mat>& frames, const CheckingFilter& filter)
        : frames(frames), filter(filter)
    {
    }
    bool isOpened() const override { return true; }
    bool read(cv::OutputArray image) override
    {
        if (next == frames.size()) {
            if (next > 0)
                std::cerr << filter.summary() << std::endl;
            return false;
        }
        frames[next++].copyTo(image);
        return true;
    }

private:
    const std::vector<cv::Mat>& frames;
    const CheckingFilter& filter;
    std::size_t next = 0;
};

cv::Mat taggedFrame(int width, int height, int type, int tag)
{
    cv::Mat frame(height, width, type);
    cv::RNG(tag).fill(frame, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256);
    const double value = CV_MAT_DEPTH(type) == CV_16U ? tag * 257.0 : tag;
    frame.row(0).col(0).setTo(cv::Scalar::all(value));
    return frame;
}

TEST(CameraLoop, CameraThatDeliversNoFirstFrameEndsWithThreeAndWritesNothing)
{
    const std::vector<cv::Mat> frames;
    testDevice();
    CheckingFilter filter(frames);
    FakeCamera camera(frames, filter);
    // No display: opening a window would end the run on a signal instead.
    EXPECT_EXIT((unsetenv("DISPLAY"), runFrameLoop(camera, filter)), testing::ExitedWithCode(3),
                "^Found: CPU device\\.\n$");
}

TEST(CameraLoop, CameraThatStopsEndsWithThreeAndTheFirstFrameIsNeverConverted)
{
    std::vector<cv::Mat> frames;
    for (int tag = 0; tag < 5; ++tag)
        frames.push_back(taggedFrame(320, 240, CV_8UC3, tag));
    CheckingFilter filter(frames);
    FakeCamera camera(frames, filter);
    EXPECT_EXIT(runFrameLoop(camera, filter), testing::ExitedWithCode(3),
                "\napplied 1 2 3 4\n$");
}

TEST(CameraLoop, FramesThatChangeSizeAndFormatKeepConvertingCorrectly)
{
    std::vector<cv::Mat> frames;
    frames.push_back(taggedFrame(640, 480, CV_8UC3, 0));
    frames.push_back(taggedFrame(640, 480, CV_8UC3, 1));
    frames.push_back(taggedFrame(320, 240, CV_8UC1, 2));
    frames.push_back(taggedFrame(800, 600, CV_8UC4, 3));
    frames.push_back(taggedFrame(1280, 720, CV_16UC3, 4));
    frames.push_back(taggedFrame(33, 1001, CV_8UC3, 5));
    frames.push_back(taggedFrame(1600, 300, CV_8UC3, 6)); // fewer pixels, wider than stored
    cv::Mat wide = taggedFrame(900, 400, CV_8UC3, 7);
    frames.push_back(wide(cv::Rect(0, 0, 700, 400)));     // not continuous
    frames.push_back(taggedFrame(640, 480, CV_8UC3, 8));
    CheckingFilter filter(frames);
    FakeCamera camera(frames, filter);
    EXPECT_EXIT(runFrameLoop(camera, filter), testing::ExitedWithCode(3),
                "\napplied 1 2 3 4 5 6 7 8\n$");
}

} // namespace
