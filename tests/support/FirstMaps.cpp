#include "FirstMaps.hpp"
#include "Desktop.hpp"

#include <gtest/gtest.h>

#include <sstream>

WatchedRun watchGreycam(const cv::Mat& frame, const std::function<void(const Shown&)>& whileShown)
{
    GreycamDir dir(true, false);
    dir.writePreview(frame);
    WatchedRun run;
    MapWatch watch({"preview", "converted"});
    // Taken before the key: the windows' end is no part of what is looked at.
    run.outcome = runUntilKey(greycamOptions(dir.path()), &run.settled,
                              [&](ChildProcess&) {
                                  run.seen = watch.seen();
                                  if (whileShown)
                                      whileShown(run.settled);
                              });
    return run;
}

void expectNamedWithIconAtFirstMap(const WatchedRun& run)
{
    for (const char* title : {"preview", "converted"}) {
        SCOPED_TRACE(title);
        const auto found = run.seen.find(title);
        ASSERT_NE(found, run.seen.end()) << "never seen mapped";
        EXPECT_EQ(found->second.classAtMap, "greycam/greycam") << "WM_CLASS at the first map";
        EXPECT_TRUE(found->second.iconAtMap) << "no _NET_WM_ICON at the first map";
    }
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
                icon.at<cv::Vec4b>(int(i) / size, int(i) % size) =
                    cv::Vec4b(argb & 0xff, (argb >> 8) & 0xff, (argb >> 16) & 0xff, (argb >> 24) & 0xff);
            }
            return icon;
        }
        at += 2 + pixels;
    }
    return {};
}
