// Windows is always there to ask; the screen the display check measures is X's alone.
#include "Win32Desktop.hpp"

std::unique_ptr<WindowSystem> openWindowSystem(cv::Rect)
{
    return std::make_unique<Win32Desktop>();
}
