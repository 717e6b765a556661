// Linked into a test program whose tests open windows and send keys: the program starts an X
// server of its own before its first test and stops it after the last, so that CTest may run
// these tests side by side (each test is a process of its own there), in every build and under
// Wine. Everything the tests start meanwhile (greycam, xdotool, import) finds it in DISPLAY.
// greycam.exe gets a Wine prefix of the process's own too, when GREYCAM_WINE_PREFIX names one
// made for the run (scripts/test.sh makes it): Wine's foreground window is its server's.
#include "Greycam.hpp"
#include "VirtualDisplay.hpp"
#include "WinePrefixCopy.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {
class DisplayPerProcess : public testing::Environment
{
public:
    void SetUp() override
    {
        // The screen the window tests measure the placement on.
        display = std::make_unique<VirtualDisplay>(cv::Size(1600, 1200), ChildOptions{});
        ASSERT_TRUE(display->ready()) << display->failure();
        setenv("DISPLAY", display->name().c_str(), 1);
        // greycam is an X client here: Qt must not take a Wayland compositor instead.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XAUTHORITY");
        const char* madePrefix = std::getenv("GREYCAM_WINE_PREFIX");
        if (testingWindowsBuild() && madePrefix != nullptr && *madePrefix != '\0') {
            const char* server = std::getenv("GREYCAM_WINESERVER");
            wine = std::make_unique<WinePrefixCopy>(
                madePrefix, server != nullptr && *server != '\0' ? server : "wineserver");
        }
    }
    void TearDown() override
    {
        wine.reset(); // before the display its windows are on
        display.reset();
    }

private:
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<WinePrefixCopy> wine;
};

const testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new DisplayPerProcess);
} // namespace
