// Speed of ImageFilter::apply against its peers, on the same OpenCL device, in one process:
// OpenCV's own OpenCL path, OpenCV on the CPU (all threads and one), the floor of the fixed
// command sequence (the same transfers around a kernel that does nothing), the device's
// memory limit for the job (a kernel that only moves 3 bytes in and 1 byte out per pixel),
// and a host memcpy of the same bytes.
//
//   greycam_bench [--csv=ratios.csv] [Google Benchmark flags]
#include "GreyKernel.hpp"
#include "ImageFilter.hpp"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kernelFile = std::string(GREYCAM_SOURCE_DIR) + "/" + greyKernel::file;

// Same arguments as "grey"; does nothing.
const char* const emptyKernel =
    "__kernel void grey(__global const uchar* input, __global uchar* output,\n"
    "                   const uint width, const uint height) {}\n";

// Same arguments and range as "grey"; moves 3 bytes in and 1 byte out per pixel, no arithmetic
// beyond combining the three loads so that none is dropped.
const char* const copyKernel =
    "__kernel void grey(__global const uchar* input, __global uchar* output,\n"
    "                   const uint width, const uint height)\n"
    "{\n"
    "    const uint pixel = get_global_id(1) * get_global_size(0) + get_global_id(0);\n"
    "    const uchar3 p = vload3(pixel, input);\n"
    "    output[pixel] = p.x | p.y | p.z;\n"
    "}\n";

struct Size
{
    int width;
    int height;
    std::string label() const { return std::to_string(width) + "x" + std::to_string(height); }
};
const Size sizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

DeviceInterface& device()
{
    static DeviceInterface instance;
    return instance;
}

ImageFilter& filter(const char* which)
{
    static std::map<std::string, std::unique_ptr<ImageFilter>> filters;
    auto& f = filters[which];
    if (!f) {
        const std::string w = which;
        const bool apply = w == "apply";
        f = std::make_unique<ImageFilter>(device(),
                                          apply          ? kernelFile
                                          : w == "floor" ? emptyKernel
                                                         : copyKernel,
                                          greyKernel::name, greyKernel::bytesPerPixelIn,
                                          greyKernel::bytesPerPixelOut, apply);
    }
    return *f;
}

cv::Mat frameOf(const Size& size)
{
    cv::Mat frame(size.height, size.width, CV_8UC3);
    cv::randu(frame, 0, 256);
    return frame;
}

void setBytes(benchmark::State& state, const Size& size)
{
    state.SetBytesProcessed(state.iterations() * std::int64_t(size.width) * size.height * 4);
}

void runFilter(benchmark::State& state, const char* which, Size size)
{
    ImageFilter& f = filter(which);
    const cv::Mat frame = frameOf(size);
    cv::Mat grey(size.height, size.width, CV_8UC1);
    f.apply(frame.data, grey.data, size.width, size.height); // buffers exist before timing
    for (auto _ : state) {
        f.apply(frame.data, grey.data, size.width, size.height);
        benchmark::ClobberMemory();
    }
    setBytes(state, size);
}

void runOpenCvOpenCL(benchmark::State& state, Size size)
{
    if (!cv::ocl::useOpenCL()) {
        state.SkipWithError("OpenCV's OpenCL path is off");
        return;
    }
    const cv::Mat frame = frameOf(size);
    cv::Mat grey;
    cv::UMat deviceFrame, deviceGrey;
    // The first pass builds OpenCV's kernel: not part of the conversion's time.
    frame.copyTo(deviceFrame);
    cv::cvtColor(deviceFrame, deviceGrey, cv::COLOR_BGR2GRAY);
    deviceGrey.copyTo(grey);
    for (auto _ : state) {
        frame.copyTo(deviceFrame);
        cv::cvtColor(deviceFrame, deviceGrey, cv::COLOR_BGR2GRAY);
        deviceGrey.copyTo(grey);
        benchmark::ClobberMemory();
    }
    setBytes(state, size);
}

void runOpenCvCpu(benchmark::State& state, Size size, int threads)
{
    const int before = cv::getNumThreads();
    cv::setNumThreads(threads);
    const cv::Mat frame = frameOf(size);
    cv::Mat grey;
    for (auto _ : state) {
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        benchmark::ClobberMemory();
    }
    cv::setNumThreads(before);
    setBytes(state, size);
}

