#pragma once
// The arithmetic of placing "preview" and "converted" side by side, left to right, at the top
// left of the desktop's work area: each sized to show the frame at its own size when two fit,
// else scaled down with its aspect kept. It only turns what the windows report into the sizes
// and places to ask for, one step at a time, so that it can be tried on any sequence of
// readings; the calls that learn and ask are the driver's.
//
// What a window adds around its image (tool bar, status bar, the window manager's frame) is not
// known in advance, so it is measured, first at a size well inside the desktop (a window system
// that cuts windows to the screen would make the cut look like the window's own bars). A reading
// counts only when it is steady (the same on two steps in a row) and shows the window at the
// size last asked for: a stale or half-applied reading is waited out, never added up.
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

// What a window manager draws around a window: its title bar and borders.
struct FrameMargins
{
    int left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const FrameMargins& other) const
    {
        return left == other.left && top == other.top && right == other.right &&
               bottom == other.bottom;
    }
};

// One window as it is seen at one step.
struct WindowReading
{
    // The window without its frame, on the screen: the part whose size a resize asks for.
    // Empty when the window system cannot say (then only the image is read).
    cv::Rect client;
    FrameMargins frame; // around client
    cv::Size image;     // the image area inside client, as the GUI library reports it

    bool operator==(const WindowReading& other) const
    {
        return client == other.client && frame == other.frame && image == other.image;
    }
};

// What to ask of one window: a size for the part a resize sets, and where its frame's top left
// goes. Only the parts flagged are asked.
struct WindowRequest
{
    bool resize = false;
    cv::Size size;
    bool move = false;
    cv::Point position;
};

class SideBySidePlan
{
public:
    static constexpr int gap = 8; // between the two windows
    // Every step follows a pass of the frame loop; a desktop that never settles ends here.
    static constexpr int maximumSteps = 150;
    // Steady readings of a window at another size than asked before the size is asked again
    // (and as many more before the window's own size is taken).
    static constexpr int patience = 5;
    // Times a window is moved again to where it was asked to be before its place is left to
    // the window system.
    static constexpr int maximumMoveCorrections = 2;

    enum Window { preview = 0, converted = 1 };
    using Readings = std::array<WindowReading, 2>;
    using Requests = std::array<WindowRequest, 2>;

    // workArea empty: the desktop is not known, and nothing is placed.
    SideBySidePlan(cv::Size frameSize, cv::Rect workArea)
        : frame(frameSize), area(workArea), over(workArea.empty() || frameSize.empty())
    {
    }
    virtual ~SideBySidePlan() = default;

    bool finished() const { return over; }

    // The first requests, from what the windows report before any: both windows well inside
    // the desktop and apart, "preview" at the work area's top left.
    Requests start(const Readings& now)
    {
        before = now;
        return probe();
    }

    // The image size for which both windows, each adding around[i] to it, fit side by side in
    // the work area, and the places of their frames: "preview" at the top left, "converted"
    // the gap to its right.
    void sideBySide(const std::array<cv::Size, 2>& around, cv::Size& fitted,
                    std::array<cv::Point, 2>& places) const
    {
        fitted = scaledInto((area.width - gap) / 2 - std::max(around[0].width, around[1].width),
                            area.height - std::max(around[0].height, around[1].height));
        places = {area.tl(),
                  cv::Point(area.x + fitted.width + around[preview].width + gap, area.y)};
    }

    // The first requests where the windows were given their fit before they were first shown,
    // the bars inside them known then: nothing is measured, and the fit from the frames read
    // now is asked as it stands (for windows already there, a request that changes nothing),
    // so that the steps after check the windows against it.
    Requests startFitted(const Readings& now, cv::Size knownBars)
    {
        before = now;
        bars = knownBars;
        measuring = false;
        sideBySide(aroundImage(now), image, placesWanted);
        return ask({image + bars, image + bars}, placesWanted);
    }

    // The next requests, from what both windows report now (after start).
    Requests next(const Readings& now)
    {
        if (over)
            return {};
        const bool steady = readBefore && now == before;
        before = now;
        readBefore = true;
        if (++steps >= maximumSteps)
            return giveUp();
        if (!steady)
            return {};
        if (!whole(now[preview]) || !whole(now[converted]))
            return {};
        if (!sized(now[preview], preview) || !sized(now[converted], converted)) {
            // Not yet applied, or lost: asked again once; a window system that keeps a size of
            // its own (a minimum, say) is then taken at its word.
            if (++waited == patience)
                return ask(asked, placesAsked, false);
            if (waited < 2 * patience)
                return {};
        }
        waited = 0;
        if ((stale(now[preview], preview) || stale(now[converted], converted)) &&
            ++staleWaits < patience)
            return {};

        if (measuring) {
            // The image keeps the frame's aspect inside what the window leaves it, so only one of
            // its sides shows the bars: "preview" has room to spare beside its image and shows
            // those above and below, "converted" the other way round.
            bars = cv::Size(
                std::max(0, inside(now[converted], converted).width - now[converted].image.width),
                std::max(0, inside(now[preview], preview).height - now[preview].image.height));
            measuring = false;
        } else if (!showsImage(now[preview]) || !showsImage(now[converted])) {
            // The window's own bars changed since they were measured: measured again.
            if (probes < maximumProbes)
                return probe();
        }

        cv::Size fitted;
        std::array<cv::Point, 2> places;
        sideBySide(aroundImage(now), fitted, places);
        if (fitted != image || places != placesWanted) {
            image = fitted;
            placesWanted = places;
            corrections = 0;
            return ask({image + bars, image + bars}, places);
        }
        if (!moving)
            return finish();
        // The sizes hold: now the places. A window manager may put the frame elsewhere than
        // asked by a fixed offset; the offset of this reading is allowed for, a few times.
        Requests moves;
        bool allThere = true;
        for (int i : {preview, converted}) {
            if (now[i].client.empty())
                continue; // its place cannot be read: taken as asked
            const cv::Point at = now[i].client.tl() - cv::Point(now[i].frame.left, now[i].frame.top);
            if (at == placesWanted[i])
                continue;
            allThere = false;
            placesAsked[i] += placesWanted[i] - at;
            moves[i].move = true;
            moves[i].position = placesAsked[i];
        }
        if (allThere)
            return finish();
        if (corrections++ >= maximumMoveCorrections) {
            // Not put where asked: the window system places the windows itself.
            moving = false;
            return finish();
        }
        readBefore = false;
        return moves;
    }

protected:
    static constexpr int maximumProbes = 3;

