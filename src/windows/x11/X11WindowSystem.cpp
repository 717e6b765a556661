// The X display's queries, where the display check measured the screen (an empty one: Qt draws
// elsewhere than on X); none when the display cannot be reached.
#include "X11Desktop.hpp"

#include <cstdlib>

std::unique_ptr<WindowSystem> openWindowSystem(cv::Rect screen)
{
    if (screen.empty())
        return nullptr;
    auto desktop = std::make_unique<X11Desktop>(std::getenv("DISPLAY"));
    if (!desktop->reachable())
        return nullptr;
    return desktop;
}
