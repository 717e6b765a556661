#pragma once
// The program's frame loop: camera 0 or "preview.png", converted on the device, two windows.
#include "DisplayCheck.hpp"
#include "FrameFormat.hpp"
#include "ImageShowing.hpp"
#include "ModifierKeys.hpp"
#include "WindowGuard.hpp"
#include "WindowPlacer.hpp"
#include "WindowSetup.hpp"
#include "WindowTitles.hpp"

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <utility>

// Reads the next camera frame as 8-bit BGR; a camera that cannot deliver one (none, or a frame
// that is not a picture of rows and columns) ends the run.
inline void readFrameOrExit(cv::VideoCapture& capture, cv::Mat& frame)
{
    if (!capture.read(frame) || !convertibleFrame(frame))
        std::exit(3);
    toContinuousBgr8(frame);
}

// Shows frames from capture (or "preview.png" when it is not open) and their conversion by
// filter until a key other than a modifier is pressed (windows/ModifierKeys.hpp); returns 0
// then. Exits with status 3 when no frame can be had.
template <class Filter>
int runFrameLoop(cv::VideoCapture& capture, Filter& filter)
{
    cv::Mat frame;
    const bool cameraOpened = capture.isOpened();
    if (cameraOpened) {
        // Proves the camera delivers and gives the size; never shown.
        readFrameOrExit(capture, frame);
    } else {
        std::cerr << "No camera detected" << std::endl;
        frame = cv::imread("preview.png", cv::IMREAD_COLOR);
        if (frame.data == nullptr)
            std::exit(3);
    }
    int width = frame.cols;
    int height = frame.rows;
    cv::Mat convertedFrame(height, width, CV_8UC1);

    CheckedDisplay display = requireReachableDisplay();
    WindowSetup setup(cv::Size(width, height), display);
    guardWindow("open the windows", [] {
        cv::namedWindow(windowTitles::preview, cv::WINDOW_NORMAL);
        cv::namedWindow(windowTitles::converted, cv::WINDOW_NORMAL);
    });
    setup.windowsOpened();
    // Placed once, for the first frame's size, over the first few passes.
    WindowPlacer placer(cv::Size(width, height), std::move(display), setup.known());
    const auto showIn = [](const char* title) {
        return std::string("show the image in \"") + title + "\"";
    };
    const std::string showPreview = showIn(windowTitles::preview);
    const std::string showConverted = showIn(windowTitles::converted);
    for (;;) {
        // waitKeyEx: waitKey keeps the low byte only, where Qt's Alt_L (0xffe9) gives 233, the
        // code of e-acute, and Num_Lock 127 (ASCII DEL). Any code but -1 is a key: Qt gives a
        // Latin-1 letter such as e-acute as a negative char (-55).
        int key = -1;
        guardWindow("read the keyboard", [&] { key = cv::waitKeyEx(10); });
        if (key != -1 && !modifierKeys::isModifier(key))
            break;
        if (cameraOpened) {
            readFrameOrExit(capture, frame);
            // A camera may change its size mid-run: follow it rather than convert out of bounds.
            if (frame.cols != width || frame.rows != height) {
                width = frame.cols;
                height = frame.rows;
                convertedFrame.create(height, width, CV_8UC1);
            }
        }
        filter.apply(frame.data, convertedFrame.data, std::uint32_t(width), std::uint32_t(height));
        guardWindow(showPreview.c_str(), [&] { showKeepingAspect(windowTitles::preview, frame); });
        guardWindow(showConverted.c_str(),
                    [&] { showKeepingAspect(windowTitles::converted, convertedFrame); });
        if (!placer.placed())
            guardWindow("place the windows", [&] { placer.step(); });
    }
    guardWindow("close the windows", [] {
        cv::destroyWindow(windowTitles::preview);
        cv::destroyWindow(windowTitles::converted);
    });
    return 0;
}

// Exit status of a run ended by an error that nothing else handled.
constexpr int unexpectedErrorStatus = 4;

// Runs run() and returns its status; an exception that escapes it is reported in one line and
// gives status 4, so that none leaves main.
template <class Run>
int reportingUnexpectedErrors(Run&& run)
{
    try {
        return run();
    } catch (const std::exception& error) {
        std::cerr << "Unexpected error: " << oneLine(error.what()) << std::endl;
    } catch (...) {
        std::cerr << "Unexpected error of an unknown kind." << std::endl;
    }
    return unexpectedErrorStatus;
}
