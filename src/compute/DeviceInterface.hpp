#pragma once
// Chooses the OpenCL devices, and owns the context on them and the one command queue.
#include "CallCheck.hpp"
#include "OpenCLRuntime.hpp"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

class DeviceInterface
{
public:
    // Searches the devices, reports what it found, creates the context and the queue.
    DeviceInterface()
        : devices(findDevices())
    {
        if (devices.empty()) {
            // Nothing to compute on: stop here rather than ask for a queue on a device
            // that is not in the list.
            std::cerr << "No OpenCL GPU, accelerator or CPU device is available." << std::endl;
            std::exit(1);
        }
        context = cl::Context(devices);
        queue = cl::CommandQueue(context, getDevice(0), 0, &errorCode);
        CHECK_CALL_RELEASING(errorCode, [this] { release(); });
    }

    // Shares the devices, the context and the queue: takes references, searches nothing.
    DeviceInterface(const DeviceInterface&) = default;
    DeviceInterface& operator=(const DeviceInterface&) = default;
    virtual ~DeviceInterface() = default;

    cl::Device& getDevice(std::uint32_t i)
    {
        assert(devices.size() > i);
        return devices[i];
    }
    cl::Context& getContext() { return context; }
    cl::CommandQueue& getQueue() { return queue; }

    // Drops this instance's references, in the destructor's order.
    void release()
    {
        queue = cl::CommandQueue();
        context = cl::Context();
        devices.clear();
    }

    // GPUs and accelerators of the first platform that has any, else its CPUs.
    static std::vector<cl::Device> findDevices()
    {
        std::vector<cl::Device> deviceVector;
        std::cerr << "Found: ";
        if (!openclRuntimeLoadable()) {
            std::cerr << "NO device." << std::endl;
            std::cerr << "No OpenCL runtime is installed: OpenCL.dll cannot be loaded."
                      << std::endl;
            std::exit(1);
        }
        if (getDevicesOfType(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR, deviceVector))
            std::cerr << "GPU/ACCELERATOR device." << std::endl;
        else if (getDevicesOfType(CL_DEVICE_TYPE_CPU, deviceVector))
            std::cerr << "CPU device." << std::endl;
        else
            std::cerr << "NO device." << std::endl;
        return deviceVector;
    }

    // Fills deviceVector with the devices of devType of the first platform that has any.
    static bool getDevicesOfType(cl_device_type devType, std::vector<cl::Device>& deviceVector)
    {
        std::vector<cl::Platform> platforms;
        CHECK_CALL(cl::Platform::get(&platforms));
        for (auto pit = platforms.begin(); pit != platforms.end(); ++pit) {
            const cl_int status = pit->getDevices(devType, &deviceVector);
            if (status == CL_DEVICE_NOT_FOUND)
                continue;
            // A failed call's report names this line: its text stays on it.
            // clang-format off
            checkCall(status, projectRelative(__FILE__), __LINE__, "pit->getDevices(devType, &deviceVector)");
            // clang-format on
            if (!deviceVector.empty())
                return true;
        }
        deviceVector.clear();
        return false;
    }

protected:
    std::vector<cl::Device> devices;
    cl::Context context;
    cl::CommandQueue queue;
};
