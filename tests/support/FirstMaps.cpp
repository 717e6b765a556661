#include "FirstMaps.hpp"
#include "Desktop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace {
// The first window mapped with that title: the display holds greycam's windows only (a Wine
// build's windows carry Wine's process id, not the child's).
std::optional<WatchedWindow> titled(const std::vector<WatchedWindow>& all, const std::string& title)
{
    for (const WatchedWindow& window : all)
        if (window.title == title)
            return window;
    return std::nullopt;
}

// Each window's entry, for the checks that follow; a title never mapped has none.
template <typename Check>
void forEachSeen(const WatchedRun& run, const Check& check)
{
    for (const char* title : {"preview", "converted"}) {
        SCOPED_TRACE(title);
        const auto found = run.seen.find(title);
        if (found == run.seen.end())
            ADD_FAILURE() << "never seen mapped";
        else
            check(found->second);
    }
}
} // namespace

WatchedRun watchGreycam(const cv::Mat& frame, const std::function<void(const Shown&)>& whileShown)
{
    GreycamDir dir(true, false);
    dir.writePreview(frame);
    WatchedRun run;
    const MapWatcher watcher;
    const std::pair<const char*, const cv::Rect*> settled[] = {
        {"preview", &run.settled.previewPlace}, {"converted", &run.settled.convertedPlace}};
    // Taken before the key: the windows' end is no part of what is looked at. The watcher reads
    // its events on a thread of its own: it is waited for until it saw the settled places.
    run.outcome = runUntilKey(greycamOptions(dir.path()), &run.settled, [&](ChildProcess&) {
        watcher.waitFor(
            [&](const std::vector<WatchedWindow>& all) {
                for (const auto& [title, place] : settled) {
                    const auto window = titled(all, title);
                    if (!window || placesSeen(window->geometries).empty() ||
                        placesSeen(window->geometries).back() != *place)
                        return false;
                }
                return true;
            },
            std::chrono::seconds(10));
        const std::vector<WatchedWindow> all = watcher.windows();
        for (const auto& entry : settled)
            if (const auto window = titled(all, entry.first))
                run.seen[entry.first] = *window;
        if (whileShown)
            whileShown(run.settled);
    });
    return run;
}

void expectNamedAtFirstMap(const WatchedRun& run)
{
    forEachSeen(run, [](const WatchedWindow& seen) {
        EXPECT_EQ(seen.classAtMap, (WindowClass{"greycam", "greycam"}))
            << "WM_CLASS at the first map; " << seen.describe();
    });
}

void expectIconAtFirstMap(const WatchedRun& run)
{
    forEachSeen(run, [](const WatchedWindow& seen) {
        EXPECT_TRUE(seen.iconAtMap) << "no _NET_WM_ICON at the first map; " << seen.describe();
    });
}

std::string geometriesSeen(const std::vector<cv::Rect>& geometries)
{
    std::ostringstream text;
    for (const cv::Rect& g : geometries)
        text << (text.tellp() > 0 ? ", " : "") << g.width << "x" << g.height << "+" << g.x << "+"
             << g.y;
    return text.str();
}

cv::Mat iconOf(const std::string& windowId, int size)
{
    // One image after the other: width, height, then ARGB pixels row by row.
    const std::vector<long> values = propertyValues(windowId, "_NET_WM_ICON");
    for (std::size_t at = 0; at + 2 <= values.size();) {
        const long width = values[at], height = values[at + 1];
        const std::size_t pixels = std::size_t(width * height);
        if (width <= 0 || height <= 0 || at + 2 + pixels > values.size())
            break;
        if (width == size && height == size) {
            cv::Mat icon(size, size, CV_8UC4);
            for (std::size_t i = 0; i < pixels; ++i) {
                const unsigned long argb = static_cast<unsigned long>(values[at + 2 + i]);
                icon.at<cv::Vec4b>(int(i) / size, int(i) % size) = cv::Vec4b(
                    argb & 0xff, (argb >> 8) & 0xff, (argb >> 16) & 0xff, (argb >> 24) & 0xff);
            }
            return icon;
        }
        at += 2 + pixels;
    }
    return {};
}
