#pragma once
// A kernel run as greycam runs it, frame by frame, on Oclgrind with its checks: what each
// frame's conversion gave, and what the simulator found wrong on the way.
#include "GreyKernel.hpp"
#include "ImageFilter.hpp"
#include "OclgrindDiagnostics.hpp"
#include "StandardErrorCapture.hpp"

#include <opencv2/core.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

// Oclgrind reads its switches when a context is created: every check it has (API use,
// uninitialised values, data races, uniform writes included), or only the memory check, which
// is always on.
inline void setOclgrindChecks(bool everyCheck)
{
    // Every message counted, never cut short.
    ::setenv("OCLGRIND_MAX_ERRORS", "2147483647", 1);
    for (const char* check : {"OCLGRIND_CHECK_API", "OCLGRIND_UNINITIALIZED", "OCLGRIND_DATA_RACES",
                              "OCLGRIND_UNIFORM_WRITES"}) {
        if (everyCheck)
            ::setenv(check, "1", 1);
        else
            ::unsetenv(check);
    }
}

// Drops every Oclgrind setting this process inherited (a message limit, a quick mode that runs
// only two work-groups, a log file...): the simulator then runs with its defaults and the
// settings this process makes itself.
inline void clearInheritedOclgrindSettings()
{
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "OCLGRIND_", 9) == 0)
            names.emplace_back(*entry, std::strcspn(*entry, "="));
    for (const std::string& name : names)
        ::unsetenv(name.c_str());
}

// The filter with what a checker needs beyond greycam's own use: buffers grown as an earlier
// stream of frames grew them, the output filled before a run, and a work-group size of its choice.
class CheckedFilter : public ImageFilter
{
public:
    CheckedFilter(const DeviceInterface& device, const std::string& kernelFile)
        : ImageFilter(device, kernelFile, greyKernel::name, greyKernel::bytesPerPixelIn,
                      greyKernel::bytesPerPixelOut, true)
    {
    }

    void growFor(const cv::Size& frame)
    {
        allocateBuffers(std::uint32_t(frame.width), std::uint32_t(frame.height));
    }

    // The frame's output set to markers (one byte per pixel), on the device.
    void fillOutput(const cv::Size& frame, const cv::Mat& markers)
    {
        growFor(frame);
        // A failed call's report quotes its text as written here: the formatter leaves it so.
        // clang-format off
        CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(outputBuffer, 1, 0, markers.total(), markers.data));
        // clang-format on
    }

    // The compiler's log of the build that made the kernel, on the device it runs on: its
    // warnings, when the build succeeded with some.
    std::string buildLog()
    {
        return kernel.getInfo<CL_KERNEL_PROGRAM>()
            .getBuildInfo<CL_PROGRAM_BUILD_LOG>(deviceInterface.getDevice(0))
            .c_str();
    }

    void apply(const cv::Mat& frame, cv::Mat& output, const cl::NDRange& workGroup)
    {
        applyInWorkGroups(frame.data, output.data, std::uint32_t(frame.cols),
                          std::uint32_t(frame.rows), workGroup);
    }
};

// A kernel that costs the simulator what greycam's own does (the same three loads, weighted sum
// and store per work-item): the measure a kernel's run time is judged by. A copy of its own,
// not src/greyImageFilters.cl, which is often the very file being checked.
inline const char* const referenceKernel =
    "__kernel void grey(__global const uchar* input, __global uchar* output,\n"
    "                   const uint width, const uint height)\n"
    "{\n"
    "    const uint pixel = get_global_id(1) * width + get_global_id(0);\n"
    "    output[pixel] = (uchar)((3735 * input[3 * pixel] + 19235 * input[3 * pixel + 1] +\n"
    "                             9798 * input[3 * pixel + 2] + 16384) >> 15);\n"
    "}\n";

// What a run of the reference kernel costs, in processor-seconds, on a frame of some pixels:
// a fixed part (the process, the context, the build) and a part per pixel. Until measured on
// this machine, the costs measured on one of 15 cores with every check on.
struct ReferenceCost
{
    double fixedSeconds = 0.1;
    double secondsPerPixel = 25e-6;

    double of(const cv::Size& frame) const { return fixedSeconds + secondsPerPixel * frame.area(); }

    // From the processor-seconds of a run of one pixel and of one of a larger frame.
    void measured(double onePixel, double larger, const cv::Size& largerFrame)
    {
        if (onePixel <= 0 || larger <= onePixel)
            return;
        fixedSeconds = onePixel;
        secondsPerPixel = (larger - onePixel) / double(largerFrame.area() - 1);
    }
};
