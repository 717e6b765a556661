// The grey filter on the real device: bit-exact against the library, buffer life cycle,
// frames of other shapes, and the sizes it must refuse.
#include "TestFiles.hpp"
#include "GreyReference.hpp"
#include "FilterProbe.hpp"
#include "FrameSequences.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One property of a buffer, as OpenCL reports it; a failed query throws, so that it cannot pass
// for a null or zero answer.
template <typename T>
T bufferInfo(cl_mem buffer, cl_mem_info name)
{
    // T has to be the type OpenCL gives for the property: its size goes along as the room for the
    // answer, and the query fails when that is too small. Starting from zero keeps bytes that the
    // query does not write from holding chance values.
    T value{};
    const cl_int status = clGetMemObjectInfo(buffer, name, sizeof value, &value, nullptr);
    if (status != CL_SUCCESS)
        throw std::runtime_error("clGetMemObjectInfo failed with " + std::to_string(status));
    return value;
}

std::size_t bufferSize(cl_mem buffer)
{
    return bufferInfo<std::size_t>(buffer, CL_MEM_SIZE);
}
cl_mem_flags bufferFlags(cl_mem buffer)
{
    return bufferInfo<cl_mem_flags>(buffer, CL_MEM_FLAGS);
}
void* bufferHostPointer(cl_mem buffer)
{
    return bufferInfo<void*>(buffer, CL_MEM_HOST_PTR);
}

TEST(GreyConversion, EveryColourMatchesTheLibraryByteForByte)
{
    FilterProbe filter;
    // The expected grey comes from the library for the same frame, so no grey formula is repeated
    // here that would have to follow a change in the kernel.
    const cv::Mat frame = everyColourFrame();
    EXPECT_EQ(differingBytes(filter.convert(frame), referenceGrey(frame)), 0);
}

class RandomFrame : public testing::TestWithParam<cv::Size>
{
};

TEST_P(RandomFrame, MatchesTheLibraryByteForByte)
{
    const cv::Size size = GetParam();
    FilterProbe filter;
    // The third argument depends on the size alone, so a failing size gets the same argument on
    // the next run.
    const cv::Mat frame = randomFrame(size.width, size.height, size.area());
    EXPECT_EQ(differingBytes(filter.convert(frame), referenceGrey(frame)), 0);
}

