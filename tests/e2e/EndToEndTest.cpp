// The built greycam in a temporary working directory, on the real device and the virtual display.
#include "Greycam.hpp"
#include "GreyReference.hpp"
#include "Layer.hpp"

#include "OpenCL.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

TEST(Fallback, ReadablePreviewOpensBothWindowsAndAKeyEndsWithZero)
{
    GreycamDir dir;
    const Outcome outcome = runUntilKey(greycamOptions(dir.path()));
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
        << outcome.standardError;
}

// A "preview.png" of four large patches, in one of the formats a PNG may have. Whatever the
// format, the image must reach the conversion as the 8-bit colours listed here (worked out by
// hand from the file's pixels), and "converted" must show the grey of each.
struct PreviewCase
{
    const char* name;
    void (*write)(const GreycamDir&);
    std::vector<cv::Vec3b> shownColours; // the patches as three 8-bit channels
};

cv::Mat patches(int type, const std::vector<cv::Scalar>& values)
{
    cv::Mat image(200, 200 * int(values.size()), type);
    for (std::size_t i = 0; i < values.size(); ++i)
        image(cv::Rect(200 * int(i), 0, 200, 200)).setTo(values[i]);
    return image;
}

const std::vector<cv::Scalar> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 200, 255}};
const std::vector<cv::Vec3b> colourPatches = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 200, 255}};

class PreviewFormat : public testing::TestWithParam<PreviewCase>
{
};

