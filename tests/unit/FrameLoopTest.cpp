// The frame loop in camera mode, with a camera that this machine does not have: a capture
// object that hands out prepared frames, and a filter that checks every conversion it runs.
#include "FrameLoop.hpp"
#include "TestFiles.hpp"
#include "GreyReference.hpp"
#include "ImageFilter.hpp"
#include "TestDevice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// One camera frame and the 8-bit BGR frame it stands for, made by hand from the same pixels.
struct CameraFrame
{
    cv::Mat delivered;
    cv::Mat bgr;
};

// Runs the real filter, and checks each conversion against the library's grey of the BGR frame
// that the camera frame stands for. Frames carry their tag in byte 0.
class CheckingFilter
{
public:
    explicit CheckingFilter(const std::vector<CameraFrame>& frames)
        : frames(frames),
          filter(testDevice(), sourcePath("src/greyImageFilters.cl"), "grey", 3, 1, true)
    {
    }

    void apply(const void* input, void* output, std::uint32_t width, std::uint32_t height)
    {
        const int tag = static_cast<const std::uint8_t*>(input)[0];
        filter.apply(input, output, width, height);
        const cv::Mat& expected = frames.at(tag).bgr;
        const cv::Mat given(int(height), int(width), CV_8UC3, const_cast<void*>(input));
        const cv::Mat grey(int(height), int(width), CV_8UC1, output);
        const bool exact = expected.size() == given.size() &&
                           cv::countNonZero(cv::Mat(expected != given).reshape(1)) == 0 &&
                           differingBytes(grey, referenceGrey(expected)) == 0;
        log << " " << tag << (exact ? "" : "(wrong)");
    }

    std::string summary() const { return "applied" + log.str(); }

private:
    const std::vector<CameraFrame>& frames;
    ImageFilter filter;
    std::ostringstream log;
};

// Opens, hands out its frames in order (each as it is, sharing its pixels, as a capture may),
// then fails; on failing it writes what was converted.
class FakeCamera : public cv::VideoCapture
{
public:
    FakeCamera(const std::vector<CameraFrame>& frames, const CheckingFilter& filter)
        : frames(frames),
          filter(filter)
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
        image.getMatRef() = frames[next++].delivered;
        return true;
    }

private:
    const std::vector<CameraFrame>& frames;
    const CheckingFilter& filter;
    std::size_t next = 0;
};

// A random BGR frame with its tag in pixel (0, 0).
cv::Mat taggedBgr(int width, int height, int tag)
{
    cv::Mat bgr = randomFrame(width, height, std::uint64_t(tag) + 1);
    bgr.at<cv::Vec3b>(0, 0) = cv::Vec3b(std::uint8_t(tag), std::uint8_t(tag), std::uint8_t(tag));
    return bgr;
}

CameraFrame colourFrame(int width, int height, int tag)
{
    const cv::Mat bgr = taggedBgr(width, height, tag);
    return {bgr, bgr};
}

// One channel v stands for (v, v, v).
CameraFrame greyFrame(int width, int height, int tag)
{
    cv::Mat grey(height, width, CV_8UC1);
    cv::RNG(tag).fill(grey, cv::RNG::UNIFORM, 0, 256);
    grey.at<std::uint8_t>(0, 0) = std::uint8_t(tag);
    cv::Mat bgr;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, bgr);
    return {grey, bgr};
}

// A fourth channel, alpha, is dropped.
CameraFrame alphaFrame(int width, int height, int tag)
{
    const cv::Mat bgr = taggedBgr(width, height, tag);
    std::vector<cv::Mat> channels;
    cv::split(bgr, channels);
    cv::Mat alpha(height, width, CV_8UC1);
    cv::RNG(tag + 100).fill(alpha, cv::RNG::UNIFORM, 0, 256);
    channels.push_back(alpha);
    cv::Mat bgra;
    cv::merge(channels, bgra);
    return {bgra, bgr};
}

