// The least a program like greycam must do before a person sees its two windows, with nothing
// of greycam's own: the same OpenCL start (the first platform with a GPU or accelerator, else a
// CPU; context, queue, build of the same kernel file), camera 0 tried, preview.png read and
// converted once, the frame and its conversion shown in two OpenCV windows left where the
// window system puts them. A key ends it. Run from the project's root; scripts/startup-ratio.sh
// compares greycam's start against it. Prints how long each part of its start took, in ms from
// the start of main, once the windows have shown the first images.
#include "OpenCL.hpp"

#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

int main()
{
    const auto begun = std::chrono::steady_clock::now();
    std::ostringstream parts;
    const auto part = [&](const char* name) {
        parts << name << "_ms="
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - begun)
                     .count()
              << " ";
    };
    std::vector<cl::Platform> platforms;
    cl::Platform::get(&platforms);
    std::vector<cl::Device> devices;
    for (cl_device_type type : {cl_device_type(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR),
                                cl_device_type(CL_DEVICE_TYPE_CPU)}) {
        for (cl::Platform& platform : platforms)
            if (platform.getDevices(type, &devices) == CL_SUCCESS && !devices.empty())
                break;
        if (!devices.empty())
            break;
    }
    if (devices.empty())
        return 1;
    cl::Context context(devices);
    cl::CommandQueue queue(context, devices[0]);
    std::ifstream file("src/greyImageFilters.cl");
    std::stringstream text;
    text << file.rdbuf();
    cl::Program program(context, text.str(), true);
    cl::Kernel kernel(program, "grey");
    part("opencl");

    cv::VideoCapture camera(0);
    part("camera");
    const cv::Mat frame = cv::imread("preview.png", cv::IMREAD_COLOR);
    if (frame.empty())
        return 3;
    cv::Mat grey(frame.size(), CV_8UC1);
    const std::size_t pixels = frame.total();
    cl::Buffer input(context, CL_MEM_READ_ONLY, pixels * 3);
    cl::Buffer output(context, CL_MEM_WRITE_ONLY, pixels);
    kernel.setArg(0, input);
    kernel.setArg(1, output);
    kernel.setArg(2, cl_uint(frame.cols));
    kernel.setArg(3, cl_uint(frame.rows));
    queue.enqueueWriteBuffer(input, CL_TRUE, 0, pixels * 3, frame.data);
    queue.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(frame.cols, frame.rows));
    queue.enqueueReadBuffer(output, CL_TRUE, 0, pixels, grey.data);
    part("frame");

    cv::namedWindow("preview", cv::WINDOW_NORMAL);
    cv::namedWindow("converted", cv::WINDOW_NORMAL);
    part("windows");
    for (bool first = true; cv::waitKey(10) < 0; first = false) {
        cv::imshow("preview", frame);
        cv::imshow("converted", grey);
        if (first) {
            cv::waitKey(1);
            part("shown");
            std::cout << parts.str() << std::endl;
        }
    }
    return 0;
}
