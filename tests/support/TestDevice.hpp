#pragma once
// One device interface per test process, made on first use (it writes its "Found: " line then).
#include "DeviceInterface.hpp"

inline DeviceInterface& testDevice()
{
    static DeviceInterface device;
    return device;
}
