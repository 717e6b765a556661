// ImageFilter on Oclgrind, the OpenCL device simulator, run as the frame loop runs it: every
// kernel run must stay inside both buffers, use no value before it is set, race with no other
// work-item and use the API rightly (the simulator checks each, and prints what it finds), and
// give the library's own grey. The device objects of each test are made and destroyed in the
// test: the simulator's own clean-up at process exit is not safe with its value and race checks.
#include "FrameSequences.hpp"
#include "GreyReference.hpp"
#include "KernelCheck.hpp"
#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct FrameCheck
{
    cv::Mat output; // the converted frame
    std::vector<OclgrindProblem> problems;
};

// Converts one 8-bit BGR frame into an image of its own size, as the frame loop does.
FrameCheck checkFrame(ImageFilter& filter, const cv::Mat& frame)
{
    FrameCheck check;
    check.output.create(frame.rows, frame.cols, CV_8UC1);
    const std::string printed = capturedStandardError([&] {
        filter.apply(frame.data, check.output.data, std::uint32_t(frame.cols),
                     std::uint32_t(frame.rows));
    });
    check.problems = oclgrindProblems(printed);
    return check;
}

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

INSTANTIATE_TEST_SUITE_P(Oclgrind, CheckedFrames, testing::ValuesIn(frameSequences()),
                         sequenceName);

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

// Where the simulator stops printing at its message limit, its notice is not taken for a line
// of a report, and the counts read "at least": every one of 32 work-items writes past the
// output, under a limit of 5 messages.
TEST(OclgrindFilter, CountsCutShortByTheMessageLimitReadAtLeast)
{
    std::string source = readFile(sourcePath("src/greyImageFilters.cl"));
    const std::string correct = "output[pixel] =";
    ASSERT_NE(source.find(correct), std::string::npos) << "the kernel no longer holds: " << correct;
    source.replace(source.find(correct), correct.size(), "output[pixel + pixels] =");

    setOclgrindChecks(false);
    ::setenv("OCLGRIND_MAX_ERRORS", "5", 1);
    DeviceInterface device; // the simulator reads its settings here
    setOclgrindChecks(false);
    if (!onOclgrind(device))
        return;
    ImageFilter filter(device, source, "grey", 3, 1, false);
    const cv::Mat input = randomFrame(8, 4, 1);
    cv::Mat output(4, 8, CV_8UC1);
    const std::string printed =
        capturedStandardError([&] { filter.apply(input.data, output.data, 8, 4); });
    std::vector<std::string> others;
    bool cutShort = false;
    const std::vector<OclgrindProblem> problems = oclgrindProblems(printed, &others, &cutShort);
    EXPECT_TRUE(cutShort) << printed;
    EXPECT_TRUE(others.empty()) << others.front();
    ASSERT_EQ(problems.size(), 1u) << problemList(problems);
    EXPECT_EQ(problems[0].count, 5) << printed;
    const std::string line = describe(problems[0], cutShort);
    EXPECT_NE(line.find(" (at least 5 times, first by work-item ("), std::string::npos) << line;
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
        BrokenCase{"DataRace", "output[pixel] =", "output[pixel / 2] =", "Write-write data race",
                   "output[pixel / 2] ="},
        BrokenCase{"ReadOfTheWriteOnlyBuffer", "const uint b = input[3 * pixel];",
                   "const uint b = input[3 * pixel] + output[pixel];",
                   "Invalid read from write-only buffer", "output[pixel]"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

} // namespace
