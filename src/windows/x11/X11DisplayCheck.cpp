// On an X display: the display is checked before the first window, and opened for the run.
#include "DisplayCheck.hpp"
#include "WindowGuard.hpp"
#include "X11Desktop.hpp"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

// OpenCV's Qt backend aborts the process inside the library when its X display cannot be
// reached, so that case is looked for first. The connection made for it is the program's one
// connection to the display: the Qt setup and the placement ask through it.
CheckedDisplay requireReachableDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::string(platform).rfind("xcb", 0) != 0)
        return CheckedDisplay::notOnWindowSystem(); // Qt is told to draw elsewhere than on X
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        reportWindowFailure("open the windows", "no display is set (DISPLAY is empty)");
    auto desktop = std::make_shared<X11Desktop>(display);
    if (!desktop->reachable())
        reportWindowFailure("open the windows",
                            "the display \"" + std::string(display) + "\" cannot be reached");
    return CheckedDisplay::on(std::move(desktop));
}
