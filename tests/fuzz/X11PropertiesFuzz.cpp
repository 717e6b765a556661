// The X11 back end's readers of window properties, each property of any type, format and
// length, and the placement they lead to: never a crash, never a work area or border that
// puts a window outside the screen.
#include "PlacementChecks.hpp"
#include "x11/X11Properties.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

// The type, the format and the bytes are drawn independently, so they need not agree: format 32
// can come with a length that is no multiple of 4, or with no bytes at all.
X11Property propertyFrom(FuzzedDataProvider& in)
{
    X11Property property;
    property.type = in.ConsumeIntegral<std::uint32_t>();
    // Mostly the formats the server has, now and then any other.
    const int formats[] = {0, 8, 16, 32, 32, 32};
    property.format = in.ConsumeBool() ? in.ConsumeIntegral<std::uint8_t>()
                                       : formats[in.ConsumeIntegralInRange(0, 5)];
    // At most 80 bytes, 20 values at format 32, so that one property leaves input for those read
    // after it.
    property.bytes = in.ConsumeRandomLengthString(80);
    return property;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // Either side may be 0, which makes the screen empty.
    const cv::Rect screen(0, 0, in.ConsumeIntegral<std::uint16_t>(),
                          in.ConsumeIntegral<std::uint16_t>());
    const X11Property current = propertyFrom(in);
    const X11Property areas = propertyFrom(in);
    const X11Property supportingCheck = propertyFrom(in);
    const std::array<X11Property, 2> extents = {propertyFrom(in), propertyFrom(in)};
    const std::array<X11Property, 2> states = {propertyFrom(in), propertyFrom(in)};
    // At the most 65536 x 16384 pixels, 3221225472 bytes at 3 a pixel, which still fits in 32
    // bits.
    const cv::Size frame(in.ConsumeIntegralInRange(1, 1 << 16),
                         in.ConsumeIntegralInRange(1, 1 << 14));
    const cv::Size bars(in.ConsumeIntegralInRange(0, 200), in.ConsumeIntegralInRange(0, 200));

    for (const X11Property* property :
         {&current, &areas, &supportingCheck, &extents[0], &extents[1]}) {
        const std::vector<std::uint32_t> values = cardinalsOf(*property);
        // Whole values only: 10 bytes at format 32 give 2, the last 2 bytes dropped; another
        // format gives none.
        assert(values.size() == (property->format == 32 ? property->bytes.size() / 4 : 0));
    }
    const cv::Rect work = workAreaFrom(cardinalsOf(current), cardinalsOf(areas), screen);
    assert(insideArea(work.x, work.y, work.width, work.height, screen));
    // Whatever the properties hold, only an empty screen may lead to an empty work area.
    assert(screen.empty() || !work.empty());

    std::array<Border, 2> borders;
    for (int i : {0, 1}) {
        // Without a usable reading, borders[i] stays as it was default-made.
        if (const std::optional<Border> border = borderFrom(cardinalsOf(extents[i]), screen)) {
            assert(border->left >= 0 && border->top >= 0 && border->right >= 0 &&
                   border->bottom >= 0);
            // This bound keeps the sums below small: 200 of bars and 65535 of border at most, far
            // from overflowing an int.
            assert(border->size().width <= screen.width && border->size().height <= screen.height);
            borders[i] = *border;
        }
        (void)takenByWindowManager(supportingCheck, states[i]);
    }
    // The fit takes each window's own surroundings; the simulated desktop has one border for both,
    // so the plan below runs with the first window's.
    checkFit(frame, work, {bars + borders[0].size(), bars + borders[1].size()});
    Behaviour how;
    how.bars = bars;
    how.border = borders[0];
    checkPlan(frame, screen.size(), work, how, true);
    return 0;
}
