#pragma once
// The arithmetic of two windows side by side, left to right, at the top left of a work area:
// the largest image of the frame's aspect (never larger than the frame) for which both fit with
// what each adds around it, and where their frames go.
#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstdint>

struct SideBySideFit
{
    static constexpr int gap = 8; // between the two windows

    cv::Size image;                 // in each window
    std::array<cv::Point, 2> places; // of the frames' top left corners, left window first

    bool operator==(const SideBySideFit& other) const
    {
        return image == other.image && places == other.places;
    }
    bool operator!=(const SideBySideFit& other) const { return !(*this == other); }
};

// The frame's size, or the largest of its aspect within across x down (at least 1 x 1).
inline cv::Size scaledInto(cv::Size frame, int across, int down)
{
    across = std::max(1, across);
    down = std::max(1, down);
    if (across >= frame.width && down >= frame.height)
        return frame;
    // The side that limits is cut to the room there is and the other follows the frame's
    // aspect, rounded down; the first is then brought back to the second's exact aspect,
    // rounded to the nearest pixel.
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

// The fit for two windows that add around[0] and around[1] to the image: the first at the work
// area's top left, the second the gap to its right.
inline SideBySideFit fitSideBySide(cv::Size frame, cv::Rect area,
                                   const std::array<cv::Size, 2>& around)
{
    SideBySideFit fit;
    fit.image = scaledInto(frame,
                           (area.width - SideBySideFit::gap) / 2 -
                               std::max(around[0].width, around[1].width),
                           area.height - std::max(around[0].height, around[1].height));
    fit.places = {area.tl(), cv::Point(area.x + fit.image.width + around[0].width +
                                           SideBySideFit::gap,
                                       area.y)};
    return fit;
}
