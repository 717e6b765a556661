// A build with no window system to ask: the windows are read through the GUI library alone,
// and placed only where the screen is known.
#include "WindowSystem.hpp"

std::unique_ptr<WindowSystem> openWindowSystem(cv::Rect)
{
    return nullptr;
}
