#pragma once
// What the placement must give whatever the screen, work area, surroundings and picture: sizes
// that are never negative and never overflow, and both windows inside the work area, side by
// side, whenever a window of the smallest image fits there. Shared by the placement's fuzz
// target and the window-property readers' (whose readings go on into the placement).
#include "SideBySideFit.hpp"
#include "SideBySidePlan.hpp"
#include "SimulatedDesktop.hpp"

#include <opencv2/core.hpp>

#include <array>
#include <cassert>
#include <cstdint>

// r inside area, counted in 64 bits.
inline bool insideArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                       const cv::Rect& area)
{
    return width >= 0 && height >= 0 && x >= area.x && y >= area.y &&
           x + width <= std::int64_t(area.x) + area.width &&
           y + height <= std::int64_t(area.y) + area.height;
}

// Whether a 1 x 1 image fits in each window, with what it adds, side by side in area.
inline bool roomForTwo(const cv::Rect& area, const std::array<cv::Size, 2>& around)
{
    const std::int64_t across = (std::int64_t(area.width) - SideBySideFit::gap) / 2 -
                                std::max(around[0].width, around[1].width);
    const std::int64_t down =
        std::int64_t(area.height) - std::max(around[0].height, around[1].height);
    return across >= 1 && down >= 1;
}

inline void checkFit(cv::Size frame, const cv::Rect& area, const std::array<cv::Size, 2>& around)
{
    const SideBySideFit fit = fitSideBySide(frame, area, around);
    assert(fit.image.width >= 1 && fit.image.height >= 1);
    for (int i : {0, 1})
        assert(fit.widened[i].width >= 0 && fit.widened[i].height >= 0);
    // The second window's corner inside the area even where two do not fit.
    assert(area.empty() || (fit.places[1].x >= area.x && fit.places[1].x < area.br().x));
    if (!roomForTwo(area, around))
        return;
    std::array<std::int64_t, 2> right{};
    for (int i : {0, 1}) {
        const std::int64_t width =
            std::int64_t(fit.image.width) + around[i].width + fit.widened[i].width;
        const std::int64_t height =
            std::int64_t(fit.image.height) + around[i].height + fit.widened[i].height;
        assert(insideArea(fit.places[i].x, fit.places[i].y, width, height, area));
        right[i] = fit.places[i].x + width;
    }
    assert(fit.places[0] == area.tl());
    assert(fit.places[1].x >= right[0] + SideBySideFit::gap);
}

// The plan run on a simulated desktop that behaves as how says: no size asked is negative, and
// every place asked for a window's border is one from which its client can lie in the work
// area: no further up or left than the border, and inside the area's right and bottom edges.
// honest: a desktop that does what it is asked, at once; there both windows end inside the
// work area where they fit.
inline void checkPlan(cv::Size frame, cv::Size screen, const cv::Rect& area, const Behaviour& how,
                      bool honest)
{
    SimulatedDesktop desktop(how, frame, screen);
    SideBySidePlan plan(frame, area);
    const auto asked = [&](const SideBySidePlan::Requests& requests) {
        for (const WindowRequest& request : requests) {
            if (request.resize)
                assert(request.size.width >= 0 && request.size.height >= 0);
            if (request.move)
                assert(request.position.x >= std::int64_t(area.x) - how.border.left &&
                       request.position.y >= std::int64_t(area.y) - how.border.top &&
                       request.position.x < std::int64_t(area.x) + area.width &&
                       request.position.y < std::int64_t(area.y) + area.height);
        }
        desktop.make(requests);
    };
    asked(plan.start(desktop.read()));
    for (int pass = 0; pass < 2 * SideBySidePlan::maximumSteps && !plan.finished(); ++pass) {
        desktop.tick();
        asked(plan.next(desktop.read()));
    }
    assert(plan.finished());
    desktop.tick();
    const cv::Size around = how.bars + how.border.size();
    if (!honest || !roomForTwo(area, {around, around}))
        return;
    for (int i : {0, 1}) {
        const cv::Rect outer = desktop.outer(i);
        assert(insideArea(outer.x, outer.y, outer.width, outer.height, area));
    }
    assert(desktop.outer(1).x >= desktop.outer(0).br().x);
}
