#pragma once
// Places "preview" and "converted" side by side (the arithmetic is SideBySideFit's), one step
// at a time: it only turns what the windows report into the sizes and places to ask for, so
// that it can be tried on any sequence of readings; the calls that learn and ask are the
// driver's.
//
// The plan goes through four phases:
//   measure  both windows at a size well inside the desktop (a window system that cuts windows
//            to the screen would make the cut look like bars), to learn what a window adds
//            around its image inside the client: its tool bar and status bar;
//   fit      the sizes fitted to the work area asked, waited for;
//   move     the sizes hold: borders not where they were asked to be are moved again, a few
//            times, within the work area;
//   done     nothing more is asked.
// A reading counts only when it passes ReadingChecks' tests (steady, the image inside the
// client, taken by the window manager, at the size asked, not stale, moved as asked): a
// half-applied or lagging reading is waited out, never added up. What the windows add may also
// be known before they are shown (then the first requests are the fitted ones, and measuring
// happens only if the windows disagree).
#include "ReadingChecks.hpp"
#include "SideBySideFit.hpp"
#include "WindowReading.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

class SideBySidePlan
{
public:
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
    enum class Phase { measure, fit, move, done };

    // workArea empty: the desktop is not known, and nothing is placed. known: what both
    // windows add around the image, when it was learnt before they were shown.
    SideBySidePlan(cv::Size frameSize, cv::Rect workArea,
                   std::optional<Surroundings> known = std::nullopt)
        : frame(frameSize),
          area(workArea),
          known(known),
          phase(workArea.empty() || frameSize.empty() ? Phase::done : Phase::measure)
    {
    }
    virtual ~SideBySidePlan() = default;

    bool finished() const { return phase == Phase::done; }

    // The first requests, from what the windows report before any (nothing, before they are
    // mapped): the fitted sizes and places when what the windows add is known, else both
    // windows measured, "preview" at the work area's top left. Windows given their fit before
    // the map and found there are asked for what they have; a border learnt only after the map
    // is fitted to now, and bars known wrongly show in the image and are measured after all.
    Requests start(const Readings& now)
    {
        checks.first(now);
        if (finished())
            return {};
        if (!known)
            return probe();
        bars = known->bars;
        return askFor(fitSideBySide(frame, area, aroundImage(now)));
    }

    // The next requests, from what both windows report now (after start).
    Requests next(const Readings& now)
    {
        if (finished())
            return {};
        const bool held = checks.heldStill(now);
        if (++steps >= maximumSteps)
            return giveUp(now);
        if (!held || !ReadingChecks::imagesInside(now) || !ReadingChecks::managed(now))
            return {};
        if (!checks.atSizesAsked(now)) {
            // Not yet applied, or lost: asked again once; a window system that keeps a size of
            // its own (a minimum, say) is then taken at its word.
            if (++sizeWaits == patience)
                return ask(checks.lastSizesAsked(), placesAsked);
            if (sizeWaits < 2 * patience)
                return {};
        }
        sizeWaits = 0;
        if (checks.stale(now) && ++staleWaits < patience)
            return {};
        // A move not applied after as many steady readings is one the window system ignores.
        if (!checks.moved(now) && ++moveWaits < patience)
            return {};
        if (phase == Phase::measure)
            measureBars(now);
        else if (!showsFittedImage(now) && probes < maximumProbes)
            return probe(); // the window's own bars changed since they were measured
        return fitOrMove(now);
    }

protected:
    static constexpr int maximumProbes = 3;

    // Whether both windows show the image at the fitted size (the GUI library may round the
    // scaled image to a pixel either way).
    bool showsFittedImage(const Readings& now) const
    {
        return std::all_of(now.begin(), now.end(), [&](const WindowReading& r) {
            return std::abs(r.image.width - fitted.image.width) <= 1 &&
                   std::abs(r.image.height - fitted.image.height) <= 1;
        });
    }

    // The phases' steps.

    // Both windows at a size well inside the desktop, each with room to spare on one side.
    Requests probe()
    {
        ++probes;
        phase = Phase::measure;
        fitted = {};
        const cv::Size small = scaledTo(frame, area.width / 4, area.height / 4);
        const cv::Size wide(2 * small.width, small.height), tall(small.width, 2 * small.height);
        return ask({wide, tall}, {area.tl(), cv::Point(area.x + area.width / 2, area.y)});
    }

    // The image keeps the frame's aspect inside what the window leaves it, so only one of its
    // sides shows the bars: "preview" has room to spare beside its image and shows those above
    // and below, "converted" the other way round.
    void measureBars(const Readings& now)
    {
        const cv::Size besideImage =
            checks.inside(now[converted], converted) - now[converted].image;
        const cv::Size aboveImage = checks.inside(now[preview], preview) - now[preview].image;
        bars = cv::Size(std::max(0, besideImage.width), std::max(0, aboveImage.height));
    }

