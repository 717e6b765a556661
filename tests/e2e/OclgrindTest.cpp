// The whole program on a second OpenCL implementation: Oclgrind, a device simulator that reports
// a GPU, builds the kernel with a compiler of its own and checks every access the kernel makes
// (it prints what it finds, so a complaint is a foreign line on standard error). And PoCL with
// two devices on one platform. The test layer reports which platforms the program saw, in which
// order, and which device got the context, the build and the queue.
#include "ImplementationRun.hpp"
#include "Layer.hpp"
#include "Vendors.hpp"

#include "OpenCL.hpp"

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

namespace {

const std::string gpu = "Found: GPU/ACCELERATOR device.";
const std::string cpu = "Found: CPU device.";
const std::string oclgrind = "Oclgrind.1";
const std::string everything = "program#1 mem#2 mem#1 kernel#1 queue#1 context#1";

// options on the implementations that vendors names, with the simulator's checks for whole
// runs and the layer's report in dir.
ChildOptions checkedRunOptions(ChildOptions options, const VendorsFolder& vendors,
                               const GreycamDir& dir)
{
    vendors.addTo(options);
    addOclgrindRunChecks(options);
    addLayer(options, {}, dir / "layer.log");
    return options;
}

TEST(Oclgrind, AloneIsTheGpuAndConvertsExactlyWithoutComplaint)
{
    GreycamDir dir(true, false);
    const VendorsFolder vendors({"oclgrind"});
    ChildOptions options = checkedRunOptions(greycamOptions(dir.path()), vendors, dir);
    expectKeyEndOnDevice(runToKeyShowingExactGrey(options, dir), dir, gpu, "Oclgrind", oclgrind);
}

struct OrderCase
{
    const char* name;
    std::vector<std::string> implementations; // in the order the loader lists them
    std::string platforms;                    // as the program got them
};

class PlatformOrder : public testing::TestWithParam<OrderCase>
{
};

// Whichever comes first, the simulator's GPU gets the context and the queue: a CPU-only first
// platform is passed over for the GPU search.
TEST_P(PlatformOrder, TheGpuPlatformIsChosen)
{
    const OrderCase& c = GetParam();
    GreycamDir dir(true, false); // no preview: the run ends with status 3 once the filter is built
    const VendorsFolder vendors(c.implementations);
    const ChildOptions options = checkedRunOptions(headlessOptions(dir.path()), vendors, dir);
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 3) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{gpu, "No camera detected"})) << outcome.standardError;
    const auto layer = readReport(dir / "layer.log");
    EXPECT_EQ(layer.at("platforms"), c.platforms);
    EXPECT_EQ(layer.at("context devices"), oclgrind);
    EXPECT_EQ(layer.at("queue devices"), oclgrind);
}

INSTANTIATE_TEST_SUITE_P(Oclgrind, PlatformOrder,
                         testing::Values(OrderCase{"CpuPlatformFirst",
                                                   {"pocl", "oclgrind"},
                                                   "Portable_Computing_Language Oclgrind"},
                                         OrderCase{"GpuPlatformFirst",
                                                   {"oclgrind", "pocl"},
                                                   "Oclgrind Portable_Computing_Language"}),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             return info.param.name;
                         });

// The simulator's own compiler rejects the kernel: its log, then the report. (Without the API
// check, which reports every failed call, this one included.)
TEST(Oclgrind, KernelThatDoesNotCompileShowsTheSimulatorsBuildLog)
{
    GreycamDir dir;
    dir.writeKernel("__kernel void grey(__global uchar* out) { out[0] = undefinedThing; }\n");
    ChildOptions options = headlessOptions(dir.path());
    const VendorsFolder vendors({"oclgrind"});
    vendors.addTo(options);
    expectBuildLogThenReport(runGreycam(options), gpu, {"undeclared identifier 'undefinedThing'"});
}

// A camera on the simulator whose frames grow, shrink and change shape: one pixel, one row, one
// column, odd sizes, fewer pixels in a wider or a taller frame. Every kernel run stays inside
// both buffers (the simulator would print each access outside them), and every grey is exact.
TEST(Oclgrind, CameraFramesOfEveryShapeStayInsideTheBuffers)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "the probe is preloaded into the Linux build";
    GreycamDir dir(true, false);
    const VendorsFolder vendors({"oclgrind"});
    ChildOptions options = checkedRunOptions(greycamOptions(dir.path()), vendors, dir);
    const std::vector<std::string> frames = {"16x16", "1x1",   "31x1", "1x17",  "15x13", "16x16",
                                             "64x1",  "1x64",  "8x32", "33x33", "7x5",   "40x40",
                                             "39x41", "41x39", "1x1",  "99x3"};
    std::string camera = "16x16"; // the first frame gives the size only
    std::string converted;
    for (const std::string& frame : frames) {
        camera += "," + frame;
        converted += (converted.empty() ? "" : ", ") + frame + " exact";
    }
    addProbe(options, {camera}, dir / "probe.log");
    const Outcome outcome = runGreycam(options, std::chrono::seconds(120));
    EXPECT_EQ(outcome.status, 3) << outcome.standardError; // the camera stops delivering
    EXPECT_EQ(outcome.lines, (Lines{gpu})) << outcome.standardError;
    EXPECT_EQ(readReport(dir / "probe.log").at("converted"), converted);
    // Buffers for 16x16, then 33x33, then 40x40 pixels: each pair replaced input first, and the
    // last pair released at exit in reverse order of declaration.
    expectReleasedOnceInOrder(dir / "layer.log",
                              "program#1 mem#1 mem#2 mem#3 mem#4 mem#6 mem#5 kernel#1 queue#1 "
                              "context#1");
}

// Two real devices on one platform: the program builds for both, puts the queue on the first
// and converts there.
TEST(TwoDevices, BothInTheContextAndTheBuildTheQueueOnTheFirst)
{
    GreycamDir dir(true, false);
    ChildOptions options = greycamOptions(dir.path());
    const VendorsFolder vendors({"pocl"});
    vendors.addTo(options);
    options.setEnv.push_back({"POCL_DEVICES", "pthread basic"});
    addLayer(options, {}, dir / "layer.log");
    const Outcome outcome = runToKeyShowingExactGrey(options, dir);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{cpu, "No camera detected"})) << outcome.standardError;
    const auto layer = readReport(dir / "layer.log");
    const std::string both = "Portable_Computing_Language.1 Portable_Computing_Language.2";
    EXPECT_EQ(layer.at("context devices"), both);
    EXPECT_EQ(layer.at("built for"), both);
    EXPECT_EQ(layer.at("queue devices"), "Portable_Computing_Language.1");
    expectReleasedOnceInOrder(dir / "layer.log", everything);
}

} // namespace
