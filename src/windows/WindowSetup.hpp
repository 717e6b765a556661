#pragma once
// What the program does around opening its windows, for the GUI library the build has: on Qt
// the application's name and icon and the fit before the first map; on Windows the icon.
// Its interface: WindowSetup(frameSize, screen) before the windows open, windowsOpened() once
// they are, known() for WindowPlacer.
#if defined(GREYCAM_QT_WINDOWS)
#include "QtWindowSetup.hpp"
using WindowSetup = QtWindowSetup;
#elif defined(_WIN32)
#include "Win32WindowSetup.hpp"
using WindowSetup = Win32WindowSetup;
#else
#include "WindowReading.hpp"

#include <opencv2/core.hpp>

#include <optional>

struct WindowSetup
{
    WindowSetup(cv::Size, cv::Rect) {}
    void windowsOpened() {}
    std::optional<Surroundings> known() const { return std::nullopt; }
};
#endif
