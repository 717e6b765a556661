// ImageFilter on Oclgrind, the OpenCL device simulator, run as the frame loop runs it: every
// kernel run must stay inside both buffers, use no value before it is set, race with no other
// work-item and use the API rightly (the simulator checks each, and prints what it finds), and
// give the library's own grey. The device objects of each test are made and destroyed in the
// test: the simulator's own clean-up at process exit is not safe with its value and race checks.
#include "GreyReference.hpp"
#include "KernelCheck.hpp"
#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string problemList(const std::vector<OclgrindProblem>& problems)
{
    std::string text;
    for (const OclgrindProblem& problem : problems)
        text += "\n  " + describe(problem);
    return text;
}

// Oclgrind's device, or a failed test: the tests' vendors folder names it alone.
bool onOclgrind(DeviceInterface& device)
{
    const std::string name = device.getDevice(0).getInfo<CL_DEVICE_NAME>();
    EXPECT_EQ(name.rfind("Oclgrind", 0), 0u) << "the device is " << name;
    return name.rfind("Oclgrind", 0) == 0;
}

std::string sizeText(const cv::Size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Converts the frames one after the other on one filter, as a camera's stream would reach it.
void expectCleanAndExact(ImageFilter& filter, const std::vector<cv::Size>& frames)
{
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1) + ", " + sizeText(frames[i]));
        const cv::Mat input = randomFrame(frames[i].width, frames[i].height, i + 1);
        const FrameCheck check = checkFrame(filter, input);
        EXPECT_TRUE(check.problems.empty()) << problemList(check.problems);
        EXPECT_EQ(differingBytes(check.output, referenceGrey(input)), 0);
    }
}

struct SequenceCase
{
    const char* name;
    std::vector<cv::Size> frames;
};

class CheckedFrames : public testing::TestWithParam<SequenceCase>
{
};

TEST_P(CheckedFrames, StayInsideTheBuffersAndMatchTheReference)
{
    setOclgrindChecks(true);
    DeviceInterface device;
    if (!onOclgrind(device))
        return;
    ImageFilter filter(device, sourcePath("src/greyImageFilters.cl"), "grey", 3, 1, true);
    expectCleanAndExact(filter, GetParam().frames);
}

// Widths at and around the work-group and vector widths that devices use, three rows each:
// growing (the buffers grow each time), then shrinking again.
std::vector<cv::Size> aroundGroupAndVectorWidths()
{
    const std::vector<int> widths = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65,
                                     127, 128, 129, 255, 256, 257};
    std::vector<cv::Size> frames;
    for (const int width : widths)
        frames.push_back({width, 3});
    for (auto width = widths.rbegin(); width != widths.rend(); ++width)
        frames.push_back({*width, 3});
    return frames;
}

INSTANTIATE_TEST_SUITE_P(
    Oclgrind, CheckedFrames,
    testing::Values(
        SequenceCase{"FullFrame", {{640, 480}}},
        SequenceCase{"NarrowerAfterWider", {{64, 48}, {63, 48}}},
        SequenceCase{"ShorterAfterTaller", {{64, 48}, {64, 47}}},
        SequenceCase{"TallerWithTheSamePixels", {{64, 48}, {48, 64}}},
        SequenceCase{"WiderWithFewerPixels", {{32, 32}, {100, 10}}},
        SequenceCase{"OneRowOneColumnOnePixel", {{64, 48}, {64, 1}, {1, 48}, {1, 1}}},
        SequenceCase{"OddSizesGrowingAgain", {{16, 16}, {7, 5}, {33, 33}, {32, 31}, {1, 1}, {35, 1}}},
        SequenceCase{"AroundGroupAndVectorWidths", aroundGroupAndVectorWidths()}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// The other compiler's arithmetic, on every colour once. The value and race checks are slow and
// say nothing about the result: the memory check, always on, is kept.
TEST(OclgrindFilter, EveryColourOnceIsExact)
{
#if defined(GREYCAM_SANITIZE)
    GTEST_SKIP() << "the host code is that of every other frame: the plain build runs this";
#endif
    setOclgrindChecks(false);
    DeviceInterface device;
    if (!onOclgrind(device))
        return;
    ImageFilter filter(device, sourcePath("src/greyImageFilters.cl"), "grey", 3, 1, true);
    const cv::Mat input = everyColourFrame();
    const FrameCheck check = checkFrame(filter, input);
    EXPECT_TRUE(check.problems.empty()) << problemList(check.problems);
    EXPECT_EQ(differingBytes(check.output, referenceGrey(input)), 0);
}

// The harness itself: the real kernel with one fault put in must fail the check, and the
// problem must be the one put in.
struct BrokenCase
{
    const char* name;
    std::string correct; // text of the real kernel
    std::string broken;  // what replaces it
    std::string found;   // the start of what the simulator must report
    std::string where;   // in the line it must name
};

class BrokenKernel : public testing::TestWithParam<BrokenCase>
{
};

TEST_P(BrokenKernel, IsCaught)
{
    const BrokenCase& c = GetParam();
    std::string source = readFile(sourcePath("src/greyImageFilters.cl"));
    const auto at = source.find(c.correct);
    ASSERT_NE(at, std::string::npos) << "the kernel no longer holds: " << c.correct;
    source.replace(at, c.correct.size(), c.broken);

    setOclgrindChecks(true);
    DeviceInterface device;
    if (!onOclgrind(device))
        return;
    ImageFilter filter(device, source, "grey", 3, 1, false);
    const FrameCheck check = checkFrame(filter, randomFrame(8, 4, 1));
    ASSERT_FALSE(check.problems.empty());
    EXPECT_EQ(check.problems[0].what.rfind(c.found, 0), 0u) << problemList(check.problems);
    EXPECT_NE(check.problems[0].where.find(c.where), std::string::npos)
        << "the problem's line of source: " << check.problems[0].where;
}

INSTANTIATE_TEST_SUITE_P(
    Oclgrind, BrokenKernel,
    testing::Values(
        BrokenCase{"WritePastTheEnd", "output[pixel] =", "output[pixel + 1] =",
                   "Invalid write of size 1", "output[pixel + 1] ="},
        BrokenCase{"ReadPastTheEnd", "input[3 * pixel + 2]", "input[3 * pixel + 3]",
                   "Invalid read of size 1", "input[3 * pixel + 3]"},
        // (A value left unset in a branch the compiler folds away; an array element it cannot.)
        BrokenCase{"UninitialisedValue", "output[pixel] = (uchar)(",
                   "uchar grey[2]; output[pixel] = grey[pixel & 1]; grey[0] = (uchar)(",
                   "Uninitialized value", "output[pixel] = grey[pixel & 1]"},
        BrokenCase{"DataRace", "output[pixel] =", "output[pixel / 2] =", "Write-write data race", "output[pixel / 2] ="},
        BrokenCase{"ReadOfTheWriteOnlyBuffer", "const uint b = input[3 * pixel];",
                   "const uint b = input[3 * pixel] + output[pixel];",
                   "Invalid read from write-only buffer", "output[pixel]"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

} // namespace
