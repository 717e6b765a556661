#pragma once
// Brings any camera frame to what the grey kernel reads: 8-bit, BGR, continuous.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// Whether toContinuousBgr8 takes the frame: a picture of rows and columns, not empty (a frame
// of more dimensions has no rows and columns to show).
inline bool convertibleFrame(const cv::Mat& frame)
{
    return !frame.empty() && frame.dims == 2;
}

inline void toContinuousBgr8(cv::Mat& frame)
{
    if (frame.depth() != CV_8U) {
        // Scale other depths into 0..255 by their full range.
        double scale = 1.0;
        switch (frame.depth()) {
        case CV_16U: scale = 255.0 / 65535.0; break;
        case CV_16S: scale = 255.0 / 32767.0; break;
        case CV_32F:
        case CV_64F: scale = 255.0; break;
        default: break;
        }
        cv::Mat eightBit;
        frame.convertTo(eightBit, CV_8U, scale);
        frame = eightBit;
    }
    switch (frame.channels()) {
    case 3: break;
    case 1: cv::cvtColor(frame, frame, cv::COLOR_GRAY2BGR); break;
    case 4: cv::cvtColor(frame, frame, cv::COLOR_BGRA2BGR); break;
    default: {
        // Two channels or more than four: keep the first as luminance.
        cv::Mat first;
        cv::extractChannel(frame, first, 0);
        cv::cvtColor(first, frame, cv::COLOR_GRAY2BGR);
    }
    }
    if (!frame.isContinuous())
        frame = frame.clone();
}
