// On an X display: the display is checked before the first window, and Qt's runtime folder
// named where none is set.
#include "DisplayCheck.hpp"
#include "WindowGuard.hpp"
#include "X11Desktop.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Where XDG_RUNTIME_DIR is unset (a root shell, ssh without a login session) Qt falls back to
// <temp>/runtime-<user> and warns about it. That same folder is named, made with mode 0700 when
// it is missing; an existing one is left as it is, so that Qt still checks its owner and mode.
void nameDefaultRuntimeDirectory()
{
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current != nullptr && *current != '\0')
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error)
        return; // Qt says what it makes of it
    const passwd* user = getpwuid(geteuid());
    const fs::path folder = temp / ("runtime-" + std::string(user ? user->pw_name : ""));
    mkdir(folder.c_str(), 0700); // made private at once, not opened up first
    if (fs::is_directory(folder, error))
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

// OpenCV's Qt backend aborts the process inside the library when its X display cannot be
// reached, so that case is looked for first: one connection to the display, closed at once,
// which also gives the screen's size.
cv::Rect requireReachableDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::string(platform).rfind("xcb", 0) != 0)
        return {}; // Qt is told to draw elsewhere: not an X display
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        reportWindowFailure("open the windows", "no display is set (DISPLAY is empty)");
    const X11Desktop desktop(display);
    if (!desktop.reachable())
        reportWindowFailure("open the windows",
                            "the display \"" + std::string(display) + "\" cannot be reached");
    return desktop.screen();
}
