#pragma once
// One device interface per test process, made on first use (it writes its "Found: " line then).
// When GREYCAM_TEST_PLATFORM names a platform (a run of the tests on another implementation),
// the first test to use the device fails unless it is on that platform.
#include "DeviceInterface.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline bool onTheNamedPlatform(cl::Device& device)
{
    const char* wanted = std::getenv("GREYCAM_TEST_PLATFORM");
    if (wanted == nullptr || *wanted == '\0')
        return true;
    const std::string platform =
        cl::Platform(device.getInfo<CL_DEVICE_PLATFORM>()).getInfo<CL_PLATFORM_NAME>();
    EXPECT_EQ(platform, wanted) << "the tests run on another platform than the one named";
    return platform == wanted;
}

inline DeviceInterface& testDevice()
{
    static DeviceInterface device;
    static const bool named = onTheNamedPlatform(device.getDevice(0));
    (void)named;
    return device;
}
