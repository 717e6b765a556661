#pragma once
// The tests a reading of both windows must pass before the placement acts on it, and what they
// remember of the last requests. Window systems and GUI libraries catch up with a request over
// several passes, and in parts: a reading taken meanwhile would be added up wrongly.
#include "WindowReading.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <optional>

class ReadingChecks
{
public:
    using Readings = std::array<WindowReading, 2>;

    // What the windows report before any request.
    void first(const Readings& now) { before = now; }

    // Both windows were asked for these sizes, after the last reading.
    void asked(const std::array<cv::Size, 2>& sizes)
    {
        for (int i : {0, 1}) {
            imageAtAsk[i] = before[i].image;
            sizeAtAsk[i] = inside(before[i], i);
            sizesAsked[i] = sizes[i];
        }
        forget();
    }
    // The window was asked to put its border's top left at place, after the last reading (none:
    // it was not asked to move).
    void askedToMove(int window, std::optional<cv::Point> place)
    {
        clientAtMove[window] = before[window].client.tl();
        placeAsked[window] = place;
        forget();
    }
    // The windows were asked something: what was read before says nothing after it.
    void forget() { readBefore = false; }

    const std::array<cv::Size, 2>& lastSizesAsked() const { return sizesAsked; }

    // Steady: both windows read the same as at the step before, with no request between
    // (records this reading for the next step).
    bool heldStill(const Readings& now)
    {
        const bool held = readBefore && now == before;
        before = now;
        readBefore = true;
        return held;
    }

    // Each window shows an image, inside its client.
    static bool imagesInside(const Readings& now)
    {
        return std::all_of(now.begin(), now.end(), [](const WindowReading& r) {
            return !r.image.empty() && (r.client.empty() || (r.image.width <= r.client.width &&
                                                             r.image.height <= r.client.height));
        });
    }

    // Each window taken by the window manager, where one runs.
    static bool managed(const Readings& now)
    {
        return std::all_of(now.begin(), now.end(),
                           [](const WindowReading& r) { return r.managed; });
    }

    // Each window is at the size last asked for.
    bool atSizesAsked(const Readings& now) const
    {
        for (int i : {0, 1})
            if (!now[i].client.empty() && now[i].client.size() != sizesAsked[i])
                return false;
        return true;
    }

    // Each window asked to move is where it was asked to be, or has moved since it was asked
    // (the window manager may put it elsewhere): a desktop may apply a move passes after a
    // resize asked with it, and a place judged before would be corrected by the wrong offset.
    bool moved(const Readings& now) const
    {
        for (int i : {0, 1}) {
            const WindowReading& r = now[i];
            if (placeAsked[i] && !r.client.empty() && r.client.tl() == clientAtMove[i] &&
                r.client.tl() - cv::Point(r.border.left, r.border.top) != *placeAsked[i])
                return false;
        }
        return true;
    }

    // Stale: a window resized since the last request still reports the image it had before
    // it (the GUI library has not caught up with the window system yet).
    bool stale(const Readings& now) const
    {
        for (int i : {0, 1})
            if (sizeAtAsk[i] != inside(now[i], i) && now[i].image == imageAtAsk[i])
                return true;
        return false;
    }

    // The part of the window the image is shown in: as the window system reports it, else as
    // it was asked for.
    cv::Size inside(const WindowReading& r, int window) const
    {
        return r.client.empty() ? sizesAsked[window] : r.client.size();
    }

private:
    bool readBefore = false;
    Readings before;
    std::array<cv::Size, 2> sizesAsked;    // the client sizes last asked for
    std::array<cv::Size, 2> sizeAtAsk;     // the client sizes when they were asked
    std::array<cv::Size, 2> imageAtAsk;    // the images reported then
    std::array<cv::Point, 2> clientAtMove; // where each client was when last asked to move
    std::array<std::optional<cv::Point>, 2> placeAsked; // the border's place asked then
};
