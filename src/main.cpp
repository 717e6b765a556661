// greycam: live camera frames (or preview.png) converted to grey on an OpenCL device.
#include "DeviceInterface.hpp"
#include "FrameLoop.hpp"
#include "ImageFilter.hpp"

#include <opencv2/videoio.hpp>

#include <exception>
#include <iostream>

// Built before main, in this order: any failure ends the process before a camera or a window opens.
DeviceInterface globalDeviceInterface;
ImageFilter greyFilter(globalDeviceInterface, "src/greyImageFilters.cl", "grey", 3, 1, true);

// Exit status of a run ended by an error that nothing else handled.
constexpr int unexpectedErrorStatus = 4;

int main(int, char**)
{
    try {
        cv::VideoCapture capture(0);
        return runFrameLoop(capture, greyFilter);
    } catch (const std::exception& error) {
        std::cerr << "Unexpected error: " << oneLine(error.what()) << std::endl;
    } catch (...) {
        std::cerr << "Unexpected error of an unknown kind." << std::endl;
    }
    return unexpectedErrorStatus;
}
