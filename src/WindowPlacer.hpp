#pragma once
// Puts "preview" and "converted" side by side when they first open (the arithmetic is
// SideBySidePlan's): one step per pass of the frame loop, after the key wait has let the windows
// draw, until the windows hold still. Only the first placement is the program's: afterwards the
// windows are the user's to move and resize, and a frame of another size moves nothing.
#include "SideBySidePlan.hpp"

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include <cstdlib>
#include <memory>
#include <optional>

#if defined(_WIN32)
#include "Win32Desktop.hpp"
using PlatformDesktop = Win32Desktop;
#elif defined(GREYCAM_X11_CHECK)
#include "X11Desktop.hpp"
using PlatformDesktop = X11Desktop;
#endif

class WindowPlacer
{
public:
    // screen: the screen the display check measured, empty when it is not known (Qt told to draw
    // elsewhere than an X display): nothing is placed then. knownBars: what the GUI library
    // adds inside each window around its image, when the windows were given their fit before
    // they were first shown; nothing is measured then.
    WindowPlacer(cv::Size frameSize, cv::Rect screen, std::optional<cv::Size> knownBars = {})
        : plan(frameSize, desktopArea(screen)), knownBars(knownBars)
    {
    }
    virtual ~WindowPlacer() = default;

    bool placed() const { return plan.finished(); }

    // One step of the placement, after both windows have shown an image.
    void step()
    {
        if (plan.finished())
            return;
        const SideBySidePlan::Readings now{read(SideBySidePlan::preview),
                                           read(SideBySidePlan::converted)};
        make(started     ? plan.next(now)
             : knownBars ? plan.startFitted(now, *knownBars)
                         : plan.start(now));
        started = true;
#if defined(_WIN32) || defined(GREYCAM_X11_CHECK)
        if (plan.finished())
            desktop.reset(); // the windows are the user's from now on
#endif
    }

protected:
    static constexpr const char* names[2] = {"preview", "converted"};

    cv::Rect desktopArea(cv::Rect screen)
    {
#if defined(_WIN32)
        (void)screen;
        desktop = std::make_unique<PlatformDesktop>();
        return desktop->workArea();
#elif defined(GREYCAM_X11_CHECK)
        if (screen.empty())
            return {};
        desktop = std::make_unique<PlatformDesktop>(std::getenv("DISPLAY"));
        return desktop->reachable() ? desktop->workArea() : screen;
#else
        return screen;
#endif
    }

    WindowReading read(int window)
    {
        const cv::Size image = cv::getWindowImageRect(names[window]).size();
#if defined(_WIN32) || defined(GREYCAM_X11_CHECK)
        if (desktop && desktop->reachable()) {
            if (!found[window]) {
                found[window] = desktop->find(names[window]);
                if (found[window])
                    desktop->nameClass(found[window], "greycam");
            }
            if (found[window])
                return desktop->read(found[window], image);
        }
#endif
        WindowReading imageOnly;
        imageOnly.image = image;
        return imageOnly;
    }

    static void make(const SideBySidePlan::Requests& requests)
    {
        for (int i : {SideBySidePlan::preview, SideBySidePlan::converted}) {
            if (requests[i].resize)
                cv::resizeWindow(names[i], requests[i].size.width, requests[i].size.height);
            if (requests[i].move)
                cv::moveWindow(names[i], requests[i].position.x, requests[i].position.y);
        }
    }

    // Before plan: the plan's construction opens the desktop.
#if defined(_WIN32) || defined(GREYCAM_X11_CHECK)
    std::unique_ptr<PlatformDesktop> desktop;
    PlatformDesktop::Window found[2] = {};
#endif
    SideBySidePlan plan;
    std::optional<cv::Size> knownBars;
    bool started = false;
};
