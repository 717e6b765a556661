#pragma once
// A simulated window system that behaves as the desktops greycam meets do: bars inside the
// window, a frame around it, readings that lag behind or come half applied, moves ignored,
// offset or late, windows cut to the screen, a frame drawn late. The placement's tests run on it.
#include "SideBySidePlan.hpp"
#include "WindowReading.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The pixels between the two windows' frames, as a person sees them: the tests' own figure.
constexpr int windowGap = 8;
const Border openboxLike{1, 20, 1, 5};
const Border xfwmLike{5, 29, 5, 5};
const Border wineLike{4, 23, 4, 4};

// How a window system answers; every field is one way it may stray from the obvious.
struct Behaviour
{
    cv::Size bars{0, 48};       // the GUI library's tool and status bars inside the client
    cv::Size opensAt{400, 300}; // each window's client when the system first shows it
    int barsFromStep = 0;       // ... from this step on; smaller before (a status bar shown late)
    Border border;              // the window manager's
    bool honoursMoves = true;   // frames go where asked (else the system places them)
    int movesIgnoredFirst = 0;  // moves ignored at first, as a window manager placing new windows
    cv::Point moveOffset;       // frames put this far from where asked
    int movesLateBy = 0;        // readings after a move that still show the place before it
    bool cutsToScreen = false;  // a window never reaches beyond the screen
    cv::Size minimum;           // a window is never smaller than this
    bool clientRead = true;     // the client's place and size are read (else only the image)
    std::array<int, 2> staleReadings{}; // each window's image readings after a resize that still
                                        // show the size before it
    int heightLagsBy = 0;               // passes a resize's height comes after its width
    int framedFromStep = 0;             // the frame drawn from this step on (none before)
    int resizesDropped = 0;             // the first resizes are lost
    bool neverSettles = false;          // the image reading changes on every step
    int managedFromStep = 0; // the window manager takes the windows from this step on ...
    std::optional<cv::Point> placesConverted; // ... and then puts "converted" here itself
    // Each window's frame where the system first shows it, the top left.
    std::array<cv::Point, 2> opensFramesAt{cv::Point(300, 200), cv::Point(400, 250)};
};

// The scaled image as the GUI library draws it: the frame's aspect kept inside room, the side
// that does not limit rounded down.
inline cv::Size keptAspect(cv::Size frame, cv::Size room)
{
    if (room.width <= 0 || room.height <= 0)
        return {0, 0};
    const int across = int(std::int64_t(room.height) * frame.width / frame.height);
    if (across <= room.width)
        return {across, room.height};
    return {room.width, int(std::int64_t(room.width) * frame.height / frame.width)};
}

class SimulatedDesktop
{
public:
    SimulatedDesktop(const Behaviour& how, cv::Size frameSize, cv::Size screen)
        : how(how),
          frameSize(frameSize),
          screen(screen)
    {
        for (int i = 0; i < 2; ++i) {
            windows[i].outer = how.opensFramesAt[i];
            windows[i].client = windows[i].target = how.opensAt;
            windows[i].image = windows[i].shownBefore = imageIn(windows[i].client);
        }
    }

    void make(const SideBySidePlan::Requests& requests)
    {
        for (int i = 0; i < 2; ++i) {
            if (requests[i].resize)
                resize(i, requests[i].size);
            if (requests[i].move)
                move(i, requests[i].position);
            if (requests[i].move && !requests[i].resize)
                ++correctionCount[i];
        }
    }
    void resize(int i, cv::Size size)
    {
        ++requestCount;
        if (resizesLost++ >= how.resizesDropped)
            windows[i].target = size;
    }
    void move(int i, cv::Point position)
    {
        ++requestCount;
        moves[i].push_back(
            cv::Rect(position + cv::Point(border().left, border().top), windows[i].target));
        if (how.honoursMoves && movesSeen[i]++ >= how.movesIgnoredFirst)
            pendingMoves.push_back({i, step + 1 + how.movesLateBy, position + how.moveOffset});
    }

