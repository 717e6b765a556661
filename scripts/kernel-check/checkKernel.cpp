// Runs a kernel file as greycam does (read, built, then fed frame after frame, its buffers grown
// only for a frame with more pixels), on Oclgrind with every check it has, and prints each
// problem found with the frame it happened on. Status 0 when clean; 1 when a problem was found
// or the kernel could not be read or built.
// Usage: greycam_check_kernel KERNEL_FILE, with Oclgrind the only OpenCL platform
// (scripts/check-kernel.sh sees to that).
#include "KernelCheck.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Smaller frames of every kind after a larger one, larger ones (the buffers grow), and last a
// camera's usual size and a smaller frame after it. Every frame runs over the buffers' range,
// so the small frames come first: the simulator with every check is slow.
const std::vector<cv::Size> frames = {
    {64, 48}, {63, 48}, {64, 47}, {48, 64}, {1, 1},     {64, 1},
    {1, 48},  {17, 13}, {65, 49}, {7, 5},   {640, 480}, {639, 479},
};

std::string sizeText(const cv::Size& size)
{
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

bool built = false;
std::string kernelFile;

void explainUnbuilt()
{
    if (!built)
        std::cerr << "Nothing was checked: " << kernelFile
                  << " must be readable and build, with a kernel named \"grey\"." << std::endl;
}

// A device interface on the one platform there is, which must be Oclgrind's; its "Found: "
// line is not this tool's to print.
DeviceInterface oclgrindDevice()
{
    StandardErrorCapture quiet;
    DeviceInterface device;
    quiet.release();
    const std::string name = device.getDevice(0).getInfo<CL_DEVICE_NAME>();
    if (name.rfind("Oclgrind", 0) != 0) {
        std::cerr << "The OpenCL device is \"" << name
                  << "\", not Oclgrind's: run scripts/check-kernel.sh." << std::endl;
        std::exit(1);
    }
    return device;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "Usage: " << argv[0] << " KERNEL_FILE" << std::endl;
        return 1;
    }
    kernelFile = argv[1];
    std::atexit(explainUnbuilt);
    {
        // Built once without the API check first: a build that fails is then reported once,
        // by the program's own report, and not again by the simulator.
        setOclgrindChecks(false);
        DeviceInterface device = oclgrindDevice();
        ImageFilter filter(device, kernelFile, "grey", 3, 1, true);
    }
    built = true;

    std::cerr << "Checking " << kernelFile << " on Oclgrind (memory, uninitialised values, data "
              << "races, API use) over " << frames.size() << " frames." << std::endl;
    setOclgrindChecks(true);
    std::size_t framesWithProblems = 0;
    {
        DeviceInterface device = oclgrindDevice();
        ImageFilter filter(device, kernelFile, "grey", 3, 1, true);
        cv::RNG random(1);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            cv::Mat frame(frames[i], CV_8UC3);
            random.fill(frame, cv::RNG::UNIFORM, 0, 256);
            const FrameCheck check = checkFrame(filter, frame);
            if (check.problems.empty())
                continue;
            ++framesWithProblems;
            std::cerr << "Frame " << sizeText(frames[i])
                      << (i > 0 ? " (after " + sizeText(frames[i - 1]) + ")" : std::string())
                      << ":" << std::endl;
            for (const OclgrindProblem& problem : check.problems)
                std::cerr << "  " << describe(problem) << std::endl;
        }
    }
    // The OpenCL objects are gone before the process ends: the simulator's own clean-up at
    // exit is not safe with its value and race checks on.
    if (framesWithProblems == 0) {
        std::cerr << "Clean: no problem in " << frames.size() << " frames." << std::endl;
        return 0;
    }
    std::cerr << "Problems in " << framesWithProblems << " of " << frames.size() << " frames."
              << std::endl;
    return 1;
}
