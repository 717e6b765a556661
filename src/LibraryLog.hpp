#pragma once
// OpenCV's log is written for the library's developers: a run without a camera would print its
// probe warnings between greycam's own lines. By default only its errors reach standard error;
// OPENCV_LOG_LEVEL, when it is set, decides as usual.
#include <opencv2/core/utils/logger.hpp>

#include <cstdlib>

inline void quietLibraryLog()
{
    const char* level = std::getenv("OPENCV_LOG_LEVEL");
    if (level == nullptr || *level == '\0')
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
}