void runMemcpy(benchmark::State& state, Size size)
{
    const cv::Mat frame = frameOf(size);
    std::vector<std::uint8_t> in(frame.total() * 3), out(frame.total()), grey(frame.total());
    for (auto _ : state) {
        std::memcpy(in.data(), frame.data, in.size());
        std::memcpy(out.data(), grey.data(), out.size());
        benchmark::ClobberMemory();
    }
    setBytes(state, size);
}

// Keeps each run's mean time per iteration, by name, besides the console output.
class Collector : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> microseconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions, the median stands for the run; without, the one run does.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration && !microseconds.count(run.run_name.str()))
                microseconds[run.run_name.str()] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                microseconds[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Checks that OpenCV's OpenCL path runs on the same device as greycam.
bool openCvOnSameDevice()
{
    if (!cv::ocl::useOpenCL())
        return false;
    const std::string ours = device().getDevice(0).getInfo<CL_DEVICE_NAME>();
    const std::string theirs = cv::ocl::Device::getDefault().name();
    std::cerr << "greycam device: " << ours << "\nOpenCV OpenCL device: " << theirs << std::endl;
    return ours == theirs;
}

} // namespace

int main(int argc, char** argv)
{
    // OpenCV takes only GPUs unless told; PoCL and rusticl (llvmpipe) are CPU devices.
    setenv("OPENCV_OPENCL_DEVICE", ":CPU:", 0);
    std::string csvPath;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--csv=", 6) == 0)
            csvPath = argv[i] + 6;
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    const bool sameDevice = openCvOnSameDevice();
    if (!sameDevice)
        std::cerr << "warning: OpenCV's OpenCL path is not on greycam's device" << std::endl;

    for (const Size& size : sizes) {
        const std::string s = "/" + size.label();
        benchmark::RegisterBenchmark(("apply" + s).c_str(), runFilter, "apply", size);
        benchmark::RegisterBenchmark(("floor" + s).c_str(), runFilter, "floor", size);
        benchmark::RegisterBenchmark(("copyKernel" + s).c_str(), runFilter, "copy", size);
        benchmark::RegisterBenchmark(("opencvOpenCL" + s).c_str(), runOpenCvOpenCL, size);
        benchmark::RegisterBenchmark(("opencvCpu" + s).c_str(), runOpenCvCpu, size,
                                     cv::getNumThreads());
        benchmark::RegisterBenchmark(("opencvCpu1" + s).c_str(), runOpenCvCpu, size, 1);
        benchmark::RegisterBenchmark(("memcpy" + s).c_str(), runMemcpy, size);
    }
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    // Ratios, and the kernels' net times over the floor.
    std::ostringstream table;
    table << std::fixed << std::setprecision(3);
    table << "size,apply_us,opencv_opencl_us,opencv_cpu_us,opencv_cpu1_us,floor_us,copy_kernel_us,"
             "memcpy_us,apply_over_opencv_opencl,apply_over_floor,apply_over_cpu,apply_over_cpu1,"
             "grey_net_us,copy_net_us,grey_net_over_copy_net\n";
    for (const Size& size : sizes) {
        auto t = [&](const char* name) {
            auto it = collector.microseconds.find(std::string(name) + "/" + size.label());
            return it == collector.microseconds.end() ? 0.0 : it->second / 1000.0;
        };
        const double apply = t("apply"), ocl = t("opencvOpenCL"), cpu = t("opencvCpu"),
                     cpu1 = t("opencvCpu1"), floorTime = t("floor"), copy = t("copyKernel"),
                     copyHost = t("memcpy");
        if (apply == 0.0)
            continue;
        const double greyNet = apply - floorTime, copyNet = copy - floorTime;
        table << size.label() << "," << apply << "," << ocl << "," << cpu << "," << cpu1 << ","
              << floorTime << "," << copy << "," << copyHost << "," << (ocl > 0 ? apply / ocl : 0)
              << "," << apply / floorTime << "," << apply / cpu << "," << apply / cpu1 << ","
              << greyNet << "," << copyNet << "," << (copyNet > 0 ? greyNet / copyNet : 0) << "\n";
    }
    std::cout << "\n" << table.str();
    if (!csvPath.empty())
        std::ofstream(csvPath) << table.str();
    benchmark::Shutdown();
    return sameDevice ? 0 : 2;
}
