#pragma once
// greycam run once while its windows are watched from their first map on (MapWatcher): what a
// person saw of them, besides how the run ended.
#include "Greycam.hpp"
#include "MapWatcher.hpp"

#include <opencv2/core.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct WatchedRun
{
    Outcome outcome;
    Shown settled;                             // the windows once settled
    std::map<std::string, WatchedWindow> seen; // "preview" and "converted" from their first map
};

// Runs greycam on frame (as its preview.png) until its windows settle, runs whileShown on them,
// then ends it with a key.
WatchedRun watchGreycam(const cv::Mat& frame,
                        const std::function<void(const Shown&)>& whileShown = {});

// Both windows carried greycam's class (instance and class) when first mapped.
void expectNamedAtFirstMap(const WatchedRun& run);
// Both windows carried an icon (_NET_WM_ICON) when first mapped.
void expectIconAtFirstMap(const WatchedRun& run);

// Geometries for messages: "640x528+0+0, ...".
std::string geometriesSeen(const std::vector<cv::Rect>& geometries);

// The icon a window carries (_NET_WM_ICON) at size x size, as 8-bit BGRA; empty when it carries
// none of that size.
cv::Mat iconOf(const std::string& windowId, int size);