// 16 bits over their full range: 257 v stands for v.
CameraFrame deepFrame(int width, int height, int tag)
{
    const cv::Mat bgr = taggedBgr(width, height, tag);
    cv::Mat deep(height, width, CV_16UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                deep.at<cv::Vec3w>(y, x)[c] = std::uint16_t(257 * bgr.at<cv::Vec3b>(y, x)[c]);
    return {deep, bgr};
}

// Signed 16 bits: 0 to 32767 is the range, v stands for round(v x 255 / 32767); below 0 is
// black. The frame holds round(w x 32767 / 255) for each 8-bit value w, and a negative value in
// the green channel of every seventh column.
CameraFrame signedDeepFrame(int width, int height, int tag)
{
    cv::Mat bgr = taggedBgr(width, height, tag);
    cv::Mat deep(height, width, CV_16SC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& w = bgr.at<cv::Vec3b>(y, x)[c];
                std::int16_t& v = deep.at<cv::Vec3s>(y, x)[c];
                if (c == 1 && x % 7 == 3) {
                    v = std::int16_t(-1 - (x + y) % 32768);
                    w = 0;
                } else {
                    v = std::int16_t((w * 32767 + 127) / 255);
                }
            }
    return {deep, bgr};
}

// Floating point, 0 to 1 the range: v stands for round(255 v); above 1 is white, below 0 black.
// The frame holds w / 255 for each 8-bit value w, and 1.5 and -0.5 in every fifth column.
CameraFrame floatingFrame(int width, int height, int tag, int depth)
{
    cv::Mat bgr = taggedBgr(width, height, tag);
    cv::Mat floating(height, width, CV_MAKETYPE(depth, 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& w = bgr.at<cv::Vec3b>(y, x)[c];
                double v = w / 255.0;
                if (x % 5 == 2) {
                    v = c == 0 ? 1.5 : -0.5;
                    w = c == 0 ? 255 : 0;
                }
                if (depth == CV_32F)
                    floating.at<cv::Vec3f>(y, x)[c] = float(v);
                else
                    floating.at<cv::Vec3d>(y, x)[c] = v;
            }
    return {floating, bgr};
}

// Two channels: the first v stands for (v, v, v); the second (a chroma or alpha) is dropped.
CameraFrame twoChannelFrame(int width, int height, int tag)
{
    const CameraFrame grey = greyFrame(width, height, tag);
    cv::Mat second(height, width, CV_8UC1);
    cv::RNG(tag + 200).fill(second, cv::RNG::UNIFORM, 0, 256);
    second.at<std::uint8_t>(0, 0) = std::uint8_t(tag); // either channel gives the tag
    cv::Mat two;
    cv::merge(std::vector<cv::Mat>{grey.delivered, second}, two);
    return {two, grey.bgr};
}

// A region of a wider frame: rows with a gap between them.
CameraFrame stridedFrame(int width, int height, int tag)
{
    const cv::Mat wide = taggedBgr(width + 200, height, tag);
    const cv::Mat region = wide(cv::Rect(0, 0, width, height));
    return {region, region.clone()};
}

TEST(CameraLoop, CameraThatDeliversNoFirstFrameEndsWithThreeAndWritesNothing)
{
    const std::vector<CameraFrame> frames;
    testDevice();
    CheckingFilter filter(frames);
    FakeCamera camera(frames, filter);
    // No display: opening a window would end the run on a signal instead.
    EXPECT_EXIT((unsetEnvironment("DISPLAY"), runFrameLoop(camera, filter)),
                testing::ExitedWithCode(3), testing::Eq("Found: CPU device.\n"));
}

// A frame of more than two dimensions (a driver's planes, say) has no rows and columns to show:
// the camera is taken as one that cannot deliver.
TEST(CameraLoop, CameraThatDeliversAFrameOfThreeDimensionsEndsWithThree)
{
    const int sizes[] = {4, 6, 3};
    const std::vector<CameraFrame> frames = {{cv::Mat(3, sizes, CV_8UC1, cv::Scalar(7)), {}}};
    testDevice();
    CheckingFilter filter(frames);
    FakeCamera camera(frames, filter);
    EXPECT_EXIT((unsetEnvironment("DISPLAY"), runFrameLoop(camera, filter)),
                testing::ExitedWithCode(3), testing::Eq("Found: CPU device.\n"));
}

TEST(CameraLoop, CameraThatStopsEndsWithThreeAndTheFirstFrameIsNeverConverted)
{
    std::vector<CameraFrame> frames;
    for (int tag = 0; tag < 5; ++tag)
        frames.push_back(colourFrame(320, 240, tag));
    CheckingFilter filter(frames);
    FakeCamera camera(frames, filter);
    EXPECT_EXIT(runFrameLoop(camera, filter), testing::ExitedWithCode(3),
                testing::EndsWith("\napplied 1 2 3 4\n"));
}

TEST(CameraLoop, FramesThatChangeSizeAndFormatKeepConvertingCorrectly)
{
    const std::vector<CameraFrame> frames = {
        colourFrame(640, 480, 0),
        colourFrame(640, 480, 1),
        greyFrame(320, 240, 2),
        alphaFrame(800, 600, 3),
        deepFrame(1280, 720, 4),
        colourFrame(33, 1001, 5),
        colourFrame(1600, 300, 6), // fewer pixels, wider than stored
        stridedFrame(700, 400, 7),
        colourFrame(640, 480, 8),
        signedDeepFrame(641, 479, 9),
        floatingFrame(320, 240, 10, CV_32F),
        floatingFrame(319, 241, 11, CV_64F),
        twoChannelFrame(640, 480, 12)};
    ASSERT_FALSE(frames[7].delivered.isContinuous());
    CheckingFilter filter(frames);
    FakeCamera camera(frames, filter);
    EXPECT_EXIT(runFrameLoop(camera, filter), testing::ExitedWithCode(3),
                testing::EndsWith("\napplied 1 2 3 4 5 6 7 8 9 10 11 12\n"));
}

// A camera that halves its frame size mid-run (same aspect): where "converted" shows its image
// is read once the windows are placed and again later. The first placement is the only one:
// placed for the new size, the window would shrink around the smaller image.
class HalvingCamera : public cv::VideoCapture
{
public:
    bool isOpened() const override { return true; }
    bool read(cv::OutputArray image) override
    {
        ++reads;
        if (reads == 30)
            placed = cv::getWindowImageRect("converted");
        if (reads == 60) {
            const cv::Rect now = cv::getWindowImageRect("converted");
            std::cerr << (now == placed ? "unmoved" : "moved") << std::endl;
            return false;
        }
        image.getMatRef() = reads < 30 ? large : small;
        return true;
    }

private:
    int reads = 0;
    cv::Rect placed;
    cv::Mat large = cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 255));
    cv::Mat small = cv::Mat(240, 320, CV_8UC3, cv::Scalar(0, 0, 255));
};