TEST_P(PreviewFormat, ReachesTheConversionAsThreeChannelsAndConvertedShowsItsGrey)
{
    const PreviewCase& c = GetParam();
    GreycamDir dir(true, false);
    c.write(dir);
    Shown shown;
    const Outcome outcome = runUntilKey(greycamOptions(dir.path()), &shown);
    ASSERT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
        << outcome.standardError;
    ASSERT_FALSE(shown.preview.empty());
    ASSERT_FALSE(shown.converted.empty());

    // Each patch's centre, wherever the window put the image: its colour in "preview" and, at
    // the same place in "converted", the grey that the library's own conversion gives.
    for (std::size_t i = 0; i < c.shownColours.size(); ++i) {
        SCOPED_TRACE(i);
        const cv::Vec3b colour = c.shownColours[i];
        const int expected = referenceGrey(cv::Mat(1, 1, CV_8UC3, cv::Scalar(colour))).at<uchar>(0);
        cv::Mat mask;
        cv::inRange(shown.preview, cv::Scalar(colour) - cv::Scalar::all(2),
                    cv::Scalar(colour) + cv::Scalar::all(2), mask);
        ASSERT_GT(cv::countNonZero(mask), 100) << "colour not shown in preview";
        const cv::Moments m = cv::moments(mask, true);
        const cv::Point centre(int(m.m10 / m.m00), int(m.m01 / m.m00));
        ASSERT_LT(centre.x, shown.converted.cols);
        ASSERT_LT(centre.y, shown.converted.rows);
        const cv::Vec3b greyShown = shown.converted.at<cv::Vec3b>(centre);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(greyShown[channel], expected, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, PreviewFormat,
    testing::Values(
        PreviewCase{"Colour",
                    [](const GreycamDir& d) { d.writePreview(patches(CV_8UC3, colours)); },
                    colourPatches},
        PreviewCase{"Grey",
                    [](const GreycamDir& d) {
                        d.writePreview(patches(CV_8UC1, {{40}, {100}, {160}, {220}}));
                    },
                    {{40, 40, 40}, {100, 100, 100}, {160, 160, 160}, {220, 220, 220}}},
        // The alpha channel is dropped, not blended.
        PreviewCase{"WithAlpha",
                    [](const GreycamDir& d) {
                        d.writePreview(patches(CV_8UC4, {{255, 0, 0, 128},
                                                         {0, 255, 0, 10},
                                                         {0, 0, 255, 255},
                                                         {0, 200, 255, 0}}));
                    },
                    colourPatches},
        // 257 k in 16 bits is k in 8.
        PreviewCase{"SixteenBit",
                    [](const GreycamDir& d) {
                        std::vector<cv::Scalar> deep;
                        for (const cv::Scalar& colour : colours)
                            deep.push_back(colour * 257);
                        d.writePreview(patches(CV_16UC3, deep));
                    },
                    colourPatches},
        PreviewCase{"Palette",
                    [](const GreycamDir& d) {
                        d.writePreview(patches(CV_8UC3, colours));
                        // ImageMagick writes the indexed form; byte 25 of a PNG is its colour
                        // type, 3 for a palette.
                        const std::string png = d / "preview.png";
                        ASSERT_EQ(std::system(("convert " + png + " PNG8:" + png).c_str()), 0);
                        ASSERT_EQ(readFile(png).at(25), 3);
                    },
                    colourPatches}),
    [](const testing::TestParamInfo<PreviewCase>& info) { return info.param.name; });

TEST(Fallback, NoPreviewEndsWithThreeAndNoWindow)
{
    GreycamDir dir(true, false);
    const Outcome outcome = runGreycam(headlessOptions(dir.path()));
    EXPECT_EQ(outcome.status, 3) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
        << outcome.standardError;
}

// OpenCV's own log is quiet by default (every other test sees only greycam's lines), and when
// OPENCV_LOG_LEVEL is set but empty; set to a level, it decides, and the library's lines come
// back: here, why "preview.png" could not be read.
struct LogLevelCase
{
    const char* name;
    const char* value;
    bool libraryLines;
};

class LibraryLog : public testing::TestWithParam<LogLevelCase>
{
};

TEST_P(LibraryLog, FollowsOpenCvLogLevel)
{
    const LogLevelCase& c = GetParam();
    GreycamDir dir(true, false);
    ChildOptions options = headlessOptions(dir.path());
    options.setEnv.push_back({"OPENCV_LOG_LEVEL", c.value});
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 3) << outcome.standardError;
    if (!c.libraryLines) {
        EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
            << outcome.standardError;
        return;
    }
    ASSERT_FALSE(outcome.lines.empty()) << outcome.standardError;
    EXPECT_EQ(outcome.lines.front(), "Found: CPU device.");
    EXPECT_THAT(outcome.lines, testing::Contains("No camera detected"));
    EXPECT_THAT(outcome.lines, testing::Contains(testing::AllOf(testing::StartsWith("[ WARN"),
                                                                testing::HasSubstr("preview.png"))))
        << outcome.standardError;
}

INSTANTIATE_TEST_SUITE_P(Levels, LibraryLog,
                         testing::Values(LogLevelCase{"Warning", "WARNING", true},
                                         LogLevelCase{"Empty", "", false}),
                         [](const testing::TestParamInfo<LogLevelCase>& info) {
                             return info.param.name;
                         });

TEST(PreviewFormat, CorruptImageEndsWithThreeAndNoWindow)
{
    GreycamDir dir(true, true);
    const std::string png = readFile(dir / "preview.png");
    for (const std::string& corrupt : {png.substr(0, png.size() / 2), std::string("not a png")}) {
        dir.write("preview.png", corrupt);
        const Outcome outcome = runGreycam(headlessOptions(dir.path()));
        EXPECT_EQ(outcome.status, 3) << outcome.standardError;
        EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
            << outcome.standardError;
    }
}

// No desktop to open the windows on: one line that says why, status 2, and every OpenCL object
// released as on any other end.
struct DesktopCase
{
    const char* name;
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    std::string linuxLine;
    std::string windowsLine;
};

class NoDesktop : public testing::TestWithParam<DesktopCase>
{
};

TEST_P(NoDesktop, SaysWhyAndEndsWithTwoReleasingEverything)
{
    const DesktopCase& c = GetParam();
    GreycamDir dir;
    ChildOptions options = greycamOptions(dir.path());
    for (const auto& variable : c.setEnv)
        options.setEnv.push_back(variable);
    options.unsetEnv.insert(options.unsetEnv.end(), c.unsetEnv.begin(), c.unsetEnv.end());
    addLayer(options, {}, dir / "layer.log");
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 2) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected",
                                    testingWindowsBuild() ? c.windowsLine : c.linuxLine}))
        << outcome.standardError;
    expectReleasedOnceInOrder(dir / "layer.log", "program#1 kernel#1 queue#1 context#1");
}

