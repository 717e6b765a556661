// The built greycam in a temporary working directory, on the real device and the virtual display.
#include "Greycam.hpp"
#include "GreyReference.hpp"

#include "OpenCL.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

// Starts greycam in dir, waits for both windows, presses a key and returns how it ended.
Outcome runUntilKey(const GreycamDir& dir, cv::Mat* preview = nullptr, cv::Mat* converted = nullptr)
{
    // The pictures are taken before the key is sent, because the key ends the program and its
    // windows with it. If the windows do not come within 60 seconds, both steps are skipped, the
    // pictures stay empty and only the child's end is collected.
    ChildProcess child(GREYCAM_BINARY, greycamOptions(dir.path()));
    Outcome outcome;
    if (waitForWindows(child, 60s)) {
        std::this_thread::sleep_for(500ms); // let a few frames be shown
        if (preview)
            *preview = captureWindow(windowsOf(child.pid(), "preview").at(0), 500, 500);
        if (converted)
            *converted = captureWindow(windowsOf(child.pid(), "converted").at(0), 1000, 500);
        sendKey(windowsOf(child.pid(), "converted").at(0));
    }
    // The exit is waited for before standard error is read, so lines written while shutting down
    // are included.
    outcome.status = child.wait(30s);
    outcome.standardError = child.standardError();
    outcome.lines = ownLines(outcome.standardError);
    return outcome;
}

TEST(Fallback, ReadablePreviewOpensBothWindowsAndAKeyEndsWithZero)
{
    GreycamDir dir;
    const Outcome outcome = runUntilKey(dir);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    // The whole list is compared, so one more or one fewer line fails. These tests therefore need
    // a machine with a CPU device for OpenCL and no camera.
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
        << outcome.standardError;
}

TEST(Fallback, ShowsThePreviewAndItsGreyConversion)
{
    // Four large patches whose grey values differ: easy to find again in a scaled window.
    const cv::Scalar colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 200, 255}};
    // The patches start at columns 0, 200, 400 and 600, each 200 pixels square.
    cv::Mat image(200, 800, CV_8UC3);
    for (int i = 0; i < 4; ++i)
        image(cv::Rect(i * 200, 0, 200, 200)).setTo(colours[i]);
    // The second flag is false so that the directory starts without a preview; the test writes its
    // own.
    GreycamDir dir(true, false);
    dir.writePreview(image);
    cv::Mat preview, converted;
    const Outcome outcome = runUntilKey(dir, &preview, &converted);
    ASSERT_EQ(outcome.status, 0) << outcome.standardError;
    // An empty picture means the windows never came, and the search below would have nothing to
    // work on.
    ASSERT_FALSE(preview.empty());
    ASSERT_FALSE(converted.empty());

    // Each patch centre, wherever the window placed the image: find the colour in "preview"
    // and, at the same place in "converted", its grey.
    const cv::Mat grey = referenceGrey(image);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const cv::Vec3b colour(uchar(colours[i][0]), uchar(colours[i][1]), uchar(colours[i][2]));
        cv::Mat mask;
        // Each channel may differ by 2 from the patch's colour, which allows for small rounding
        // when the window scales the image. Blended pixels at the patch edges fall outside the
        // mask.
        cv::inRange(preview, cv::Scalar(colour) - cv::Scalar::all(2),
                    cv::Scalar(colour) + cv::Scalar::all(2), mask);
        ASSERT_GT(cv::countNonZero(mask), 100) << "colour not shown in preview";
        // With the binary flag every masked pixel weighs 1, so m00 is their number and m10 / m00
        // their mean column. A patch shown over columns 100 to 109 gives 104.5, cut to 104.
        const cv::Moments m = cv::moments(mask, true);
        const cv::Point centre(int(m.m10 / m.m00), int(m.m01 / m.m00));
        // The point was found in "preview" but is read from "converted", whose picture may have
        // another size; at() needs it to be inside.
        ASSERT_LT(centre.x, converted.cols);
        ASSERT_LT(centre.y, converted.rows);
        const cv::Vec3b shown = converted.at<cv::Vec3b>(centre);
        // The expected value comes from the middle of the unscaled patch: for i = 2 that is row
        // 100, column 500.
        const int expected = grey.at<uchar>(100, i * 200 + 100);
        // The captured picture has three channels, and a grey pixel must show the same value in
        // each.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(shown[c], expected, 2);
    }
}

