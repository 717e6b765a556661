// Device choice on platforms and devices this machine does not have, presented by the test
// layer in front of the real device.
#include "Greycam.hpp"
#include "Layer.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

struct TopologyCase
{
    const char* name;
    std::string topology; // platforms split by ';', their devices by ','
    std::string found;
    std::string contextDevices; // platform.device, in the order the context got them
    std::string queueDevice;
    std::string fault = ""; // GREYCAM_LAYER_FAIL
};

class Topology : public testing::TestWithParam<TopologyCase>
{
};

TEST_P(Topology, ChoosesTheDevicesAndPutsTheQueueOnTheFirst)
{
    const TopologyCase& c = GetParam();
    GreycamDir dir(true, false); // no preview: the run ends with status 3 once the filter is built
    ChildOptions options = headlessOptions(dir.path());
    addLayer(options, {c.fault, c.topology}, dir / "layer.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 3) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{c.found, "No camera detected"})) << outcome.standardError;
    const auto log = readReport(dir / "layer.log");
    EXPECT_EQ(log.at("context devices"), c.contextDevices);
    EXPECT_EQ(log.at("queue devices"), c.queueDevice);
    // One build, with no options: no default of the bindings (a -cl-std) reaches the driver.
    EXPECT_EQ(log.at("build options"), "\"\"");
}

const std::string gpu = "Found: GPU/ACCELERATOR device.";
const std::string cpu = "Found: CPU device.";

INSTANTIATE_TEST_SUITE_P(
    Platforms, Topology,
    testing::Values(TopologyCase{"CpuPlatformThenGpuPlatform", "cpu;gpu", gpu, "2.1", "2.1"},
                    TopologyCase{"CpuOnly", "cpu", cpu, "1.1", "1.1"},
                    TopologyCase{"CpusOfTheFirstPlatformWithAny", "empty;cpu,cpu;cpu", cpu,
                                 "2.1 2.2", "2.1"},
                    TopologyCase{"TwoGpus", "gpu,gpu", gpu, "1.1 1.2", "1.1"},
                    TopologyCase{"GpuAndAccelerator", "gpu,accelerator", gpu, "1.1 1.2", "1.1"},
                    TopologyCase{"AcceleratorFirst", "accelerator,cpu,gpu", gpu, "1.1 1.3", "1.1"},
                    TopologyCase{"GpuOnEachOfTwoPlatforms", "gpu;gpu", gpu, "1.1", "1.1"},
                    TopologyCase{"GpuBesideCpu", "cpu,gpu", gpu, "1.2", "1.2"},
                    // A platform whose device list answers "none found" after its count said one
                    // (the bindings pass that answer on; a count of none they turn into success)
                    // is passed over.
                    TopologyCase{"FirstPlatformListAnswersNotFound", "gpu;gpu", gpu, "2.1", "2.1",
                                 "clGetDeviceIDs:2:-1"}),
    [](const testing::TestParamInfo<TopologyCase>& info) { return info.param.name; });

class NoDevice : public testing::TestWithParam<std::string>
{
};

// Nothing to compute on: a clear message and status 1, before any context or queue exists.
TEST_P(NoDevice, EndsWithStatusOneAndAClearMessage)
{
    GreycamDir dir;
    ChildOptions options = headlessOptions(dir.path());
    addLayer(options, {"", GetParam()}, dir / "layer.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 1) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: NO device.",
                                    "No OpenCL GPU, accelerator or CPU device is available."}));
    const auto log = readReport(dir / "layer.log");
    EXPECT_EQ(log.at("created"), "");
}

INSTANTIATE_TEST_SUITE_P(Platforms, NoDevice, testing::Values("empty", "empty;empty", "none"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             bool wordStart = true;
                             for (const char c : info.param) {
                                 if (c == ';')
                                     name += "Then";
                                 else
                                     name += wordStart ? char(std::toupper(c)) : c;
                                 wordStart = c == ';';
                             }
                             return name;
                         });

TEST(Topology, BuildLogIsThatOfTheFirstDevice)
{
    GreycamDir dir;
    dir.writeKernel("__kernel void grey(__global uchar* out) { out[0] = missing; }\n");
    ChildOptions options = headlessOptions(dir.path());
    addLayer(options, {"", "gpu,gpu"}, dir / "layer.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 1);
    ASSERT_GE(outcome.lines.size(), 2u) << outcome.standardError;
    EXPECT_EQ(outcome.lines[1], "OpenCL build error:");
    // The size, then the text: both asked of the first device only.
    EXPECT_EQ(readReport(dir / "layer.log").at("build log devices"), "1.1 1.1");
}

TEST(Topology, TwoGpusRunTheFrameLoopToAKeyPress)
{
    GreycamDir dir;
    ChildOptions options = greycamOptions(dir.path());
    addLayer(options, {"", "gpu,gpu"}, dir / "layer.log");
    const Outcome outcome = runUntilKey(options);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: GPU/ACCELERATOR device.", "No camera detected"}));
}

} // namespace
