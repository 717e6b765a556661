// apply allocates nothing on the heap once the buffers for a frame size exist: every
// operator new of this process is counted while apply runs.
#include "FilterProbe.hpp"
#include "GreyReference.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Allocation, ApplyAllocatesNothingAfterTheFirstCallOfASize)
{
    FilterProbe filter;
    const cv::Mat frame = randomFrame(1280, 720, 9);
    cv::Mat grey(720, 1280, CV_8UC1);
    filter.apply(frame.data, grey.data, 1280, 720);
    counting = true;
    for (int i = 0; i < 100; ++i)
        filter.apply(frame.data, grey.data, 1280, 720);
    filter.apply(frame.data, grey.data, 640, 480); // fewer pixels: the same buffers
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

} // namespace
