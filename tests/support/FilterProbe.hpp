#pragma once
// The grey filter of the program, built from the project's kernel file, with its buffers and
// stored dimensions open to the tests.
#include "TestFiles.hpp"
#include "ImageFilter.hpp"
#include "TestDevice.hpp"

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

class FilterProbe : public ImageFilter
{
public:
    FilterProbe()
        : ImageFilter(testDevice(), sourcePath("src/greyImageFilters.cl"), "grey", 3, 1, true)
    {
    }
    // A kernel "grey" of the given source text instead.
    explicit FilterProbe(const std::string& kernelSource)
        : ImageFilter(testDevice(), kernelSource, "grey", 3, 1, false)
    {
    }
    cl_mem input() const { return inputBuffer(); }
    cl_mem output() const { return outputBuffer(); }
    std::uint32_t storedWidth() const { return width; }
    std::uint32_t storedHeight() const { return height; }
    using ImageFilter::allocateBuffers;

    cv::Mat convert(const cv::Mat& frame)
    {
        cv::Mat grey(frame.rows, frame.cols, CV_8UC1, cv::Scalar(0));
        apply(frame.data, grey.data, std::uint32_t(frame.cols), std::uint32_t(frame.rows));
        return grey;
    }
};
