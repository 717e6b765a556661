// The placement's start where the windows were given their fit before they were first shown
// (the bars inside them known then): windows found at that fit are left as they are; a frame
// learnt only after the map moves "converted" by it; bars that were wrong are measured after
// all. The expected sizes and places are worked out by hand for a 1920 x 1080 work area, a
// 640 x 480 frame and Qt's bars of 48 rows.
#include "SideBySidePlan.hpp"

#include <gtest/gtest.h>

namespace {

const cv::Rect area(0, 0, 1920, 1080);
const cv::Size frameSize(640, 480);
const cv::Size qtBars(0, 48);
// Known before the map: Qt's bars, but no frame (the window manager did not tell it then).
const Surroundings barsOnly{qtBars, {}};

WindowReading reading(cv::Point clientAt, cv::Size client, Border border, cv::Size image)
{
    WindowReading r;
    r.client = cv::Rect(clientAt, client);
    r.border = border;
    r.image = image;
    return r;
}

bool asksAnything(const SideBySidePlan::Requests& requests)
{
    return requests[0].resize || requests[0].move || requests[1].resize || requests[1].move;
}

// Steps the plan on the same readings until it asks something or ends (at most 20 steps).
SideBySidePlan::Requests nextRequests(SideBySidePlan& plan, const SideBySidePlan::Readings& now)
{
    for (int step = 0; step < 20 && !plan.finished(); ++step) {
        const SideBySidePlan::Requests requests = plan.next(now);
        if (asksAnything(requests))
            return requests;
    }
    return {};
}

TEST(FittedStart, WindowsAlreadyAtTheFitAreLeftAsTheyAre)
{
    SideBySidePlan plan(frameSize, area, barsOnly);
    const SideBySidePlan::Readings atFit{reading({0, 0}, {640, 528}, {}, {640, 480}),
                                         reading({648, 0}, {640, 528}, {}, {640, 480})};
    const SideBySidePlan::Requests first = plan.start(atFit);
    for (int i : {SideBySidePlan::preview, SideBySidePlan::converted}) {
        EXPECT_EQ(first[i].size, cv::Size(640, 528)) << "window " << i;
        EXPECT_EQ(first[i].position, atFit[i].client.tl()) << "window " << i;
    }
    EXPECT_FALSE(asksAnything(nextRequests(plan, atFit)));
    EXPECT_TRUE(plan.finished());
}

TEST(FittedStart, AFrameLearntAfterTheMapMovesConvertedByIt)
{
    // Fitted with no frame (the window manager did not answer in time); mapped, each client
    // sits inside a frame of 5 px sides, 29 px above and 5 px below, at the places asked.
    SideBySidePlan plan(frameSize, area, barsOnly);
    const Border border{5, 29, 5, 5};
    const SideBySidePlan::Readings mapped{reading({5, 29}, {640, 528}, border, {640, 480}),
                                          reading({653, 29}, {640, 528}, border, {640, 480})};
    const SideBySidePlan::Requests first = plan.start(mapped);
    // Still 1:1 (946 x 998 of room each); "converted" now 640 + 10 + 8 from the left edge.
    EXPECT_EQ(first[SideBySidePlan::converted].size, cv::Size(640, 528));
    EXPECT_EQ(first[SideBySidePlan::converted].position, cv::Point(658, 0));
    EXPECT_EQ(first[SideBySidePlan::preview].position, cv::Point(0, 0));

    const SideBySidePlan::Readings moved{mapped[0],
                                         reading({663, 29}, {640, 528}, border, {640, 480})};
    EXPECT_FALSE(asksAnything(nextRequests(plan, moved)));
    EXPECT_TRUE(plan.finished());
}

TEST(FittedStart, BarsThatWereWrongAreMeasuredAfterAll)
{
    // The windows' bars are 60 rows, not the 48 known: the image is drawn at 624 x 468.
    SideBySidePlan plan(frameSize, area, barsOnly);
    const SideBySidePlan::Readings atFit{reading({0, 0}, {640, 528}, {}, {624, 468}),
                                         reading({648, 0}, {640, 528}, {}, {624, 468})};
    plan.start(atFit);
    const SideBySidePlan::Requests probe = nextRequests(plan, atFit);
    // The measuring sizes: the frame's aspect in a quarter of the area (360 x 270), doubled
    // across for "preview" and down for "converted".
    EXPECT_EQ(probe[SideBySidePlan::preview].size, cv::Size(720, 270));
    EXPECT_EQ(probe[SideBySidePlan::converted].size, cv::Size(360, 540));
    EXPECT_FALSE(plan.finished());
}

} // namespace
