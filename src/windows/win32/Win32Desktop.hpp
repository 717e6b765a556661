#pragma once
// What Windows tells about its work area and the program's own windows.
#include "Win32.hpp"
#include "WindowReading.hpp"
#include "WindowSystem.hpp"

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <string>

class Win32Desktop : public WindowSystem
{
public:
    using Window = HWND;

    // The screen less the task bar.
    cv::Rect workArea() override
    {
        RECT work;
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
            return {int(work.left), int(work.top), int(work.right - work.left),
                    int(work.bottom - work.top)};
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }

    // Found once. Task bars group windows by process on Windows: nothing to name.
    WindowReading read(const std::string& title, cv::Size image) override
    {
        Window& window = found[title];
        if (window == nullptr)
            window = find(title);
        return window != nullptr ? readWindow(window, image) : WindowReading::imageOnly(image);
    }

    // This process's top-level window titled name, null while there is none.
    Window find(const std::string& name)
    {
        Search search{name, nullptr};
        EnumWindows(&Win32Desktop::match, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // The window's client area and its border on the screen, and the image size the GUI library
    // reports. A window that cannot be read gives an empty client.
    WindowReading readWindow(Window window, cv::Size image)
    {
        WindowReading reading;
        reading.image = image;
        RECT inside, outside;
        POINT origin{0, 0};
        if (!GetClientRect(window, &inside) || !ClientToScreen(window, &origin) ||
            !GetWindowRect(window, &outside))
            return reading;
        reading.client = {int(origin.x), int(origin.y), int(inside.right), int(inside.bottom)};
        reading.border = {int(origin.x - outside.left), int(origin.y - outside.top),
                          int(outside.right - origin.x - inside.right),
                          int(outside.bottom - origin.y - inside.bottom)};
        return reading;
    }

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

    std::map<std::string, Window> found;
};
