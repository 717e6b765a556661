#pragma once
// Runs the kernel once per frame: input to the device, one work-item per pixel, result back.
#include "CallCheck.hpp"
#include "DeviceInterface.hpp"
#include "ProgramInterface.hpp"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

class ImageFilter : public ProgramInterface
{
public:
    ImageFilter(const DeviceInterface& deviceInterface, const std::string& source,
                const std::string& kernelName, std::int32_t bytesPerPixelIn,
                std::int32_t bytesPerPixelOut, bool sourceIsFile)
        : ProgramInterface(deviceInterface, source, kernelName, sourceIsFile),
          bytesPerPixelIn(bytesPerPixelIn),
          bytesPerPixelOut(bytesPerPixelOut)
    {
    }

    ~ImageFilter() override = default;

    // How a failed launch's report names the call: the work-group size as greycam gives it,
    // none (the kernel checker, which gives one, names it in place of the last cl::NullRange).
    // clang-format off
    static constexpr const char* launchCallText = "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , cl::NDRange(width, height) , cl::NullRange )";
    // clang-format on

    // The bytes of a frame of width x height at bytesPerPixel, in 32 bits: a frame that passed
    // oversizedFrameLine's test has them exact.
    static std::uint32_t bytesOf(std::uint32_t frameWidth, std::uint32_t frameHeight,
                                 std::int32_t bytesPerPixel)
    {
        return frameWidth * frameHeight * std::uint32_t(bytesPerPixel);
    }

    // The line that refuses a frame whose byte counts would wrap 32 bits; empty for one that fits.
    static std::string oversizedFrameLine(std::uint32_t frameWidth, std::uint32_t frameHeight,
                                          std::int32_t bytesPerPixelIn,
                                          std::int32_t bytesPerPixelOut)
    {
        const std::uint64_t pixels = std::uint64_t(frameWidth) * frameHeight;
        const std::uint64_t limit = UINT32_MAX;
        const auto fits = [&](std::int32_t bytesPerPixel) {
            return bytesPerPixel <= 0 || pixels <= limit / std::uint64_t(bytesPerPixel);
        };
        if (fits(bytesPerPixelIn) && fits(bytesPerPixelOut))
            return "";
        return "Frame of " + std::to_string(frameWidth) + " x " + std::to_string(frameHeight) +
               " pixels is too large: " + decimalProduct(pixels, bytesPerPixelIn) +
               " input bytes and " + decimalProduct(pixels, bytesPerPixelOut) +
               " output bytes, at most " + std::to_string(limit) + " each.";
    }

    // Converts one frame: reads bytesIn bytes at input, writes bytesOut bytes to output, and
    // returns when the device is done with both. Any failure ends the process.
    void apply(const void* input, void* output, std::uint32_t frameWidth, std::uint32_t frameHeight)
    {
        applyInWorkGroups(input, output, frameWidth, frameHeight, cl::NullRange);
    }

protected:
    // As apply, with the work-group size given (cl::NullRange leaves it to the device, as
    // greycam does); a kernel checker runs the sizes that real devices pick.
    void applyInWorkGroups(const void* input, void* output, std::uint32_t frameWidth,
                           std::uint32_t frameHeight, const cl::NDRange& workGroup)
    {
        refuseOversizedFrame(frameWidth, frameHeight);
        const std::uint32_t bytesIn = bytesOf(frameWidth, frameHeight, bytesPerPixelIn);
        const std::uint32_t bytesOut = bytesOf(frameWidth, frameHeight, bytesPerPixelOut);
        allocateBuffers(frameWidth, frameHeight);

        setArg(0, inputBuffer);
        setArg(1, outputBuffer);
        setArg(2, frameWidth);
        setArg(3, frameHeight);
        // A failed call's report quotes its text as written here: the formatter leaves it so.
        // clang-format off
        CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(inputBuffer, 1, 0, bytesIn, input));
        // One work-item per pixel of this frame, whatever the buffers hold: a kernel that takes
        // its pixel from the ids alone then writes every byte shown and never leaves the buffers.
        CHECK_CALL_AS(deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(frameWidth, frameHeight), workGroup), launchCallText);
        CHECK_CALL(deviceInterface.getQueue().finish());
        CHECK_CALL(deviceInterface.getQueue().enqueueReadBuffer(outputBuffer, 1, 0, bytesOut, output));
        // clang-format on
    }

    // Grows the buffers only for a frame with more pixels than they hold.
    void allocateBuffers(std::uint32_t frameWidth, std::uint32_t frameHeight)
    {
        if (frameWidth * frameHeight <= width * height)
            return;
        inputBuffer = cl::Buffer(deviceInterface.getContext(), CL_MEM_READ_ONLY,
                                 frameWidth * frameHeight * bytesPerPixelIn, nullptr, &errorCode);
        CHECK_CALL(errorCode);
        outputBuffer = cl::Buffer(deviceInterface.getContext(), CL_MEM_WRITE_ONLY,
                                  frameWidth * frameHeight * bytesPerPixelOut, nullptr, &errorCode);
        CHECK_CALL(errorCode);
        width = frameWidth;
        height = frameHeight;
    }

    // Byte counts are 32-bit: a frame whose counts would wrap is refused before any OpenCL call.
    void refuseOversizedFrame(std::uint32_t frameWidth, std::uint32_t frameHeight) const
    {
        const std::string refused =
            oversizedFrameLine(frameWidth, frameHeight, bytesPerPixelIn, bytesPerPixelOut);
        if (refused.empty())
            return;
        std::cerr << refused << std::endl;
        std::exit(1);
    }

    // pixels x bytesPerPixel in decimal, exact even beyond 64 bits.
    static std::string decimalProduct(std::uint64_t pixels, std::int32_t bytesPerPixel)
    {
        std::string digits = std::to_string(pixels);
        std::uint64_t carry = 0;
        for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
            carry += std::uint64_t(*digit - '0') * std::uint32_t(bytesPerPixel);
            *digit = char('0' + carry % 10);
            carry /= 10;
        }
        const std::string high = carry ? std::to_string(carry) : std::string();
        digits = high + digits;
        const auto first = digits.find_first_not_of('0');
        return first == std::string::npos ? "0" : digits.substr(first);
    }

    cl::Buffer inputBuffer;
    cl::Buffer outputBuffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t bytesPerPixelIn;
    std::int32_t bytesPerPixelOut;
};
