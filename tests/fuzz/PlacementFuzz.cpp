// The placement's arithmetic over any screen, work area, border, bars and picture size, and the
// plan on a simulated desktop that strays in any of the ways it models.
#include "PlacementChecks.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

// A rectangle inside screen (empty ones included).
cv::Rect areaIn(FuzzedDataProvider& in, cv::Size screen)
{
    const int x = in.ConsumeIntegralInRange(0, screen.width);
    const int y = in.ConsumeIntegralInRange(0, screen.height);
    return {x, y, in.ConsumeIntegralInRange(0, screen.width - x),
            in.ConsumeIntegralInRange(0, screen.height - y)};
}

Border borderFrom(FuzzedDataProvider& in, int most)
{
    Border border;
    for (int* side : {&border.left, &border.top, &border.right, &border.bottom})
        *side = in.ConsumeIntegralInRange(0, most);
    return border;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // X gives screens of 16-bit sides; a camera's frame is of any positive size.
    const cv::Size screen(in.ConsumeIntegralInRange(0, 65535), in.ConsumeIntegralInRange(0, 65535));
    const cv::Rect area = areaIn(in, screen);
    const cv::Size frame(in.ConsumeIntegralInRange(1, INT_MAX),
                         in.ConsumeIntegralInRange(1, INT_MAX));
    std::array<cv::Size, 2> around;
    for (cv::Size& each : around)
        each = cv::Size(in.ConsumeIntegralInRange(0, 65535), in.ConsumeIntegralInRange(0, 65535));
    checkFit(frame, area, around);

    Behaviour how;
    const bool honest = in.ConsumeBool();
    how.bars = cv::Size(in.ConsumeIntegralInRange(0, 200), in.ConsumeIntegralInRange(0, 200));
    how.border = borderFrom(in, 100);
    if (!honest) {
        how.opensAt =
            cv::Size(in.ConsumeIntegralInRange(0, 4000), in.ConsumeIntegralInRange(0, 4000));
        how.barsFromStep = in.ConsumeIntegralInRange(0, 10);
        how.honoursMoves = in.ConsumeBool();
        how.movesIgnoredFirst = in.ConsumeIntegralInRange(0, 5);
        how.moveOffset =
            cv::Point(in.ConsumeIntegralInRange(-50, 50), in.ConsumeIntegralInRange(-50, 50));
        how.movesLateBy = in.ConsumeIntegralInRange(0, 5);
        how.cutsToScreen = in.ConsumeBool();
        how.minimum =
            cv::Size(in.ConsumeIntegralInRange(0, 500), in.ConsumeIntegralInRange(0, 500));
        how.clientRead = in.ConsumeBool();
        how.staleReadings = {in.ConsumeIntegralInRange(0, 5), in.ConsumeIntegralInRange(0, 5)};
        how.heightLagsBy = in.ConsumeIntegralInRange(0, 5);
        how.framedFromStep = in.ConsumeIntegralInRange(0, 10);
        how.resizesDropped = in.ConsumeIntegralInRange(0, 5);
        how.neverSettles = in.ConsumeBool();
        how.managedFromStep = in.ConsumeIntegralInRange(0, 10);
        if (in.ConsumeBool())
            how.placesConverted = cv::Point(in.ConsumeIntegralInRange(0, screen.width),
                                            in.ConsumeIntegralInRange(0, screen.height));
    }
    // The plan's frames are a camera's: up to what the filter takes (2^32 bytes).
    const cv::Size cameraFrame(in.ConsumeIntegralInRange(1, 1 << 16),
                               in.ConsumeIntegralInRange(1, 1 << 14));
    checkPlan(cameraFrame, screen, area, how, honest);
    return 0;
}