TEST(Fallback, NoPreviewEndsWithThreeAndNoWindow)
{
    GreycamDir dir(true, false);
    const Outcome outcome = runGreycam(headlessOptions(dir.path()));
    // Status 3 stands for no camera and no usable preview. The two lines are the same as in a run
    // that succeeds, so only the status tells the cases apart.
    EXPECT_EQ(outcome.status, 3) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
        << outcome.standardError;
}

struct PreviewCase
{
    const char* name;
    // A function rather than an image, so that each picture is made when its test runs and not
    // while the tests are being registered. The lambdas below capture nothing and so convert to
    // this pointer.
    cv::Mat (*make)();
};

class PreviewFormat : public testing::TestWithParam<PreviewCase>
{
};

TEST_P(PreviewFormat, ReachesTheConversionAsThreeChannels)
{
    GreycamDir dir(true, false);
    dir.writePreview(GetParam().make());
    // The pixels are not compared here. The test asks that a preview with one channel, four
    // channels or 16 bits still opens both windows and ends with 0.
    const Outcome outcome = runUntilKey(dir);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
        << outcome.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Images, PreviewFormat,
    testing::Values(PreviewCase{"Grey", [] { return referenceGrey(randomFrame(64, 48, 2)); }},
                    PreviewCase{"WithAlpha",
                                [] {
                                    cv::Mat bgra(48, 64, CV_8UC4);
                                    // The upper bound of randu is exclusive, so 256 covers every
                                    // 8-bit value, alpha included; 65536 below does the same for
                                    // 16 bits.
                                    cv::randu(bgra, 0, 256);
                                    return bgra;
                                }},
                    PreviewCase{"SixteenBit",
                                [] {
                                    cv::Mat deep(48, 64, CV_16UC3);
                                    cv::randu(deep, 0, 65536);
                                    return deep;
                                }}),
    [](const testing::TestParamInfo<PreviewCase>& info) { return info.param.name; });

// A plain TEST that only shares its suite name with the fixture above: the parameterised tests are
// registered under "Images/PreviewFormat", so the two do not clash.
TEST(PreviewFormat, PaletteImageReachesTheConversion)
{
    GreycamDir dir(true, false);
    dir.writePreview(randomFrame(64, 48, 3));
    // ImageMagick writes the indexed form; byte 25 of a PNG is its colour type, 3 for a palette.
    ASSERT_EQ(std::system(("convert " + (dir / "preview.png") + " PNG8:" + (dir / "preview.png")).c_str()), 0);
    // Counted from 0, the signature takes 8 bytes, the chunk's length and type 4 each, width and
    // height 4 each and the bit depth 1, which makes 25. Without this check, a converter that
    // wrote plain colour would let the test pass without a palette.
    ASSERT_EQ(readFile(dir / "preview.png").at(25), 3);
    const Outcome outcome = runUntilKey(dir);
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}));
}

TEST(PreviewFormat, CorruptImageEndsWithThreeAndNoWindow)
{
    GreycamDir dir(true, true);
    // Read once before the loop, since the first pass overwrites the file.
    const std::string png = readFile(dir / "preview.png");
    // The first half of a real PNG still has a valid signature and fails later in decoding; the
    // text is not recognised as an image at all. Both must end like a missing preview.
    for (const std::string& corrupt : {png.substr(0, png.size() / 2), std::string("not a png")}) {
        dir.write("preview.png", corrupt);
        const Outcome outcome = runGreycam(headlessOptions(dir.path()));
        EXPECT_EQ(outcome.status, 3) << outcome.standardError;
        EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
            << outcome.standardError;
    }
}

