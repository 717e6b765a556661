#pragma once
// What Windows tells about its work area and the program's own windows.
#ifdef _WIN32
#include "SideBySidePlan.hpp"
#include "Win32.hpp"

#include <opencv2/core.hpp>

#include <string>

class Win32Desktop
{
public:
    using Window = HWND;

    bool reachable() const { return true; }

    // The screen less the task bar.
    cv::Rect workArea() const
    {
        RECT work;
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
            return {int(work.left), int(work.top), int(work.right - work.left),
                    int(work.bottom - work.top)};
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }

    // This process's top-level window titled name, null while there is none.
    Window find(const std::string& name)
    {
        Search search{name, nullptr};
        EnumWindows(&Win32Desktop::match, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // The window's client area and its frame on the screen, and the image size the GUI library
    // reports. A window that cannot be read gives an empty client.
    WindowReading read(Window window, cv::Size image)
    {
        WindowReading reading;
        reading.image = image;
        RECT inside, outside;
        POINT origin{0, 0};
        if (!GetClientRect(window, &inside) || !ClientToScreen(window, &origin) ||
            !GetWindowRect(window, &outside))
            return reading;
        reading.client = {int(origin.x), int(origin.y), int(inside.right), int(inside.bottom)};
        reading.frame = {int(origin.x - outside.left), int(origin.y - outside.top),
                         int(outside.right - origin.x - inside.right),
                         int(outside.bottom - origin.y - inside.bottom)};
        return reading;
    }

    // Task bars group windows by process on Windows: nothing to name.
    void nameClass(Window, const std::string&) {}

protected:
    struct Search
    {
        const std::string& name;
        HWND found;
    };

    static BOOL CALLBACK match(HWND window, LPARAM searching)
    {
        Search& search = *reinterpret_cast<Search*>(searching);
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char title[256];
        const int length = GetWindowTextA(window, title, int(sizeof title));
        if (process == GetCurrentProcessId() && length >= 0 &&
            search.name == std::string(title, std::size_t(length))) {
            search.found = window;
            return FALSE;
        }
        return TRUE;
    }
};
#endif