    // The frame's size, or the largest of its aspect within across x down (at least 1 x 1).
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

    // What each window adds around the image, its frame included.
    std::array<cv::Size, 2> aroundImage(const Readings& now) const
    {
        std::array<cv::Size, 2> around;
        for (int i : {preview, converted}) {
            const FrameMargins& f = now[i].frame;
            around[i] = bars + cv::Size(f.left + f.right, f.top + f.bottom);
        }
        return around;
    }

    // Both windows at a size well inside the desktop (a window system that cuts windows to the
    // screen would make the cut look like bars), each with room to spare on one side.
    Requests probe()
    {
        ++probes;
        measuring = true;
        image = cv::Size();
        const cv::Size small = scaledInto(area.width / 4, area.height / 4);
        return ask({cv::Size(2 * small.width, small.height), cv::Size(small.width, 2 * small.height)},
                   {area.tl(), cv::Point(area.x + area.width / 2, area.y)});
    }

    // Whether a window resized since the last requests still reports the image it had before
    // them: the GUI library has not caught up with the window system yet.
    bool stale(const WindowReading& r, int window) const
    {
        return sizeAtAsk[window] != inside(r, window) && r.image == imageAtAsk[window];
    }

    // Whether a reading shows an image inside the window's client.
    static bool whole(const WindowReading& r)
    {
        return !r.image.empty() &&
               (r.client.empty() ||
                (r.image.width <= r.client.width && r.image.height <= r.client.height));
    }

    // Whether a reading shows the window at the size asked for.
    bool sized(const WindowReading& r, int window) const
    {
        return r.client.empty() || r.client.size() == asked[window];
    }

    // The part of the window the image is shown in: as the window system reports it, else as
    // it was asked for.
    cv::Size inside(const WindowReading& r, int window) const
    {
        return r.client.empty() ? asked[window] : r.client.size();
    }

    // Whether the window shows the image at the fitted size (the GUI library may round the
    // scaled image to a pixel either way).
    bool showsImage(const WindowReading& r) const
    {
        return std::abs(r.image.width - image.width) <= 1 &&
               std::abs(r.image.height - image.height) <= 1;
    }

    Requests ask(const std::array<cv::Size, 2>& sizes, const std::array<cv::Point, 2>& places,
                 bool fresh = true)
    {
        Requests requests;
        for (int i : {preview, converted}) {
            imageAtAsk[i] = before[i].image;
            sizeAtAsk[i] = inside(before[i], i);
            asked[i] = sizes[i];
            if (fresh)
                placesAsked[i] = places[i];
            requests[i].resize = true;
            requests[i].size = sizes[i];
            requests[i].move = moving;
            requests[i].position = placesAsked[i];
        }
        readBefore = false; // what was read before the requests says nothing after them
        staleWaits = 0;
        return requests;
    }

    // At the last step: windows still being measured get the fit from what is known so far.
    Requests giveUp()
    {
        if (!measuring)
            return finish();
        cv::Size fitted;
        std::array<cv::Point, 2> places;
        sideBySide({bars, bars}, fitted, places);
        const Requests last = ask({fitted + bars, fitted + bars}, places);
        over = true;
        return last;
    }

    Requests finish()
    {
        over = true;
        return {};
    }

    cv::Size frame;
    cv::Rect area;
    bool over;
    int steps = 0;
    int waited = 0;
    int staleWaits = 0;
    int corrections = 0;
    int probes = 0;
    bool measuring = true; // the windows' bars are being measured
    cv::Size bars;         // what a window adds to its image inside the client
    cv::Size image;        // the image size fitted to the desktop
    bool moving = true;    // the window system puts windows where they are asked to be
    bool readBefore = false;
    Readings before;
    std::array<cv::Size, 2> asked;         // the client sizes last asked for
    std::array<cv::Size, 2> sizeAtAsk;     // the client sizes when they were asked
    std::array<cv::Size, 2> imageAtAsk;    // the images reported then
    std::array<cv::Point, 2> placesAsked;  // the places last asked for
    std::array<cv::Point, 2> placesWanted; // where the frames should be
};