// The edges are a single pixel, a single row and a single column. 641 x 479 has rows of 1923
// bytes, not a multiple of four, and an odd count of 307039 pixels, which shows up a kernel that
// handles pixels in groups and loses the rest.
INSTANTIATE_TEST_SUITE_P(Sizes, RandomFrame,
                         testing::Values(cv::Size(1, 1), cv::Size(7, 1), cv::Size(1, 5),
                                         cv::Size(641, 479), cv::Size(1920, 1080),
                                         cv::Size(3, 4001)),
                         [](const testing::TestParamInfo<cv::Size>& info) {
                             // GoogleTest takes letters, digits and underscores in these names and
                             // wants each to be unique, hence "641x479" without spaces.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

class FrameStream : public testing::TestWithParam<SequenceCase>
{
};

// One filter, the frames one after the other, as a camera's stream reaches it.
TEST_P(FrameStream, EveryFrameMatchesTheLibraryByteForByte)
{
    // Made outside the loop on purpose: buffers and stored size carry over from frame to frame,
    // which a new filter for each frame would not test.
    FilterProbe filter;
    const std::vector<cv::Size>& frames = GetParam().frames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1) + ", " + sizeText(frames[i]));
        // The index goes into the frame's third argument, so two neighbours of equal size are not
        // asked for with the same arguments; with equal pixels, grey left over from the frame
        // before would go unnoticed.
        const cv::Mat frame = randomFrame(frames[i].width, frames[i].height, i + 1);
        EXPECT_EQ(differingBytes(filter.convert(frame), referenceGrey(frame)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FrameStream, testing::ValuesIn(frameSequences()), sequenceName);

// The steps build on one another: each compares the buffer handles and the stored size with those
// that the step before left, so they cannot be reordered or split without repeating the earlier
// conversions.
TEST(FilterBuffers, FollowTheLargestFrameSeenAndKeepConvertingCorrectly)
{
    FilterProbe filter;
    // Construction alone makes no buffers; they come with the first frame, whose size is not known
    // earlier.
    EXPECT_EQ(filter.input(), nullptr);
    EXPECT_EQ(filter.output(), nullptr);

    // First call: both buffers, plain device memory of the frame's sizes.
    cv::Mat frame = randomFrame(640, 480, 1);
    EXPECT_EQ(differingBytes(filter.convert(frame), referenceGrey(frame)), 0);
    // These are bare handles without a reference of their own. Once the filter has replaced its
    // buffers they serve for comparison, not for further queries.
    const cl_mem firstInput = filter.input();
    const cl_mem firstOutput = filter.output();
    // ASSERT, not EXPECT: with a null handle the queries below would throw and hide the real
    // cause.
    ASSERT_NE(firstInput, nullptr);
    ASSERT_NE(firstOutput, nullptr);
    // Three bytes a pixel in and one out: 921600 and 307200 bytes.
    EXPECT_EQ(bufferSize(firstInput), 640u * 480 * 3);
    EXPECT_EQ(bufferSize(firstOutput), 640u * 480);
    // The flags are compared whole, not bit by bit, so an added host pointer flag fails the test
    // as well.
    EXPECT_EQ(bufferFlags(firstInput), cl_mem_flags(CL_MEM_READ_ONLY));
    EXPECT_EQ(bufferFlags(firstOutput), cl_mem_flags(CL_MEM_WRITE_ONLY));
    EXPECT_EQ(bufferHostPointer(firstInput), nullptr);
    EXPECT_EQ(bufferHostPointer(firstOutput), nullptr);
    EXPECT_EQ(filter.storedWidth(), 640u);
    EXPECT_EQ(filter.storedHeight(), 480u);

    // Same size again: the same buffers.
    frame = randomFrame(640, 480, 2);
    // New pixels in the old buffers: the comparison also shows that the input was written again
    // and the kernel run again.
    EXPECT_EQ(differingBytes(filter.convert(frame), referenceGrey(frame)), 0);
    EXPECT_EQ(filter.input(), firstInput);
    EXPECT_EQ(filter.output(), firstOutput);

    // More pixels: both replaced.
    frame = randomFrame(800, 600, 3);
    EXPECT_EQ(differingBytes(filter.convert(frame), referenceGrey(frame)), 0);
    const cl_mem grownInput = filter.input();
    EXPECT_NE(grownInput, firstInput);
    EXPECT_NE(filter.output(), firstOutput);
    // 480000 pixels against the 307200 before: 1440000 bytes in, 480000 out.
    EXPECT_EQ(bufferSize(grownInput), 800u * 600 * 3);
    EXPECT_EQ(bufferSize(filter.output()), 800u * 600);
    EXPECT_EQ(filter.storedWidth(), 800u);
    EXPECT_EQ(filter.storedHeight(), 600u);

    // Same pixel count turned round, fewer pixels, and a frame wider than the stored width:
    // the buffers and stored size stay, every frame is still converted in full.
    const cl_mem grownOutput = filter.output();
    // What counts is the product, not the width: 600 x 800, 1 x 480000 and 480000 x 1 have exactly
    // the stored 480000 pixels, and 1000 x 100 is wider than 800 but has just 100000.
    for (const cv::Size size : {cv::Size(600, 800), cv::Size(320, 240), cv::Size(1000, 100),
                                cv::Size(1, 480000), cv::Size(480000, 1)}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        frame = randomFrame(size.width, size.height, size.area());
        EXPECT_EQ(differingBytes(filter.convert(frame), referenceGrey(frame)), 0);
        EXPECT_EQ(filter.input(), grownInput);
        EXPECT_EQ(filter.output(), grownOutput);
        // The stored size tells what the buffers were made for, not the last frame; were it
        // lowered to 320 x 240, the next larger frame would bring a needless replacement.
        EXPECT_EQ(filter.storedWidth(), 800u);
        EXPECT_EQ(filter.storedHeight(), 600u);
    }
}

struct ShapeChangeCase
{
    const char* name;
    bool plain; // the plain kernel above, else the project's
    cv::Size first;
    cv::Size second; // no more pixels than first: the buffers stay
};

class LaunchFollowsTheFrame : public testing::TestWithParam<ShapeChangeCase>
{
};

// Every byte of the second frame comes from this launch: none is left from the first frame.
TEST_P(LaunchFollowsTheFrame, EveryByteOfASmallerFrameOfAnotherShapeIsFresh)
{
    const ShapeChangeCase& c = GetParam();
    FilterProbe filter = c.plain ? FilterProbe(plainGreyKernel) : FilterProbe();
    // The result is dropped. This call sizes the buffers and leaves the first frame's grey in the
    // output, where a launch that covers too little of the second frame would let it show.
    filter.convert(randomFrame(c.first.width, c.first.height, 1));
    const cv::Mat frame = randomFrame(c.second.width, c.second.height, 2);
    EXPECT_EQ(differingBytes(filter.convert(frame), referenceGrey(frame)), 0);
    // An unchanged width confirms that the second frame really ran on the first one's buffers;
    // with new buffers the case would prove nothing.
    EXPECT_EQ(filter.storedWidth(), std::uint32_t(c.first.width));
}

// 64 x 48 and 48 x 64 both have 3072 pixels, but a launch by columns and rows that kept the first
// shape would miss the last 16 rows of the second. 1280 x 720 is wider than 1024 and still
// smaller, 921600 pixels against 1048576.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LaunchFollowsTheFrame,
    testing::Values(ShapeChangeCase{"PlainTaller", true, {64, 48}, {48, 64}},
                    ShapeChangeCase{"PlainWider", true, {1024, 1024}, {1280, 720}},
                    ShapeChangeCase{"PlainSmaller", true, {640, 480}, {17, 13}},
                    ShapeChangeCase{"OursTaller", false, {64, 48}, {48, 64}},
                    ShapeChangeCase{"OursWider", false, {1024, 1024}, {1280, 720}}),
    [](const testing::TestParamInfo<ShapeChangeCase>& info) { return info.param.name; });

TEST(FilterBuffers, SmallerFrameWritesNoByteBeyondItsOwnOutput)
{
    FilterProbe filter;
    const cv::Mat large = randomFrame(64, 64, 4);
    // Leaves an output buffer of 4096 bytes, far more than the 500 that the next frame needs.
    filter.convert(large);

    const cv::Mat frame = randomFrame(50, 10, 5);
    const std::size_t bytesOut = 50 * 10;
    // As large as the device buffer, so that reading back all of it instead of the frame's part
    // stays within this vector and shows as overwritten marks.
    std::vector<std::uint8_t> output(64 * 64, 0xA5);
    filter.apply(frame.data, output.data(), 50, 10);
    const cv::Mat grey(10, 50, CV_8UC1, output.data());
    EXPECT_EQ(differingBytes(grey, referenceGrey(frame)), 0);
    // Bytes 500 to 4095 must still hold the mark. ASSERT stops at the first that does not, instead
    // of reporting up to 3596 of them.
    for (std::size_t i = bytesOut; i < output.size(); ++i)
        ASSERT_EQ(output[i], 0xA5) << "byte " << i;
}

TEST(FilterBuffers, AllocateKeepsBuffersForTheSamePixelCountOrFewer)
{
    FilterProbe filter;
    filter.allocateBuffers(640, 480);
    const cl_mem input = filter.input();
    // Turned round, the count is again 307200, which is not more than stored; the call after it
    // asks for 76800.
    filter.allocateBuffers(480, 640);
    filter.allocateBuffers(320, 240);
    EXPECT_EQ(filter.input(), input);
    EXPECT_EQ(filter.storedWidth(), 640u);
    EXPECT_EQ(filter.storedHeight(), 480u);
}

class EmptyFirstFrame : public testing::TestWithParam<cv::Size>
{
};

TEST_P(EmptyFirstFrame, ReportsTheWriteIntoTheMissingBuffer)
{
    const cv::Size size = GetParam();
    std::uint8_t pixel[3] = {};
    FilterProbe filter;
    EXPECT_EXIT(filter.apply(pixel, pixel, std::uint32_t(size.width), std::uint32_t(size.height)),
                testing::ExitedWithCode(1),
                testing::EndsWith("\n" +
                                  failedCallReport("src/ImageFilter.hpp",
                                                   "deviceInterface.getQueue().enqueueWriteBuffer("
                                                   "inputBuffer, 1, 0, bytesIn, input)",
                                                   CL_INVALID_MEM_OBJECT) +
                                  "\n"));
}

// Either side being zero makes the count zero, which asks for no more than the nothing stored so
// far, so no buffer is made.
INSTANTIATE_TEST_SUITE_P(Sizes, EmptyFirstFrame,
                         testing::Values(cv::Size(0, 480), cv::Size(640, 0), cv::Size(0, 0)));

struct Oversized
{
    std::uint32_t width;
    std::uint32_t height;
    // The end of what the run writes to standard error, line feed included.
    const char* message;
};

class OversizedFrame : public testing::TestWithParam<Oversized>
{
};

TEST_P(OversizedFrame, IsRefusedBeforeAnyOpenCLCall)
{
    const Oversized c = GetParam();
    FilterProbe filter;
    // Null pointers: any transfer or allocation attempt would fail with a report instead.
    EXPECT_EXIT(filter.apply(nullptr, nullptr, c.width, c.height), testing::ExitedWithCode(1),
                testing::EndsWith(c.message));
}

// 1431655765 x 3 is exactly 4294967295: the largest frame whose counts fit is not refused, so
// the run reaches the device (which then fails the first call that the null frame reaches).
TEST(OversizedFrame, FrameAtTheLimitReachesTheDevice)
{
    FilterProbe filter;
    // Just the start of the report is checked, since the call that fails first depends on the
    // device and its memory.
    EXPECT_EXIT(filter.apply(nullptr, nullptr, 1431655765u, 1), testing::ExitedWithCode(1),
                testing::AllOf(testing::HasSubstr("\nFAILED CALL (at 'src/ImageFilter.hpp'"),
                               testing::Not(testing::HasSubstr("too large"))));
}

// In 32 bits the counts would wrap to harmless ones: 65536 x 65536 to 0, and 1431655766 x 3 to 2.
// In the second case the output alone would fit. In the last, the input count is beyond even 64
// bits, yet the message must give it exactly.
INSTANTIATE_TEST_SUITE_P(
    Sizes, OversizedFrame,
    testing::Values(
        Oversized{65536, 65536,
                  "\nFrame of 65536 x 65536 pixels is too large: 12884901888 input bytes and "
                  "4294967296 output bytes, at most 4294967295 each.\n"},
        Oversized{1431655766, 1,
                  "\nFrame of 1431655766 x 1 pixels is too large: 4294967298 input bytes and "
                  "1431655766 output bytes, at most 4294967295 each.\n"},
        Oversized{4294967295u, 4294967295u,
                  "\nFrame of 4294967295 x 4294967295 pixels is too large: "
                  "55340232195358851075 input bytes and 18446744065119617025 output bytes, at "
                  "most 4294967295 each.\n"}));

} // namespace
