/*
 * Runs greycam on a picture of flat patches and checks the greys it showed, then checks how a run
 * ended. With the Linux build the probe inside the program compares the pictures and its report is
 * read afterwards; with the Windows build the captured windows are compared here, patch by patch.
 * The two expect functions take the Outcome of a finished run, and expectKeyEndOnDevice also needs
 * the layer's report already in dir.
 */
#include "ImplementationRun.hpp"

#include "GreyReference.hpp"
#include "Layer.hpp"

#include "OpenCL.hpp"

#include <gtest/gtest.h>

namespace {
// Eight flat patches, so that the grey of each can be read off a window's picture wherever the
// window scales it. Small: a simulator interprets every work-item.
const std::vector<cv::Vec3b> patchColours = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},
                                             {0, 200, 255}, {17, 99, 201},  {250, 250, 5},
                                             {1, 2, 3},     {128, 128, 128}};

cv::Mat patchPreview()
{
    // Four columns and two rows of 40x60 patches: patch 5 starts at x 40, y 60.
    cv::Mat image(120, 160, CV_8UC3);
    for (int i = 0; i < 8; ++i)
        image(cv::Rect(40 * (i % 4), 60 * (i / 4), 40, 60)).setTo(cv::Scalar(patchColours[i]));
    return image;
}
} // namespace

Outcome runToKeyShowingExactGrey(ChildOptions options, const GreycamDir& dir)
{
    dir.writePreview(patchPreview());
    if (!testingWindowsBuild()) {
        // The options are this function's own copy, so the probe does not stay in the caller's.
        addProbe(options, {"", 4}, dir / "probe.log");
        const Outcome outcome = runGreycam(options, std::chrono::seconds(120));
        EXPECT_EQ(readReport(dir / "probe.log").at("converted"), "160x120 exact x3");
        return outcome;
    }
    Shown shown;
    const Outcome outcome = runUntilKey(options, &shown);
    if (shown.preview.empty() || shown.converted.empty()) {
        ADD_FAILURE() << "no picture of the windows";
        return outcome;
    }
    for (const cv::Vec3b& colour : patchColours) {
        SCOPED_TRACE(testing::Message() << colour);
        cv::Mat mask;
        cv::inRange(shown.preview, cv::Scalar(colour), cv::Scalar(colour), mask);
        // A patch at full size has 2400 pixels, and 150 when scaled to a quarter each way. The
        // limit also keeps m00 from being zero below.
        if (cv::countNonZero(mask) < 100) {
            ADD_FAILURE() << "colour not shown in preview";
            continue;
        }
        // The mean position of the mask's pixels: columns 0 to 39 give 19.5, cut to 19. The middle
        // is far from edges that scaling may blend, and the same point is read in "converted", so
        // both pictures must have the same layout.
        const cv::Moments m = cv::moments(mask, true);
        const cv::Point centre(int(m.m10 / m.m00), int(m.m01 / m.m00));
        const int grey = referenceGrey(cv::Mat(1, 1, CV_8UC3, cv::Scalar(colour))).at<uchar>(0);
        EXPECT_EQ(shown.converted.at<cv::Vec3b>(centre), cv::Vec3b(grey, grey, grey));
    }
    return outcome;
}

void expectKeyEndOnDevice(const Outcome& outcome, const GreycamDir& dir, const std::string& found,
                          const std::string& platforms, const std::string& device)
{
    EXPECT_EQ(outcome.status, 0) << outcome.standardError;
    EXPECT_EQ(outcome.lines, (std::vector<std::string>{found, "No camera detected"}))
        << outcome.standardError;
    // A key missing from the report makes at() throw, which also fails the test.
    const auto layer = readReport(dir / "layer.log");
    EXPECT_EQ(layer.at("platforms"), platforms);
    EXPECT_EQ(layer.at("context devices"), device);
    EXPECT_EQ(layer.at("built for"), device);
    EXPECT_EQ(layer.at("queue devices"), device);
    expectReleasedOnceInOrder(dir / "layer.log",
                              "program#1 mem#2 mem#1 kernel#1 queue#1 context#1");
}

void expectBuildLogThenReport(const Outcome& outcome, const std::string& found,
                              const std::vector<std::string>& logHolds)
{
    EXPECT_EQ(outcome.status, 1) << outcome.standardError;
    const std::vector<std::string>& lines = outcome.lines;
    // The found line, the heading and the final report, plus one line for each of logHolds: two of
    // them need at least five lines. Stopping here keeps the indexing below in range.
    ASSERT_GE(lines.size(), 3 + logHolds.size()) << outcome.standardError;
    EXPECT_EQ(lines[0], found);
    EXPECT_EQ(lines[1], "OpenCL build error:");
    for (std::size_t i = 0; i < logHolds.size(); ++i)
        EXPECT_NE(lines[2 + i].find(logHolds[i]), std::string::npos) << outcome.standardError;
    // Taken from the end, since the build log may have more lines than logHolds names.
    EXPECT_EQ(lines.back(), failedCallReport("src/ProgramInterface.hpp", "errorCode",
                                             CL_BUILD_PROGRAM_FAILURE, 2));
}
