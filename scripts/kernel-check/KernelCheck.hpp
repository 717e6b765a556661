#pragma once
// A kernel run as greycam runs it, frame by frame, on Oclgrind with its checks: what each
// frame's conversion gave, and what the simulator found wrong on the way.
#include "ImageFilter.hpp"
#include "OclgrindDiagnostics.hpp"
#include "StandardErrorCapture.hpp"

#include <opencv2/core.hpp>

#include <cstdlib>
#include <vector>

// Oclgrind reads its switches when a context is created: every check it has (API use,
// uninitialised values, data races, uniform writes included), or only the memory check, which
// is always on.
inline void setOclgrindChecks(bool everyCheck)
{
    for (const char* check : {"OCLGRIND_CHECK_API", "OCLGRIND_UNINITIALIZED",
                              "OCLGRIND_DATA_RACES", "OCLGRIND_UNIFORM_WRITES"}) {
        if (everyCheck)
            ::setenv(check, "1", 1);
        else
            ::unsetenv(check);
    }
}

struct FrameCheck
{
    cv::Mat output; // the converted frame
    std::vector<OclgrindProblem> problems;
};

// Converts one 8-bit BGR frame into an image of its own size, as the frame loop does.
inline FrameCheck checkFrame(ImageFilter& filter, const cv::Mat& frame)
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
