#pragma once
// The windows need a desktop. Where there is none, say so in one line and end with status 2,
// rather than let the window system abort the process or an exception escape.
#include <opencv2/core.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

#if defined(GREYCAM_X11_CHECK)
#include "X11Desktop.hpp"
#endif

// A library's message as one line: inner line ends become spaces, trailing ones go.
inline std::string oneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Exit status of a run whose windows cannot be opened or used.
constexpr int windowFailureStatus = 2;

[[noreturn]] inline void reportWindowFailure(const std::string& what, const std::string& why)
{
    std::cerr << "Cannot " << what << ": " << why << "." << std::endl;
    std::exit(windowFailureStatus);
}

// OpenCV's Qt backend aborts the process inside the library when its X display cannot be
// reached, so that case is looked for first: one connection to the display, closed at once,
// which also gives the screen's size. Other platforms and backends report the failure
// themselves (an exception, handled below). Returns the screen's area when it was measured,
// else an empty one.
inline cv::Rect requireReachableDisplay()
{
#if defined(GREYCAM_X11_CHECK)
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
#else
    return {};
#endif
}

// Runs one window operation; an OpenCV error in it ends the run with status 2.
template <class WindowCall>
void guardWindow(const char* what, WindowCall&& call)
{
    try {
        call();
    } catch (const cv::Exception& error) {
        reportWindowFailure(what, oneLine(error.err.empty() ? error.what() : error.err));
    }
}