const std::string noWindow = "Cannot open the windows: Frame window can not be created: 'preview'.";

INSTANTIATE_TEST_SUITE_P(
    Displays, NoDesktop,
    testing::Values(
        DesktopCase{"DisplayUnset",
                    {},
                    {"DISPLAY", "WAYLAND_DISPLAY"},
                    "Cannot open the windows: no display is set (DISPLAY is empty).",
                    noWindow},
        // Set but empty names no display either.
        DesktopCase{"DisplayEmpty",
                    {{"DISPLAY", ""}},
                    {"WAYLAND_DISPLAY"},
                    "Cannot open the windows: no display is set (DISPLAY is empty).",
                    noWindow},
        DesktopCase{"DisplayUnreachable",
                    {{"DISPLAY", ":1999"}},
                    {},
                    "Cannot open the windows: the display \":1999\" cannot be reached.",
                    noWindow},
        // An empty QT_QPA_PLATFORM leaves Qt to choose, which is X: the display is checked.
        DesktopCase{"EmptyPlatformDisplayUnset",
                    {{"QT_QPA_PLATFORM", ""}},
                    {"DISPLAY", "WAYLAND_DISPLAY"},
                    "Cannot open the windows: no display is set (DISPLAY is empty).",
                    noWindow},
        // Qt told to draw on X by name: the display is checked as when it is left to choose.
        DesktopCase{"XcbPlatformDisplayUnreachable",
                    {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":1999"}},
                    {},
                    "Cannot open the windows: the display \":1999\" cannot be reached.",
                    noWindow}),
    [](const testing::TestParamInfo<DesktopCase>& info) { return info.param.name; });

TEST(Platform, NoOpenCLPlatformReportsTheQueryAfterFoundAndExitsWithOne)
{
    GreycamDir dir;
    TempDir noVendors;
    ChildOptions options = headlessOptions(dir.path());
    options.setEnv.push_back({"OCL_ICD_VENDORS", noVendors.path()});
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.lines, (Lines{"Found: " + failedCallReport("src/DeviceInterface.hpp",
                                                                 "cl::Platform::get(&platforms)",
                                                                 CL_PLATFORM_NOT_FOUND_KHR)}))
        << outcome.standardError;
}

// Windows without an OpenCL driver has no OpenCL.dll; Wine behaves so when told to disable it.
TEST(Platform, NoOpenCLRuntimeOnWindowsIsOneLineAndStatusOne)
{
    if (!testingWindowsBuild())
        GTEST_SKIP() << "OpenCL.dll is the Windows build's";
    GreycamDir dir;
    ChildOptions options = headlessOptions(dir.path());
    options.setEnv.push_back({"WINEDLLOVERRIDES", "opencl=d"});
    const Outcome outcome = runGreycam(options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.lines,
              (Lines{"Found: NO device.",
                     "No OpenCL runtime is installed: OpenCL.dll cannot be loaded."}))
        << outcome.standardError;
}

