#pragma once
// What the placement asks of the window system beyond what the GUI library tells: the work area
// and the program's own windows as the window system sees them. One implementation per window
// system, in its folder (x11/, win32/), opened by the display check (DisplayCheck.hpp).
#include "WindowReading.hpp"

#include <opencv2/core.hpp>

#include <string>

class WindowSystem
{
public:
    virtual ~WindowSystem() = default;

    // The part of the screen for windows, panels left out.
    virtual cv::Rect workArea() = 0;

    // This process's window of that title, image being what the GUI library reports inside it:
    // its client and border, or the image alone while the window cannot be found or read.
    virtual WindowReading read(const std::string& title, cv::Size image) = 0;
};
