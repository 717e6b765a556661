// The whole program on Mesa's OpenCL, as many Linux desktops have it: two platforms, Clover
// (which finds no device without a GPU) and rusticl, which shows a CPU device (llvmpipe, built
// through clang, SPIR-V and Mesa's own compiler and runtime) only when RUSTICL_ENABLE names it.
// The test layer reports which platforms the program saw, in which order, and which device got
// the context, the build and the queue.
#include "ImplementationRun.hpp"
#include "Layer.hpp"
#include "Vendors.hpp"

#include "OpenCL.hpp"

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

namespace {

const std::string cpu = "Found: CPU device.";
const std::string rusticl = "rusticl.1";
const std::string pocl = "Portable_Computing_Language.1";

// greycam on the implementations named, in that order, with rusticl's device shown or not.
ChildOptions onImplementations(ChildOptions options, const VendorsFolder& vendors,
                               bool rusticlEnabled)
{
    vendors.addTo(options);
    enableRusticl(options, rusticlEnabled);
    return options;
}

TEST(Rusticl, AloneIsTheCpuAndConvertsExactly)
{
    GreycamDir dir(true, false);
    const VendorsFolder vendors({"rusticl"});
    ChildOptions options = onImplementations(greycamOptions(dir.path()), vendors, true);
    addLayer(options, {}, dir / "layer.log");
    expectKeyEndOnDevice(runToKeyShowingExactGrey(options, dir), dir, cpu, "rusticl", rusticl);
}

struct OrderCase
{
    const char* name;
    std::vector<std::string> implementations; // in the order the loader lists them
    bool rusticlEnabled;
    std::string platforms; // as the program got them
    std::string device;    // that gets the context, the build and the queue
};

class MesaPlatformOrder : public testing::TestWithParam<OrderCase>
{
};

// No GPU anywhere, so the CPU search decides: the first platform that has a CPU device wins,
// and platforms without any device are passed over.
TEST_P(MesaPlatformOrder, TheFirstPlatformWithACpuIsChosen)
{
    const OrderCase& c = GetParam();
    GreycamDir dir(true, false); // no preview: the run ends with status 3 once the filter is built
    const VendorsFolder vendors(c.implementations);
    ChildOptions options =
        onImplementations(headlessOptions(dir.path()), vendors, c.rusticlEnabled);
    addLayer(options, {}, dir / "layer.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 3) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{cpu, "No camera detected"})) << outcome.standardError;
    const auto layer = readReport(dir / "layer.log");
    EXPECT_EQ(layer.at("platforms"), c.platforms);
    EXPECT_EQ(layer.at("context devices"), c.device);
    EXPECT_EQ(layer.at("built for"), c.device);
    EXPECT_EQ(layer.at("queue devices"), c.device);
}

INSTANTIATE_TEST_SUITE_P(Mesa, MesaPlatformOrder,
                         testing::Values(OrderCase{"DevicelessMesaBeforePocl",
                                                   {"clover", "rusticl", "pocl"},
                                                   false,
                                                   "Clover rusticl Portable_Computing_Language",
                                                   pocl},
                                         OrderCase{"RusticlEnabledFirst",
                                                   {"rusticl", "clover", "pocl"},
                                                   true,
                                                   "rusticl Clover Portable_Computing_Language",
                                                   rusticl},
                                         OrderCase{"RusticlEnabledAfterPocl",
                                                   {"clover", "pocl", "rusticl"},
                                                   true,
                                                   "Clover Portable_Computing_Language rusticl",
                                                   pocl}),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                             return info.param.name;
                         });

// rusticl's front end (clang, before SPIR-V) rejects the kernel: its log, then the
// report.
TEST(Rusticl, KernelThatDoesNotCompileShowsItsBuildLog)
{
    GreycamDir dir;
    dir.writeKernel("__kernel void grey(__global uchar* out) { out[0] = undefinedThing; }\n");
    const VendorsFolder vendors({"rusticl"});
    const ChildOptions options = onImplementations(headlessOptions(dir.path()), vendors, true);
    // rusticl names the source "input.cl" and adds a line of its own after clang's.
    expectBuildLogThenReport(runGreycam(options), cpu,
                             {"input.cl:1:52: error: use of undeclared identifier 'undefinedThing'",
                              "Error executing LLVM compilation action."});
}

} // namespace