TEST(Platform, NoOpenCLPlatformReportsTheQueryAfterFoundAndExitsWithOne)
{
    GreycamDir dir;
    TempDir noVendors;
    ChildOptions options = headlessOptions(dir.path());
    // The OpenCL loader looks for its drivers in the folder this variable names. An empty one
    // leaves it without a platform, whatever the machine has installed.
    options.setEnv.push_back({"OCL_ICD_VENDORS", noVendors.path()});
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 1);
    // "Found: " is written before the platforms are queried, so the report of the failed call
    // continues that same line and no device name appears.
    EXPECT_EQ(outcome.lines,
              (Lines{"Found: " + failedCallReport("src/DeviceInterface.hpp",
                                                  "cl::Platform::get(&platforms)",
                                                  CL_PLATFORM_NOT_FOUND_KHR)}))
        << outcome.standardError;
}

TEST(KernelFile, MissingFileIsOneLineAndStatusOneBeforeCameraOrWindow)
{
    GreycamDir dir(false, true);
    const Outcome outcome = runGreycam(headlessOptions(dir.path()));
    EXPECT_EQ(outcome.status, 1);
    // The absence of "No camera detected" shows that the run stopped before looking for a camera,
    // although a preview was there to fall back on.
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.",
                                    "could not open file src/greyImageFilters.cl -- wrong CWD?"}))
        << outcome.standardError;
}

TEST(KernelFile, CompileErrorPrintsTheLogThenTheBuildReport)
{
    GreycamDir dir;
    // The undeclared name makes the build fail, and it is distinctive enough to be searched for in
    // the compiler's log.
    dir.writeKernel("__kernel void grey(__global uchar* out)\n{\n    out[0] = undefinedThing;\n}\n");
    const Outcome outcome = runGreycam(headlessOptions(dir.path()));
    EXPECT_EQ(outcome.status, 1);
    const Lines& lines = outcome.lines;
    // At least four lines: the device, the log's heading, one or more lines of log and the final
    // report. The log's wording depends on the driver, so its length is left open.
    ASSERT_GE(lines.size(), 4u) << outcome.standardError;
    EXPECT_EQ(lines.front(), "Found: CPU device.");
    EXPECT_EQ(lines[1], "OpenCL build error:");
    // The search starts at the heading, so the name must come after it. If the heading is missing,
    // the start is npos, nothing is found and the check fails as well.
    EXPECT_NE(outcome.standardError.find("undefinedThing", outcome.standardError.find("OpenCL build error:")),
              std::string::npos);
    EXPECT_EQ(lines.back(), failedCallReport("src/ProgramInterface.hpp", "errorCode",
                                             CL_BUILD_PROGRAM_FAILURE, 2));
}

struct SourceCase
{
    const char* name;
    const char* source;
};

class KernelSource : public testing::TestWithParam<SourceCase>
{
};

// A source that builds but holds no "grey", and an empty one, which reaches program creation
// and builds to nothing: the kernel creation fails.
TEST_P(KernelSource, WithoutGreyReportsTheKernelCreation)
{
    GreycamDir dir;
    dir.writeKernel(GetParam().source);
    const Outcome outcome = runGreycam(headlessOptions(dir.path()));
    EXPECT_EQ(outcome.status, 1);
    // No build error is expected in either case: both sources get through the build, and the
    // failure comes only when the kernel "grey" is asked for by name.
    EXPECT_EQ(outcome.lines,
              (Lines{"Found: CPU device.", failedCallReport("src/ProgramInterface.hpp", "errorCode",
                                                            CL_INVALID_KERNEL_NAME, 1)}))
        << outcome.standardError;
}

// "gray" differs from the wanted name by one letter, which shows that the lookup is exact. The
// case names become the ends of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sources, KernelSource,
    testing::Values(SourceCase{"OtherKernel", "__kernel void gray(__global uchar* out)\n{\n    out[0] = 0;\n}\n"},
                    SourceCase{"Empty", ""}),
    [](const testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

} // namespace
