// Ten thousand conversions: the OpenCL objects alive (counted by the test layer, which CTest
// loads into this process) and the resident memory stay flat.
#include "FilterProbe.hpp"
#include "GreyReference.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

TEST(Soak, TenThousandConversionsKeepObjectsAndMemoryFlat)
{
    FilterProbe filter;
    void* layer = dlopen(GREYCAM_TEST_LAYER, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(layer, nullptr) << "the test layer is not loaded: run through CTest";
    const auto liveObjects = reinterpret_cast<long (*)()>(dlsym(layer, "greycamLayerLiveObjects"));
    ASSERT_NE(liveObjects, nullptr);

    const cv::Mat frame = randomFrame(640, 480, 7);
    cv::Mat grey(480, 640, CV_8UC1);
    for (int i = 0; i < 100; ++i)
        filter.apply(frame.data, grey.data, 640, 480);
    const long objects = liveObjects();
    const long resident = residentKiB();
    for (int i = 100; i < 10000; ++i)
        filter.apply(frame.data, grey.data, 640, 480);
    EXPECT_EQ(liveObjects(), objects);
    EXPECT_EQ(differingBytes(grey, referenceGrey(frame)), 0);
#ifndef GREYCAM_SANITIZE
    EXPECT_LT(residentKiB() - resident, 4 * 1024) << "resident KiB " << resident << " -> " << residentKiB();
#else
    (void)resident; // the sanitizer's allocator keeps freed memory back
#endif
    dlclose(layer);
}

} // namespace