    // One pass of the frame loop: the system applies what it was asked, as it does.
    void tick()
    {
        ++step;
        applyMovesDue();
        if (step == how.managedFromStep && how.placesConverted)
            windows[1].outer = *how.placesConverted;
        for (int i = 0; i < 2; ++i) {
            Window& w = windows[i];
            cv::Size next = w.target;
            if (w.client.height != next.height && w.client.width != next.width)
                w.heightHeld = how.heightLagsBy;
            if (w.heightHeld > 0 && w.client.height != next.height) {
                next.height = w.client.height;
                --w.heightHeld;
            }
            next.width = std::max(next.width, how.minimum.width);
            next.height = std::max(next.height, how.minimum.height);
            if (how.cutsToScreen) {
                const Border f = border();
                next.width = std::min(next.width, screen.width - w.outer.x - f.left - f.right);
                next.height = std::min(next.height, screen.height - w.outer.y - f.top - f.bottom);
            }
            if (next != w.client) {
                w.shownBefore = w.image;
                w.staleLeft = how.staleReadings[i];
                w.sizes.push_back(next);
            }
            w.client = next;
            w.image = imageIn(next);
        }
    }

    SideBySidePlan::Readings read() { return {read(0, imageReading(0)), read(1, imageReading(1))}; }
    // The image as the GUI library reports it.
    cv::Size imageReading(int i)
    {
        Window& w = windows[i];
        cv::Size image = w.staleLeft > 0 ? w.shownBefore : w.image;
        if (w.staleLeft > 0)
            --w.staleLeft;
        if (how.neverSettles)
            image.width -= step % 2;
        return image;
    }
    // The window as the window system reports it.
    WindowReading read(int i, cv::Size image) const
    {
        WindowReading r = WindowReading::imageOnly(image);
        r.managed = step >= how.managedFromStep;
        if (how.clientRead) {
            r.border = border();
            r.client = cv::Rect(windows[i].outer + cv::Point(r.border.left, r.border.top),
                                windows[i].client);
        }
        return r;
    }

    // The window as a person sees it, frame included.
    cv::Rect outer(int i) const
    {
        const Border f = border();
        return {windows[i].outer, windows[i].client + cv::Size(f.left + f.right, f.top + f.bottom)};
    }
    cv::Size client(int i) const { return windows[i].client; }
    // Every size the window took, in order.
    const std::vector<cv::Size>& sizes(int i) const { return windows[i].sizes; }
    cv::Size image(int i) const { return windows[i].image; }
    int requests() const { return requestCount; }
    // Moves asked without a resize (from make).
    int corrections(int i) const { return correctionCount[i]; }
    // Where each move asked would put the client, were it taken for the frame's place.
    const std::vector<cv::Rect>& movesAsked(int i) const { return moves[i]; }

private:
    struct Move
    {
        int window;
        int dueAt; // the step that applies it
        cv::Point outer;
    };

    // The moves whose time has come, in the order they were asked.
    void applyMovesDue()
    {
        const auto due = [&](const Move& m) { return m.dueAt <= step; };
        for (const Move& m : pendingMoves)
            if (due(m))
                windows[m.window].outer = m.outer;
        pendingMoves.erase(std::remove_if(pendingMoves.begin(), pendingMoves.end(), due),
                           pendingMoves.end());
    }

    struct Window
    {
        cv::Point outer; // top left of the frame
        cv::Size client; // applied
        cv::Size target; // asked
        cv::Size image;  // drawn now
        cv::Size shownBefore;
        int staleLeft = 0;
        int heightHeld = 0;
        std::vector<cv::Size> sizes;
    };

    Border border() const { return step >= how.framedFromStep ? how.border : Border{}; }
    cv::Size bars() const
    {
        return step >= how.barsFromStep ? how.bars : cv::Size(how.bars.width, how.bars.height / 2);
    }
    cv::Size imageIn(cv::Size client) const { return keptAspect(frameSize, client - bars()); }

    Behaviour how;
    cv::Size frameSize, screen;
    std::array<Window, 2> windows;
    std::array<int, 2> movesSeen{};
    std::array<std::vector<cv::Rect>, 2> moves;
    std::vector<Move> pendingMoves; // not applied yet
    std::array<int, 2> correctionCount{};
    int resizesLost = 0;
    int step = 0;
    int requestCount = 0;
};
