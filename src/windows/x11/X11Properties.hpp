#pragma once
// What the placement reads of X window properties, from the property as the server hands it
// over: any program may set any property to any type, format and length (a window manager's
// own idea of _NET_WORKAREA, say), so each reader takes only what it can use and what keeps a
// window on the screen, and nothing otherwise.
#include "WindowReading.hpp"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

struct X11Property
{
    std::uint32_t type = 0; // an atom: CARDINAL, WINDOW, ATOM, STRING...; 0 when there is none
    int format = 0;         // bits per item: 8, 16 or 32
    std::string bytes;
};

// The 32-bit items of a property of format 32, whatever its type (CARDINAL, WINDOW and ATOM are
// all 32-bit items); none of any other format, and none of bytes short of an item.
inline std::vector<std::uint32_t> cardinalsOf(const X11Property& property)
{
    if (property.format != 32)
        return {};
    std::vector<std::uint32_t> values(property.bytes.size() / 4);
    if (!values.empty())
        std::memcpy(values.data(), property.bytes.data(), values.size() * 4);
    return values;
}

// The work area of the current desktop (_NET_CURRENT_DESKTOP, _NET_WORKAREA: x, y, width,
// height for each desktop) within the screen; the screen where none is given for it, or where
// what is given leaves nothing of the screen.
inline cv::Rect workAreaFrom(const std::vector<std::uint32_t>& current,
                             const std::vector<std::uint32_t>& areas, cv::Rect screen)
{
    const std::size_t at = 4 * std::size_t(current.empty() ? 0 : current[0]);
    if (areas.size() < at + 4)
        return screen;
    // In 64 bits: a corner and a size of 32 bits each can lie past what an int holds.
    const std::int64_t left = std::max<std::int64_t>(areas[at], screen.x);
    const std::int64_t top = std::max<std::int64_t>(areas[at + 1], screen.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t(areas[at]) + areas[at + 2], screen.br().x);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t(areas[at + 1]) + areas[at + 3], screen.br().y);
    if (right <= left || bottom <= top)
        return screen;
    return {int(left), int(top), int(right - left), int(bottom - top)};
}

// The border of _NET_FRAME_EXTENTS (left, right, top, bottom); none unless it has four items,
// and none where they add up to more than the screen across or down (no window could be
// placed inside such a border).
inline std::optional<Border> borderFrom(const std::vector<std::uint32_t>& extents, cv::Rect screen)
{
    if (extents.size() != 4 ||
        std::uint64_t(extents[0]) + extents[1] > std::uint64_t(std::max(0, screen.width)) ||
        std::uint64_t(extents[2]) + extents[3] > std::uint64_t(std::max(0, screen.height)))
        return std::nullopt;
    return Border{int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])};
}

// Whether a window is taken by the window manager: one that names itself
// (_NET_SUPPORTING_WM_CHECK on the root) sets WM_STATE once it has; with none, every window
// stands where it was asked.
inline bool takenByWindowManager(const X11Property& supportingCheck, const X11Property& state)
{
    return cardinalsOf(supportingCheck).empty() || !state.bytes.empty();
}
