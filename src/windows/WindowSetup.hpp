#pragma once
// What the program does around opening its windows, for the GUI library the build has: on Qt
// the application's name and icon and the fit before the first map (qt/); on Windows the icon
// (win32/); elsewhere nothing (none/).
#include "DisplayCheck.hpp"
#include "WindowReading.hpp"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>

// Before anything of the GUI library runs. Qt wants a private runtime folder (XDG_RUNTIME_DIR):
// where the variable is unset, the folder Qt would fall back to is named before Qt looks, so that
// it does not warn on every run (qt/); the other GUI libraries want nothing (none/).
void nameDefaultRuntimeDirectory();

class WindowSetup
{
public:
    // What each GUI library's setup does; by default nothing.
    class Backend
    {
    public:
        virtual ~Backend() = default;
        virtual void windowsOpened() {}
        virtual std::optional<Surroundings> known() const { return std::nullopt; }
    };

    // Before the windows open. display: what the display check found.
    WindowSetup(cv::Size frameSize, const CheckedDisplay& display)
        : backend(openBackend(frameSize, display))
    {
    }

    // Once both windows are open.
    void windowsOpened() { backend->windowsOpened(); }

    // What the windows add around the image, when it was learnt before they were shown: given
    // to WindowPlacer.
    std::optional<Surroundings> known() const { return backend->known(); }

private:
    // Defined once, in the build's back end.
    static std::unique_ptr<Backend> openBackend(cv::Size frameSize, const CheckedDisplay& display);

    std::unique_ptr<Backend> backend;
};
