#pragma once
// Puts "preview" and "converted" side by side, left to right, when they first open: each sized to
// show the frame at its own size when two fit on the desktop, else scaled down with its aspect
// kept. Only the first placement is the program's: afterwards the windows are the user's to
// move and resize, and a frame of another size moves nothing.
//
// What a window adds around its image (tool bar, status bar, borders, title) differs between
// window systems and desktops, so it is measured: each step, taken once per pass of the frame
// loop after the key wait (which lets the windows draw), compares the image area shown with
// the one asked for and corrects the window's size.
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

#include <algorithm>
#include <cstdint>

#include "Win32.hpp"

class WindowPlacer
{
public:
    // desktop: where the windows may go; empty when it is not known (nothing is placed then).
    WindowPlacer(cv::Size frameSize, cv::Rect desktop)
        : frame(frameSize),
          area(desktop),
          done(desktop.empty() || frameSize.empty())
    {
    }
    virtual ~WindowPlacer() = default;

    bool placed() const { return done; }

    // One step of the placement, after both windows have shown an image.
    void step()
    {
        if (done)
            return;
        if (steps++ == 0) {
            // Measured first at a size well inside the desktop, so that no window system cuts
            // the window to the screen and makes that look like the window's own bars.
            image = scaledInto(area.width / 4, area.height / 4);
            place("preview", area.x);
            return;
        }
        const cv::Rect shown = cv::getWindowImageRect("preview");
        // The image's place in its window gives the window's title and border; the border on
        // the right is taken to equal the one on the left.
        top = std::max(0, shown.y - area.y);
        border = std::max(0, shown.x - area.x - std::max(0, shown.width - image.width) / 2);
        const bool whole = shown.width >= image.width && shown.height >= image.height;
        if (!whole && steps <= maximumSteps) {
            // More room is needed around the image: bars above and below first, then beside.
            if (shown.height < image.height)
                chrome.height += image.height - shown.height;
            else
                chrome.width += image.width - shown.width;
            if (!measuring)
                fit();
            place("preview", area.x);
            return;
        }
        if (measuring) {
            measuring = false;
            fit();
            place("preview", area.x);
            return;
        }
        place("converted", area.x + outerWidth() + gap);
        done = true;
    }

    // The desktop's area for windows: the work area on Windows (the task bar left out);
    // elsewhere the screen that the display check measured.
    static cv::Rect desktopArea(cv::Rect measuredScreen)
    {
#ifdef _WIN32
        RECT work;
        if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
            return {int(work.left), int(work.top), int(work.right - work.left),
                    int(work.bottom - work.top)};
        (void)measuredScreen;
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
#else
        return measuredScreen;
#endif
    }

protected:
    static constexpr int gap = 8;          // between the two windows
    static constexpr int maximumSteps = 6; // steps that may correct the window's size

    int outerWidth() const { return image.width + chrome.width + 2 * border; }

    // The image size for which two windows fit side by side: the frame's, or smaller.
    void fit()
    {
        image = scaledInto((area.width - gap) / 2 - chrome.width - 2 * border,
                           area.height - chrome.height - top - border);
    }

    // The frame's size, or the largest of its aspect within across x down.
    cv::Size scaledInto(int across, int down) const
    {
        across = std::max(1, across);
        down = std::max(1, down);
        if (across >= frame.width && down >= frame.height)
            return frame;
        // The side that limits is cut to the room there is and the other follows the frame's
        // aspect, rounded down; the first is then brought back to the second's exact aspect.
        const auto follow = [](int side, int from, int to) {
            return std::max(1, int(std::int64_t(side) * to / from));
        };
        const auto back = [](int limit, int other, int from, int to) {
            return std::max(1, std::min(limit, int((std::int64_t(other) * to + from / 2) / from)));
        };
        if (std::int64_t(across) * frame.height <= std::int64_t(down) * frame.width) {
            const int height = follow(across, frame.width, frame.height);
            return {back(across, height, frame.height, frame.width), height};
        }
        const int width = follow(down, frame.height, frame.width);
        return {width, back(down, width, frame.width, frame.height)};
    }

    void place(const char* window, int x)
    {
        cv::resizeWindow(window, image.width + chrome.width, image.height + chrome.height);
        cv::moveWindow(window, x, area.y);
    }

    cv::Size frame;
    cv::Rect area;
    bool done;
    int steps = 0;
    bool measuring = true; // the window's own parts are measured at a small size first
    cv::Size image;        // the image area asked for
    cv::Size chrome{0, 0}; // what the window adds to the image's size
    int border = 0;        // the window's frame on each side
    int top = 0;           // from the window's top to its image
};
