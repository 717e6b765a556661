// greycam: live camera frames (or preview.png) converted to grey on an OpenCL device.
#include "DeviceInterface.hpp"
#include "FrameLoop.hpp"
#include "GreyKernel.hpp"
#include "ImageFilter.hpp"
#include "LibraryLog.hpp"
#include "WindowSetup.hpp"

#include <opencv2/videoio.hpp>

// Built before main, in this order: any failure ends the process before a camera or a window opens.
DeviceInterface globalDeviceInterface;
ImageFilter greyFilter(globalDeviceInterface, greyKernel::file, greyKernel::name,
                       greyKernel::bytesPerPixelIn, greyKernel::bytesPerPixelOut, true);

int main(int, char**)
{
    quietLibraryLog();
    nameDefaultRuntimeDirectory();
    return reportingUnexpectedErrors([] {
        cv::VideoCapture capture(0);
        return runFrameLoop(capture, greyFilter);
    });
}