// A program that Wine cannot start ends at once, with a status of Wine's and nothing of its own
// on standard error (Wine's messages are off): what Wine said comes with the failure. Told to do
// without a DLL that Windows provides and greycam.exe imports, Wine does not start it.
TEST(WineStart, ProgramWineCannotStartFailsWithWhatWineSaid)
{
    if (!testingWindowsBuild())
        GTEST_SKIP() << "Wine runs the Windows build";
    GreycamDir dir;
    TempDir kept;
    const std::string said = "Library comdlg32.dll (which is needed by";
    const int dllNotFound = 0xc0000135 & 0xff; // STATUS_DLL_NOT_FOUND, as Wine passes it on
    ChildOptions options = headlessOptions(dir.path());
    options.setEnv.push_back({"WINEDLLOVERRIDES", "comdlg32=d"});
    // Where no file is named for them, after the program's output.
    options.unsetEnv.push_back("GREYCAM_WINE_MESSAGES");
    const Outcome shown = runGreycam(options);
    EXPECT_EQ(shown.status, dllNotFound);
    EXPECT_NE(shown.standardError.find(said), std::string::npos) << shown.standardError;
    // In the file named, for the test to show; none of it on the program's standard error.
    options.setEnv.push_back({"GREYCAM_WINE_MESSAGES", kept / "wine.txt"});
    const Outcome keptAside = runGreycam(options);
    EXPECT_EQ(keptAside.status, dllNotFound);
    EXPECT_EQ(keptAside.standardError, "");
    EXPECT_NE(readFile(kept / "wine.txt").find(said), std::string::npos);
}

TEST(KernelFile, MissingFileIsOneLineAndStatusOneBeforeCameraOrWindow)
{
    GreycamDir dir(false, true);
    const Outcome outcome = runGreycam(headlessOptions(dir.path()));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.",
                                    "could not open file src/greyImageFilters.cl -- wrong CWD?"}))
        << outcome.standardError;
}

TEST(KernelFile, CompileErrorPrintsTheLogThenTheBuildReport)
{
    GreycamDir dir;
    dir.writeKernel(
        "__kernel void grey(__global uchar* out)\n{\n    out[0] = undefinedThing;\n}\n");
    const Outcome outcome = runGreycam(headlessOptions(dir.path()));
    EXPECT_EQ(outcome.status, 1);
    const Lines& lines = outcome.lines;
    ASSERT_GE(lines.size(), 4u) << outcome.standardError;
    EXPECT_EQ(lines.front(), "Found: CPU device.");
    EXPECT_EQ(lines[1], "OpenCL build error:");
    EXPECT_NE(outcome.standardError.find("undefinedThing",
                                         outcome.standardError.find("OpenCL build error:")),
              std::string::npos);
    EXPECT_EQ(lines.back(), failedCallReport("src/ProgramInterface.hpp", "errorCode",
                                             CL_BUILD_PROGRAM_FAILURE, 2));
}

// A checkout on Windows often gives the kernel file CRLF line ends.
TEST(KernelFile, CrlfLineEndsBuild)
{
    GreycamDir dir(true, false);
    std::string source;
    for (const char c : readFile(sourcePath("src/greyImageFilters.cl")))
        source += c == '\n' ? std::string("\r\n") : std::string(1, c);
    dir.writeKernel(source);
    const Outcome outcome = runGreycam(headlessOptions(dir.path()));
    EXPECT_EQ(outcome.status, 3) << outcome.standardError; // built: the run got as far as the image
    EXPECT_EQ(outcome.lines, (Lines{"Found: CPU device.", "No camera detected"}))
        << outcome.standardError;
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
    EXPECT_EQ(outcome.lines,
              (Lines{"Found: CPU device.", failedCallReport("src/ProgramInterface.hpp", "errorCode",
                                                            CL_INVALID_KERNEL_NAME, 1)}))
        << outcome.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, KernelSource,
    testing::Values(SourceCase{"OtherKernel",
                               "__kernel void gray(__global uchar* out)\n{\n    out[0] = 0;\n}\n"},
                    SourceCase{"Empty", ""}),
    [](const testing::TestParamInfo<SourceCase>& info) { return info.param.name; });

} // namespace
