#include "FirstMaps.hpp"

#include <gtest/gtest.h>

#include <sstream>

WatchedRun watchGreycam(const cv::Mat& frame)
{
    GreycamDir dir(true, false);
    dir.writePreview(frame);
    WatchedRun run;
    MapWatch watch({"preview", "converted"});
    // Taken before the key: the windows' end is no part of what is looked at.
    run.outcome = runUntilKey(greycamOptions(dir.path()), &run.settled,
                              [&](ChildProcess&) { run.seen = watch.seen(); });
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
