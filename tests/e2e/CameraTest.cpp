// The real greycam in camera mode, with a camera this machine does not have: the OpenCV probe
// plays one and records what the frame loop asks of the library (which camera, how long each
// key wait, what "converted" shows); the OpenCL layer counts what the run leaves behind.
#include "GreyReference.hpp"
#include "Greycam.hpp"
#include "Layer.hpp"

#include <gtest/gtest.h>

using Lines = std::vector<std::string>;

namespace {

struct CameraCase
{
    const char* name;
    std::string camera; // the frames the camera hands out, in order
    int status;
    Lines lines;
    std::string converted;     // what "converted" showed, as the probe reports it
    std::string finalReleases; // the layer's order of final releases
};

class Camera : public testing::TestWithParam<CameraCase>
{
};

const std::string everything = "program#1 mem#2 mem#1 kernel#1 queue#1 context#1";

TEST_P(Camera, OpensCameraZeroShowsEachFrameAndItsGreyAndReleasesEverything)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "the probe is preloaded into the Linux build";
    const CameraCase& c = GetParam();
    GreycamDir dir(true, false);
    ChildOptions options = greycamOptions(dir.path());
    addLayer(options, {}, dir / "layer.log");
    addProbe(options, {c.camera}, dir / "probe.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, c.status) << outcome.standardError;
    EXPECT_EQ(outcome.lines, c.lines) << outcome.standardError;

    const auto probe = readReport(dir / "probe.log");
    ASSERT_EQ(probe.count("camera"), 1u) << "no probe report";
    EXPECT_EQ(probe.at("camera"), "index 0 api 0");                    // camera 0, any back end
    EXPECT_EQ(probe.at("key waits"), c.converted.empty() ? "" : "10"); // the loop's only wait
    EXPECT_EQ(probe.at("converted"), c.converted);
    expectReleasedOnceInOrder(dir / "layer.log", c.finalReleases);
}

const std::string found = "Found: CPU device.";

INSTANTIATE_TEST_SUITE_P(
    Streams, Camera,
    testing::Values(
        // The first frame gives the size and is never shown. Then the size changes in every
        // way: only the height, only the width, fewer pixels, more (the buffers grow: mem#3
        // and mem#4 replace the first two), and a tall narrow frame.
        CameraCase{"SizeFollowed",
                   "640x480,640x480,320x240,1280x960,1280x720,960x720,960x800,1000x800,33x1001",
                   3,
                   {found},
                   "640x480 exact, 320x240 exact, 1280x960 exact, 1280x720 exact, 960x720 exact, "
                   "960x800 exact, 1000x800 exact, 33x1001 exact",
                   "program#1 mem#1 mem#2 mem#4 mem#3 kernel#1 queue#1 context#1"},
        CameraCase{"StopsDelivering",
                   "640x480,640x480,640x480",
                   3,
                   {found},
                   "640x480 exact x2",
                   everything},
        // A read that succeeds but brings no frame: nothing to convert, so no frame at all.
        CameraCase{
            "EmptyFrame", "640x480,640x480,empty,640x480", 3, {found}, "640x480 exact", everything},
        CameraCase{"EmptyFirstFrame",
                   "empty,640x480",
                   3,
                   {found},
                   "",
                   "program#1 kernel#1 queue#1 context#1"},
        // An error that nothing else handles leaves the loop: one line and status 4.
        CameraCase{"ReadThrows",
                   "640x480,640x480,throw",
                   4,
                   {found, "Unexpected error: the camera was unplugged"},
                   "640x480 exact",
                   everything}),
    [](const testing::TestParamInfo<CameraCase>& info) { return info.param.name; });

// The kernel most people write first, its pixel from the global ids alone: after a frame with
// more pixels, a taller one and a wider one with fewer are shown whole and fresh.
TEST(Camera, APlainKernelShowsEveryFrameOfEveryShapeWhole)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "the probe is preloaded into the Linux build";
    GreycamDir dir(true, false);
    dir.writeKernel(plainGreyKernel);
    ChildOptions options = greycamOptions(dir.path());
    addProbe(options, {"64x48,64x48,48x64,1024x1024,1280x720"}, dir / "probe.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 3) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{found})) << outcome.standardError;
    EXPECT_EQ(readReport(dir / "probe.log").at("converted"),
              "64x48 exact, 48x64 exact, 1024x1024 exact, 1280x720 exact");
}

// Qt told to draw without X (here its off-screen platform) needs no display: the display check
// stays out of the way, the windows open, and a key ends the run as usual.
TEST(Desktop, PlatformOtherThanXNeedsNoDisplay)
{
    if (testingWindowsBuild())
        GTEST_SKIP() << "Qt platforms are the Linux build's";
    GreycamDir dir;
    ChildOptions options = headlessOptions(dir.path());
    options.setEnv.push_back({"QT_QPA_PLATFORM", "offscreen"});
    addProbe(options, {"", 20}, dir / "probe.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{found, "No camera detected"})) << outcome.standardError;
    EXPECT_EQ(readReport(dir / "probe.log").at("converted"), "640x480 exact x19");
}

} // namespace
