// Every OpenCL object greycam created is released by the time the process ends, however it
// ends, in the order the objects were built up (buffers, kernel, then queue and context),
// and none is released twice.
#include "Greycam.hpp"
#include "Layer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct ReleaseCase
{
    const char* name;
    std::string fault;
    std::string kernelSource; // empty: the real kernel; "-": no kernel file
    bool untilKey;
    int status;
    std::string finalReleases;
};

class ReleaseAtExit : public testing::TestWithParam<ReleaseCase>
{
};

TEST_P(ReleaseAtExit, ReleasesEverythingOnceInOrder)
{
    const ReleaseCase& c = GetParam();
    GreycamDir dir(c.kernelSource != "-", true);
    if (!c.kernelSource.empty() && c.kernelSource != "-")
        dir.writeKernel(c.kernelSource);
    ChildOptions options = greycamOptions(dir.path());
    addLayer(options, {c.fault, ""}, dir / "layer.log");
    const Outcome outcome = c.untilKey ? runUntilKey(options) : runGreycam(options);
    EXPECT_EQ(outcome.status, c.status) << outcome.standardError;
    expectReleasedOnceInOrder(dir / "layer.log", c.finalReleases);
}

const std::string everything = "program#1 mem#2 mem#1 kernel#1 queue#1 context#1";

INSTANTIATE_TEST_SUITE_P(
    Ends, ReleaseAtExit,
    testing::Values(ReleaseCase{"KeyPress", "", "", true, 0, everything},
                    ReleaseCase{"FailedCallInApply", "clFinish:2:-5", "", false, 1, everything},
                    ReleaseCase{"FailedOutputBuffer", "clCreateBuffer:2:-4", "", false, 1,
                                "program#1 mem#1 kernel#1 queue#1 context#1"},
                    ReleaseCase{"FailedBuild", "", "__kernel void grey() { nonsense }\n", false, 1,
                                "program#1 queue#1 context#1"},
                    ReleaseCase{"FailedKernelCreation", "clCreateKernel:1:-6", "", false, 1,
                                "program#1 queue#1 context#1"},
                    ReleaseCase{"MissingKernelFile", "", "-", false, 1, "queue#1 context#1"},
                    ReleaseCase{"FailedQueueCreation", "clCreateCommandQueue:1:-6", "", false, 1,
                                "context#1"}),
    [](const testing::TestParamInfo<ReleaseCase>& info) { return info.param.name; });

// True once the layer has counted at least that many passes of the frame loop, false at the
// deadline or when greycam ended first.
bool waitForPasses(ChildProcess& child, const std::string& file, long passes)
{
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (child.running() && std::chrono::steady_clock::now() < deadline) {
        long counted = 0;
        if (std::ifstream(file) >> counted && counted >= passes)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Hundreds of passes of the real frame loop create no OpenCL object after the first frame and
// leave the resident memory flat: measured after the first 60 passes and 200 passes later, as
// fast as the machine runs them.
TEST(Soak, FrameLoopPassesKeepObjectsAndMemoryFlat)
{
    GreycamDir dir;
    ChildOptions options = greycamOptions(dir.path());
    addLayer(options, {}, dir / "layer.log");
    const std::string passes = dir / "passes";
    options.setEnv.push_back({"GREYCAM_LAYER_PASSES", passes});
    long early = 0;
    long late = 0;
    const Outcome outcome = runUntilKey(options, nullptr, [&](ChildProcess& child) {
        ASSERT_TRUE(waitForPasses(child, passes, 60)) << "60 passes not reached";
        early = residentKiB(std::to_string(programPid(child)));
        ASSERT_TRUE(waitForPasses(child, passes, 260)) << "260 passes not reached";
        late = residentKiB(std::to_string(programPid(child)));
    });
    ASSERT_EQ(outcome.status, 0) << outcome.standardError;

    const auto log = readReport(dir / "layer.log");
    EXPECT_EQ(log.at("created"), "context#1 queue#1 program#1 kernel#1 mem#1 mem#2");
    EXPECT_EQ(log.at("unreleased"), "");
    const std::string calls = log.at("calls");
    const auto at = calls.find("clFinish=");
    ASSERT_NE(at, std::string::npos);
    const long passesDone = std::stol(calls.substr(at + 9));
    EXPECT_GE(passesDone, 260) << calls;
#ifndef GREYCAM_SANITIZE
    EXPECT_LT(late - early, 4 * 1024) << "resident KiB " << early << " -> " << late;
#else
    (void)early;
    (void)late;
#endif
}

} // namespace
