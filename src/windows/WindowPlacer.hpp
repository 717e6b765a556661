#pragma once
// Puts "preview" and "converted" side by side when they first open (the steps are
// SideBySidePlan's): one step per pass of the frame loop, after the key wait has let the windows
// draw, until the windows hold still. Only the first placement is the program's: afterwards the
// windows are the user's to move and resize, and a frame of another size moves nothing.
#include "DisplayCheck.hpp"
#include "ImageShowing.hpp"
#include "SideBySidePlan.hpp"
#include "WindowReading.hpp"
#include "WindowSystem.hpp"
#include "WindowTitles.hpp"

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include <memory>
#include <optional>

class WindowPlacer
{
public:
    // display: what the display check found; nothing is placed where it found no window system
    // to ask. known: what the windows add around the image, when it was learnt before they were
    // shown (no measuring then).
    WindowPlacer(cv::Size frameSize, const CheckedDisplay& display,
                 std::optional<Surroundings> known = std::nullopt)
        : system(display.windowSystem()),
          plan(frameSize,
               display.state() == CheckedDisplay::State::onWindowSystem ? system->workArea()
                                                                        : cv::Rect(),
               known),
          frame(frameSize)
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
        make(started ? plan.next(now) : plan.start(now));
        started = true;
        if (plan.finished())
            system.reset(); // the windows are the user's from now on
    }

protected:
    // The GUI library's side of the windows.
    virtual cv::Size imageSize(const char* title) { return shownImageSize(title, frame); }
    virtual void resize(const char* title, cv::Size size)
    {
        cv::resizeWindow(title, size.width, size.height);
    }
    virtual void move(const char* title, cv::Point place)
    {
        cv::moveWindow(title, place.x, place.y);
    }

    WindowReading read(int window)
    {
        const cv::Size image = imageSize(windowTitles::inOrder[window]);
        return system ? system->read(windowTitles::inOrder[window], image)
                      : WindowReading::imageOnly(image);
    }

    void make(const SideBySidePlan::Requests& requests)
    {
        for (int i : {SideBySidePlan::preview, SideBySidePlan::converted}) {
            if (requests[i].resize)
                resize(windowTitles::inOrder[i], requests[i].size);
            if (requests[i].move)
                move(windowTitles::inOrder[i], requests[i].position);
        }
    }

    std::shared_ptr<WindowSystem> system; // before plan, whose work area it gives
    SideBySidePlan plan;
    cv::Size frame;
    bool started = false;
};