TEST(CameraLoop, WindowsPlacedOnceStayWhereTheyAreWhenTheFrameSizeChanges)
{
    ImageFilter filter(testDevice(), sourcePath("src/greyImageFilters.cl"), "grey", 3, 1, true);
    HalvingCamera camera;
    EXPECT_EXIT(runFrameLoop(camera, filter), testing::ExitedWithCode(3),
                testing::EndsWith("\nunmoved\n"));
}

// A camera whose read throws: the error is reported in one line and the run ends with status 4.
struct ThrowCase
{
    const char* name;
    void (*fail)();
    std::string line;
};

class ThrowingCamera : public cv::VideoCapture
{
public:
    explicit ThrowingCamera(void (*fail)())
        : fail(fail)
    {
    }
    bool isOpened() const override { return true; }
    bool read(cv::OutputArray) override
    {
        fail();
        return false;
    }

private:
    void (*fail)();
};

class UnexpectedError : public testing::TestWithParam<ThrowCase>
{
};

TEST_P(UnexpectedError, IsOneLineAndStatusFour)
{
    const ThrowCase& c = GetParam();
    const std::vector<CameraFrame> none;
    CheckingFilter filter(none);
    ThrowingCamera camera(c.fail);
    testing::internal::CaptureStderr();
    const int status = reportingUnexpectedErrors([&] { return runFrameLoop(camera, filter); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line + "\n");
    EXPECT_EQ(status, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UnexpectedError,
    testing::Values(
        ThrowCase{"Standard", [] { throw std::runtime_error("camera\nunplugged\n"); },
                  "Unexpected error: camera unplugged"},
        // Windows line ends inside the text: each CR and LF becomes a space, none splits the line.
        ThrowCase{"CarriageReturns", [] { throw std::runtime_error("camera\r\nunplugged\r\n"); },
                  "Unexpected error: camera  unplugged"},
        ThrowCase{
            "OpenCV",
            [] { throw cv::Exception(cv::Error::StsError, "bad frame", "read", "cam.cpp", 7); },
            "Unexpected error: OpenCV(" CV_VERSION
            ") cam.cpp:7: error: (-2:Unspecified error) bad frame in function 'read'"},
        ThrowCase{"Other", [] { throw 42; }, "Unexpected error of an unknown kind."}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return info.param.name; });

} // namespace