    // The fit for what the windows add now; asked when it is new, else the places are checked.
    Requests fitOrMove(const Readings& now)
    {
        const SideBySideFit fit = fitSideBySide(frame, area, aroundImage(now));
        if (fit != fitted)
            return askFor(fit);
        phase = Phase::move;
        return correctPlaces(now);
    }

    Requests askFor(const SideBySideFit& fit)
    {
        fitted = fit;
        corrections = 0;
        phase = Phase::fit;
        return ask({fit.image + bars + fit.widened[0], fit.image + bars + fit.widened[1]},
                   fit.places);
    }

    // A window manager may put the border elsewhere than asked by a fixed offset; the offset of
    // this reading is allowed for, a few times. A correction never asks for a place where the
    // client would leave the work area: a far one says the window system places the windows
    // itself, and one applied late would lose the window.
    Requests correctPlaces(const Readings& now)
    {
        Requests moves;
        bool allThere = true;
        for (int i : {preview, converted}) {
            const WindowReading& r = now[i];
            if (r.client.empty())
                continue; // its place cannot be read: taken as asked
            const cv::Point at = r.client.tl() - cv::Point(r.border.left, r.border.top);
            if (at == fitted.places[i])
                continue;
            allThere = false;
            // An offset no larger than the border is the window manager's way of reading a
            // place (the client's corner, say): allowed for. A larger one is a place of the
            // manager's own (fluxbox puts a new window where it finds room): asked again as is.
            const cv::Point offset = at - placesAsked[i];
            const bool byTheBorder = std::abs(offset.x) <= r.border.left + r.border.right &&
                                     std::abs(offset.y) <= r.border.top + r.border.bottom;
            placesAsked[i] =
                withinWorkArea(byTheBorder ? fitted.places[i] - offset : fitted.places[i], r);
            moves[i].move = true;
            moves[i].position = placesAsked[i];
        }
        if (allThere || corrections++ >= maximumMoveCorrections)
            return finish(); // there, or placed by the window system itself
        for (int i : {preview, converted})
            checks.askedToMove(i, moves[i].move ? std::optional(moves[i].position) : std::nullopt);
        moveWaits = 0;
        return moves;
    }

    // A place for the border's top left such that the window's client lies in the work area.
    cv::Point withinWorkArea(cv::Point place, const WindowReading& r) const
    {
        const auto clamp = [](int value, int low, int high) {
            return std::max(low, std::min(value, std::max(low, high)));
        };
        const cv::Point least = area.tl() - cv::Point(r.border.left, r.border.top);
        return {clamp(place.x, least.x, least.x + area.width - r.client.width),
                clamp(place.y, least.y, least.y + area.height - r.client.height)};
    }

    // At the last step: windows still being measured get the fit from what is known so far.
    Requests giveUp(const Readings& now)
    {
        if (phase != Phase::measure)
            return finish();
        const Requests last = askFor(fitSideBySide(frame, area, aroundImage(now)));
        phase = Phase::done;
        return last;
    }

    Requests finish()
    {
        phase = Phase::done;
        return {};
    }

    // What each window adds around the image: the bars and its border, as read where the window
    // shows one, else as known before the map (a border may be drawn only after it, and a window
    // manager may tell it only then).
    std::array<cv::Size, 2> aroundImage(const Readings& now) const
    {
        const auto borderOf = [&](const WindowReading& r) {
            return r.border == Border{} && known ? known->border : r.border;
        };
        return {bars + borderOf(now[preview]).size(), bars + borderOf(now[converted]).size()};
    }

    Requests ask(const std::array<cv::Size, 2>& sizes, const std::array<cv::Point, 2>& places)
    {
        Requests requests;
        for (int i : {preview, converted}) {
            placesAsked[i] = places[i];
            requests[i] = {true, sizes[i], true, places[i]};
            checks.askedToMove(i, places[i]);
        }
        checks.asked(sizes);
        staleWaits = 0;
        moveWaits = 0;
        return requests;
    }

    cv::Size frame;
    cv::Rect area;
    std::optional<Surroundings> known;
    Phase phase;
    int steps = 0;
    int sizeWaits = 0;
    int staleWaits = 0;
    int moveWaits = 0;
    int corrections = 0;
    int probes = 0;
    cv::Size bars;        // what a window adds to its image inside the client
    SideBySideFit fitted; // asked last; empty while measuring
    ReadingChecks checks;
    std::array<cv::Point, 2> placesAsked; // the places last asked for
};
