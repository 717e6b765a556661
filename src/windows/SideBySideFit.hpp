#pragma once
// The arithmetic of two windows side by side, left to right, at the top left of a work area:
// the largest image of the frame's aspect (never larger than the frame, unless a window would
// be too small to use) for which both fit with what each adds around it, and where their
// borders go.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

struct SideBySideFit
{
    static constexpr int gap = 8; // between the two windows
    // The smallest window a person can use, border included: wide enough for the title bar to
    // hold "converted" whole beside its buttons (the desktops' widths in docs/design.md), tall
    // enough to click into.
    static constexpr int smallestWidth = 250, smallestHeight = 120;

    cv::Size image;                  // in each window
    std::array<cv::Size, 2> widened; // each window beyond image and surroundings, to its smallest
    std::array<cv::Point, 2> places; // of the borders' top left corners, left window first

    bool operator==(const SideBySideFit& other) const
    {
        return image == other.image && widened == other.widened && places == other.places;
    }
    bool operator!=(const SideBySideFit& other) const { return !(*this == other); }
};

// The largest size of the frame's aspect within across x down (at least 1 x 1), larger than the
// frame or smaller.
inline cv::Size scaledTo(cv::Size frame, int across, int down)
{
    across = std::max(1, across);
    down = std::max(1, down);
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

// The frame's size, or the largest of its aspect within across x down (at least 1 x 1).
inline cv::Size scaledInto(cv::Size frame, int across, int down)
{
    if (across >= frame.width && down >= frame.height)
        return frame;
    return scaledTo(frame, across, down);
}

// The smallest size of the frame's aspect at least across x down: the side that limits is
// that long, the other follows the frame's aspect, rounded up (and no longer than an int holds:
// a frame of one row grown to a usable height can be wider than that, and is never taken).
inline cv::Size grownTo(cv::Size frame, int across, int down)
{
    const auto follow = [](int side, int from, int to) {
        return int(std::min<std::int64_t>((std::int64_t(side) * to + from - 1) / from, INT_MAX));
    };
    if (std::int64_t(across) * frame.height >= std::int64_t(down) * frame.width)
        return {across, follow(across, frame.width, frame.height)};
    return {follow(down, frame.height, frame.width), down};
}

// The image as a window that stretches it to room must be given it to show it with its aspect:
// scaled to the largest of its aspect within room (to the nearest pixel, as the window's own
// stretch draws) and centred between bands of a window's background; the image itself where
// the aspects agree to the pixel. OpenCV's Win32 windows stretch the image to the window, so
// given its bands it keeps its aspect there, as in Qt's windows; made no larger than the
// window, a large frame costs no more than the window shows.
inline const cv::Mat& withBands(const cv::Mat& image, cv::Size room, cv::Mat& banded)
{
    if (room.empty() || image.empty())
        return image;
    const cv::Size shown = scaledTo(image.size(), room.width, room.height);
    if (room.width - shown.width <= 1 && room.height - shown.height <= 1)
        return image;
    cv::Mat scaled;
    cv::resize(image, scaled, shown, 0, 0, cv::INTER_NEAREST);
    const cv::Size bands = room - shown;
    cv::copyMakeBorder(scaled, banded, bands.height / 2, bands.height - bands.height / 2,
                       bands.width / 2, bands.width - bands.width / 2, cv::BORDER_CONSTANT,
                       cv::Scalar::all(240)); // the grey of a window's background
    return banded;
}

// The fit for two windows that add around[0] and around[1] to the image: the first at the work
// area's top left, the second the gap to its right. An image whose windows would be smaller
// than a person can use is grown with its aspect until they are not, as far as the room goes;
// a window still too small (a picture too narrow for its height, say) is widened past its
// image, which then shows between bands (the GUI library keeps the aspect: Qt's windows do, and
// on Windows the program gives the image its bands itself).
inline SideBySideFit fitSideBySide(cv::Size frame, cv::Rect area,
                                   const std::array<cv::Size, 2>& around)
{
    const int across =
        (area.width - SideBySideFit::gap) / 2 - std::max(around[0].width, around[1].width);
    const int down = area.height - std::max(around[0].height, around[1].height);
    SideBySideFit fit;
    fit.image = scaledInto(frame, across, down);
    const cv::Size least(SideBySideFit::smallestWidth - std::min(around[0].width, around[1].width),
                         SideBySideFit::smallestHeight -
                             std::min(around[0].height, around[1].height));
    if (fit.image.width < least.width || fit.image.height < least.height) {
        const cv::Size grown = grownTo(frame, least.width, least.height);
        fit.image =
            grown.width <= across && grown.height <= down ? grown : scaledTo(frame, across, down);
    }
    // Widened no further than the room of a window (a screen too small for two of the smallest).
    const cv::Size smallest(
        std::min(SideBySideFit::smallestWidth, (area.width - SideBySideFit::gap) / 2),
        std::min(SideBySideFit::smallestHeight, area.height));
    for (int i : {0, 1})
        fit.widened[i] =
            cv::Size(std::max(0, smallest.width - fit.image.width - around[i].width),
                     std::max(0, smallest.height - fit.image.height - around[i].height));
    // Where two do not fit, the second as far right as it still fits, over the first if need
    // be: never beyond the area's right edge (off the screen).
    const std::int64_t besideFirst = std::int64_t(area.x) + fit.image.width + around[0].width +
                                     fit.widened[0].width + SideBySideFit::gap;
    const std::int64_t rightmost = std::max<std::int64_t>(
        area.x, std::int64_t(area.x) + area.width -
                    (std::int64_t(fit.image.width) + around[1].width + fit.widened[1].width));
    fit.places = {area.tl(), cv::Point(int(std::min(besideFirst, rightmost)), area.y)};
    return fit;
}
