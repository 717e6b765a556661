// What a person sees from the moment greycam's windows first appear on a bare X screen (no
// window manager): both named greycam with its icon, and each at its final place and size from
// that first map on, with no measuring sizes shown on the way.
#include "FirstMaps.hpp"

#include <gtest/gtest.h>

namespace {

struct FirstMapCase
{
    const char* name;
    cv::Size frame;
};

class FirstMap : public testing::TestWithParam<FirstMapCase>
{
};

TEST_P(FirstMap, NamedWithIconAndAtTheFinalGeometryFromTheFirstMap)
{
    const WatchedRun run = watchGreycam(cv::Mat(GetParam().frame, CV_8UC3, cv::Scalar(0, 0, 255)));
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.standardError;
    expectNamedWithIconAtFirstMap(run);
    const std::pair<const char*, cv::Rect> settled[] = {{"preview", run.settled.previewPlace},
                                                        {"converted", run.settled.convertedPlace}};
    for (const auto& [title, place] : settled) {
        const auto found = run.seen.find(title);
        if (found == run.seen.end())
            continue; // said above
        EXPECT_EQ(found->second.clientGeometries, std::vector<cv::Rect>{place})
            << title << " seen at " << geometriesSeen(found->second.clientGeometries);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, FirstMap,
                         testing::Values(FirstMapCase{"FrameFitsAtItsSize", {640, 480}},
                                         FirstMapCase{"FrameScaledDown", {1920, 1080}}),
                         [](const testing::TestParamInfo<FirstMapCase>& info) {
                             return info.param.name;
                         });

} // namespace
