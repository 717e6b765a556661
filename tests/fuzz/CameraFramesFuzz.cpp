// Frames as a camera driver may hand them (any depth, channel count, size and row step, empty,
// not continuous, of more than two dimensions) through what takes a frame to the filter: the
// check the frame loop makes, the conversion to 8-bit BGR, and the byte counts the filter
// uploads. Converted, or refused, and never a byte read outside the frame.
#include "FrameFormat.hpp"
#include "ImageFilter.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// A frame from the input: its shape first, then its bytes (zeros past the input's end).
cv::Mat frameFrom(FuzzedDataProvider& in)
{
    const int depths[] = {CV_8U, CV_8S, CV_16U, CV_16S, CV_32S, CV_32F, CV_64F, CV_16F};
    const int depth = depths[in.ConsumeIntegralInRange(0, 7)];
    const int channels = in.ConsumeBool() ? in.ConsumeIntegralInRange(1, 5)
                                          : in.ConsumeIntegralInRange(1, CV_CN_MAX);
    const int rows = in.ConsumeIntegralInRange(0, 40);
    const int cols = in.ConsumeIntegralInRange(0, 40);
    // Rows of a wider picture: a row step past the frame's own row, and columns from an offset.
    const int left = in.ConsumeIntegralInRange(0, 3);
    const int right = in.ConsumeIntegralInRange(0, 3);
    const bool threeDimensions = in.ConsumeIntegralInRange(0, 15) == 0;
    const int type = CV_MAKETYPE(depth, channels);
    cv::Mat whole;
    if (threeDimensions) {
        const int sizes[] = {rows, cols, in.ConsumeIntegralInRange(0, 4)};
        whole.create(3, sizes, type);
    } else {
        whole.create(rows, cols + left + right, type);
    }
    if (whole.total() * whole.elemSize() > 0) {
        const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
        std::memset(whole.data, 0, whole.total() * whole.elemSize());
        if (!bytes.empty())
            std::memcpy(whole.data, bytes.data(),
                        std::min(bytes.size(), whole.total() * whole.elemSize()));
    }
    if (threeDimensions)
        return whole;
    return whole(cv::Rect(left, 0, cols, rows));
}

// What ImageFilter's host side does with a frame of width x height: refuse it, or count its
// bytes, in 32 bits, exactly.
void checkByteCounts(std::uint32_t width, std::uint32_t height, std::int32_t in, std::int32_t out)
{
    const std::string refused = ImageFilter::oversizedFrameLine(width, height, in, out);
    const unsigned __int128 pixels = (unsigned __int128)width * height;
    const bool fits = pixels * std::uint32_t(std::max(in, 0)) <= UINT32_MAX &&
                      pixels * std::uint32_t(std::max(out, 0)) <= UINT32_MAX;
    assert(refused.empty() == fits);
    if (fits)
        assert(ImageFilter::bytesOf(width, height, in) == pixels * std::uint32_t(std::max(in, 0)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    checkByteCounts(in.ConsumeIntegral<std::uint32_t>(), in.ConsumeIntegral<std::uint32_t>(),
                    in.ConsumeIntegralInRange(0, 16), in.ConsumeIntegralInRange(0, 16));
    cv::Mat frame = frameFrom(in);
    const cv::Size shape(frame.cols, frame.rows);
    if (!convertibleFrame(frame))
        return 0; // the frame loop ends with status 3, as for a camera that stops
    toContinuousBgr8(frame);
    assert(frame.type() == CV_8UC3 && frame.isContinuous() && frame.size() == shape);
    // The bytes the filter uploads for it, each read: all inside the frame.
    const std::uint32_t width = std::uint32_t(frame.cols), height = std::uint32_t(frame.rows);
    assert(ImageFilter::oversizedFrameLine(width, height, 3, 1).empty());
    const std::uint32_t bytes = ImageFilter::bytesOf(width, height, 3);
    assert(bytes == frame.total() * frame.elemSize());
    unsigned sum = 0;
    for (std::uint32_t i = 0; i < bytes; ++i)
        sum += frame.data[i];
    (void)sum;
    return 0;
}
