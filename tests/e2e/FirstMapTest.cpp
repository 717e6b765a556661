// What a person sees from the moment greycam's windows first appear on a bare X screen (no
// window manager): both named greycam with its icon, and each at its final place and size from
// that first map on, with no measuring sizes shown on the way. The Windows build shows the same
// icon (Wine hands a window's icon to X as _NET_WM_ICON).
#include "FirstMaps.hpp"
#include "GreycamIcon.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <vector>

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
    if (testingWindowsBuild())
        GTEST_SKIP() << "the Windows build sizes its windows once they are shown";
    const WatchedRun run = watchGreycam(cv::Mat(GetParam().frame, CV_8UC3, cv::Scalar(0, 0, 255)));
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.standardError;
    expectNamedAtFirstMap(run);
    expectIconAtFirstMap(run);
    const std::pair<const char*, cv::Rect> settled[] = {{"preview", run.settled.previewPlace},
                                                        {"converted", run.settled.convertedPlace}};
    for (const auto& [title, place] : settled) {
        const auto found = run.seen.find(title);
        if (found == run.seen.end())
            continue; // said above
        EXPECT_EQ(placesSeen(found->second.geometries), std::vector<cv::Rect>{place})
            << title << ": " << found->second.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, FirstMap,
                         testing::Values(FirstMapCase{"FrameFitsAtItsSize", {640, 480}},
                                         FirstMapCase{"FrameScaledDown", {1920, 1080}},
                                         // Grown to the smallest usable window, and too thin
                                         // for it: widened past the image.
                                         FirstMapCase{"FrameGrown", {16, 16}},
                                         FirstMapCase{"FrameWidened", {200, 3000}}),
                         [](const testing::TestParamInfo<FirstMapCase>& info) {
                             return info.param.name;
                         });

// The icon is greycam's own drawing, not a toolkit's or Wine's default: at 32 x 32 each channel
// within 2 of it.
TEST(Windows, BothShowGreycamsIcon)
{
    const cv::Mat drawn = drawGreycamIcon(32);
    watchGreycam(cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 255)), [&](const Shown& shown) {
        for (const std::string& window : {shown.previewWindow, shown.convertedWindow}) {
            const cv::Mat icon = iconOf(window, 32);
            ASSERT_FALSE(icon.empty()) << "window " << window << " carries no 32 x 32 icon";
            // Opaque pixels compared whole; the edge's part-transparent ones by their alpha
            // only, since a toolkit that keeps icons premultiplied rounds their colours.
            cv::Mat opaque, difference;
            cv::extractChannel(drawn, opaque, 3);
            cv::absdiff(icon, drawn, difference);
            std::vector<cv::Mat> channels;
            cv::split(difference, channels);
            EXPECT_LE(cv::norm(channels[3], cv::NORM_INF), 2.0) << "alpha, window " << window;
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(cv::norm(channels[c], cv::NORM_INF, opaque == 255), 2.0)
                    << "colour, window " << window;
        }
    });
}

} // namespace
