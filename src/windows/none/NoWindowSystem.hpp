#pragma once
// A build with no window system to ask: the windows are read through the GUI library alone,
// and placed only where the screen is known.
#include "WindowSystem.hpp"

#include <opencv2/core.hpp>

#include <memory>

inline std::unique_ptr<WindowSystem> openWindowSystem(cv::Rect)
{
    return nullptr;
}
