// Twenty thousand conversions, then frames that make the buffers grow: the references greycam
// holds to OpenCL objects (counted by the test layer, which CTest loads into this process)
// and the resident memory stay flat, and destroying the filter gives back every reference
// it took.
//
// The OpenCL runtime's own memory grows by about 2 MiB over the first few thousand commands
// (it frees finished commands from threads of its own, so how far it grows depends on how busy
// the machine is): the memory is measured over the second ten thousand conversions only.
#include "FilterProbe.hpp"
#include "Greycam.hpp"
#include "GreyReference.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

using Count = long (*)();

Count layerFunction(void* layer, const char* name)
{
    const auto function = reinterpret_cast<Count>(dlsym(layer, name));
    if (function == nullptr)
        throw std::runtime_error(std::string("the test layer has no ") + name);
    return function;
}

TEST(Soak, TwentyThousandConversionsAndGrowingFramesKeepReferencesAndMemoryFlat)
{
    testDevice(); // the loader loads the layer with the first OpenCL call
    void* layer = dlopen(GREYCAM_TEST_LAYER, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(layer, nullptr) << "the test layer is not loaded: run through CTest";
    const Count liveObjects = layerFunction(layer, "greycamLayerLiveObjects");
    const Count liveReferences = layerFunction(layer, "greycamLayerLiveReferences");
    const long referencesBefore = liveReferences();
    ASSERT_GT(referencesBefore, 0) << "the layer counts nothing";
    {
        FilterProbe filter;
        const cv::Mat frame = randomFrame(640, 480, 7);
        cv::Mat grey(480, 640, CV_8UC1);
        filter.apply(frame.data, grey.data, 640, 480);
        const long objects = liveObjects();
        const long references = liveReferences();
        std::string residentTrace;
        long settled = 0;
        for (int i = 1; i <= 20000; ++i) {
            filter.apply(frame.data, grey.data, 640, 480);
            if (i % 2000 == 0)
                residentTrace += " " + std::to_string(residentKiB());
            if (i == 10000)
                settled = residentKiB();
        }
        const long resident = residentKiB(); // before the checks below start threads of their own
        EXPECT_EQ(liveObjects(), objects);
        EXPECT_EQ(liveReferences(), references);
        EXPECT_EQ(differingBytes(grey, referenceGrey(frame)), 0);
#ifndef GREYCAM_SANITIZE
        // 1 MiB over 10,000 frames: a leak of 100 bytes a frame shows.
        EXPECT_LT(resident - settled, 1024) << "resident KiB every 2000 frames:" << residentTrace;
#else
        (void)resident; // the sanitizer's allocator keeps freed memory back
        (void)settled;
#endif
        // Each larger frame replaces both buffers: the old ones must go.
        for (const cv::Size size :
             {cv::Size(800, 600), cv::Size(1024, 768), cv::Size(1280, 720), cv::Size(1920, 1080)}) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
            const cv::Mat larger = randomFrame(size.width, size.height, size.area());
            EXPECT_EQ(differingBytes(filter.convert(larger), referenceGrey(larger)), 0);
            EXPECT_EQ(filter.storedWidth(), std::uint32_t(size.width));
            EXPECT_EQ(liveObjects(), objects);
            EXPECT_EQ(liveReferences(), references);
        }
    }
    EXPECT_EQ(liveReferences(), referencesBefore);
    dlclose(layer);
}

} // namespace
