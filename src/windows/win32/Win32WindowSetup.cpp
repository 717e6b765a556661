// On Windows: each window shows greycam's icon (the program's first icon resource, from
// src/greycam.rc), in its title bar and on the task bar. The windows are placed once shown, by
// WindowPlacer.
#include "Win32.hpp"
#include "Win32Desktop.hpp"
#include "WindowReading.hpp"
#include "WindowSetup.hpp"
#include "WindowTitles.hpp"

#include <opencv2/core.hpp>

#include <optional>

class Win32WindowSetup : public WindowSetup::Backend
{
public:
    void windowsOpened() override
    {
        const HINSTANCE program = GetModuleHandleW(nullptr);
        const auto icon = [program](int metric) {
            return reinterpret_cast<LPARAM>(LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                       GetSystemMetrics(metric),
                                                       GetSystemMetrics(metric), LR_SHARED));
        };
        const LPARAM big = icon(SM_CXICON), small = icon(SM_CXSMICON);
        if (big == 0)
            return; // a program without the resource (the unit tests)
        Win32Desktop desktop;
        for (const char* name : windowTitles::inOrder)
            if (const HWND window = desktop.find(name)) {
                SendMessageW(window, WM_SETICON, ICON_BIG, big);
                SendMessageW(window, WM_SETICON, ICON_SMALL, small);
            }
    }

    // Nothing is known before the windows are shown (the default known()): WindowPlacer
    // measures them.
};

std::unique_ptr<WindowSetup::Backend> WindowSetup::openBackend(cv::Size, const CheckedDisplay&)
{
    return std::make_unique<Win32WindowSetup>();
}
