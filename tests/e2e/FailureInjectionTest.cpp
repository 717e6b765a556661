// Every check site fails once, in turn, through the test layer: one exact report line with the
// site's file, line and call text and the injected status, and exit status 1.
#include "Greycam.hpp"
#include "Layer.hpp"

#include "OpenCL.hpp"

#include <gtest/gtest.h>

#include <chrono>

using Lines = std::vector<std::string>;

namespace {

// Source paths and call texts below go to failedCallReport, which builds the report line a row of
// the table expects. The test body starts greycam with the row's fault and compares its whole
// output with that row, so a changed path or checked expression in the program has to be changed
// here as well.
const std::string device = "src/DeviceInterface.hpp";
const std::string program = "src/ProgramInterface.hpp";
const std::string filter = "src/ImageFilter.hpp";
const std::string write =
    "deviceInterface.getQueue().enqueueWriteBuffer(inputBuffer, 1, 0, bytesIn, input)";
// The blanks before the commas and the closing parenthesis belong to the expected text; tidying
// them breaks the exact comparison.
const std::string run = "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , "
                        "cl::NDRange(width, height) , cl::NullRange )";
const std::string wait = "deviceInterface.getQueue().finish()";
const std::string read =
    "deviceInterface.getQueue().enqueueReadBuffer(outputBuffer, 1, 0, bytesOut, output)";
// The same text serves whichever kernel argument fails, so the two rows that use it differ only in
// call number and status.
const std::string setArg = "kernel.setArg(num, argument)";

// Rows are filled by position, so a new or moved field shifts the values of every row.
struct FaultCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // OpenCL function, which of its calls fails, and the status given: "clFinish:2:5" makes the
    // second clFinish return 5.
    std::string fault;
    bool inFrameLoop; // needs the windows, so the display
    Lines expected;
};

class CheckSite : public testing::TestWithParam<FaultCase>
{
};

TEST_P(CheckSite, FailsWithOneExactReportAndStatusOne)
{
    const FaultCase& c = GetParam();
    GreycamDir dir;
    // Rows outside the frame loop fail before any window is needed, so they run headless.
    ChildOptions options = c.inFrameLoop ? greycamOptions(dir.path()) : headlessOptions(dir.path());
    addLayer(options, {c.fault, ""}, dir / "layer.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 1) << outcome.standardError;
    // The whole list is compared, so a missing, extra or reordered line fails as well as a wrong
    // report.
    EXPECT_EQ(outcome.lines, c.expected) << outcome.standardError;
}

// Expected in full only when the device search succeeds, and only if it ends on a CPU.
const std::string found = "Found: CPU device.";
const std::string noCamera = "No camera detected";

// Call numbers select the site. getDevices asks for a count and then the list, so on a lone
// platform without a GPU call 1 is the GPU count, 2 the CPU count and 3 the CPU list. Four
// arguments are set per frame, so clSetKernelArg call 8 is the fourth of frame two. Where several
// sites share the text "errorCode", a last number tells them apart: 1 for the input buffer, 2 for
// the output buffer. Of the two build statuses only -11, CL_BUILD_PROGRAM_FAILURE, brings the
// build log heading.
INSTANTIATE_TEST_SUITE_P(
    Sites, CheckSite,
    testing::Values(
        // During the device search the report follows "Found: " on its line.
        FaultCase{"PlatformQuery",
                  "clGetPlatformIDs:1:-5",
                  false,
                  {"Found: " + failedCallReport(device, "cl::Platform::get(&platforms)", -5)}},
        FaultCase{
            "DeviceCount",
            "clGetDeviceIDs:1:-5",
            false,
            {"Found: " + failedCallReport(device, "pit->getDevices(devType, &deviceVector)", -5)}},
        FaultCase{
            "DeviceList",
            "clGetDeviceIDs:3:-6",
            false,
            {"Found: " + failedCallReport(device, "pit->getDevices(devType, &deviceVector)", -6)}},
        FaultCase{"QueueCreation",
                  "clCreateCommandQueue:1:-6",
                  false,
                  {found, failedCallReport(device, "errorCode", -6)}},
        // The context's own status is not examined: the queue on a null context reports it.
        FaultCase{"ContextCreation",
                  "clCreateContext:1:-6",
                  false,
                  {found, failedCallReport(device, "errorCode", CL_INVALID_CONTEXT)}},
        FaultCase{"ProgramCreation",
                  "clCreateProgramWithSource:1:-6",
                  false,
                  {found, failedCallReport(program, "errorCode", -6, 2)}},
        FaultCase{
            "BuildFailure",
            "clBuildProgram:1:-11",
            false,
            {found, "OpenCL build error:", "", failedCallReport(program, "errorCode", -11, 2)}},
        FaultCase{"BuildOtherStatus",
                  "clBuildProgram:1:-5",
                  false,
                  {found, failedCallReport(program, "errorCode", -5, 2)}},
        FaultCase{"KernelCreation",
                  "clCreateKernel:1:-6",
                  false,
                  {found, failedCallReport(program, "errorCode", -6, 1)}},
        FaultCase{"FirstArgument",
                  "clSetKernelArg:1:-38",
                  true,
                  {found, noCamera, failedCallReport(program, setArg, -38)}},
        FaultCase{"FourthArgumentOfSecondFrame",
                  "clSetKernelArg:8:-51",
                  true,
                  {found, noCamera, failedCallReport(program, setArg, -51)}},
        FaultCase{"InputBuffer",
                  "clCreateBuffer:1:-4",
                  true,
                  {found, noCamera, failedCallReport(filter, "errorCode", -4, 1)}},
        FaultCase{"OutputBuffer",
                  "clCreateBuffer:2:-61",
                  true,
                  {found, noCamera, failedCallReport(filter, "errorCode", -61, 2)}},
        FaultCase{"Write",
                  "clEnqueueWriteBuffer:1:-5",
                  true,
                  {found, noCamera, failedCallReport(filter, write, -5)}},
        FaultCase{"KernelRun",
                  "clEnqueueNDRangeKernel:1:-54",
                  true,
                  {found, noCamera, failedCallReport(filter, run, -54)}},
        FaultCase{"Finish",
                  "clFinish:1:-36",
                  true,
                  {found, noCamera, failedCallReport(filter, wait, -36)}},
        FaultCase{"FinishPositiveStatus",
                  "clFinish:2:5",
                  true,
                  {found, noCamera, failedCallReport(filter, wait, 5)}},
        FaultCase{"ReadOfThirdFrame",
                  "clEnqueueReadBuffer:3:-14",
                  true,
                  {found, noCamera, failedCallReport(filter, read, -14)}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

} // namespace
