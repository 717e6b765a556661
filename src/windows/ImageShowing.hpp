#pragma once
// How the GUI library shows a frame in a window of another aspect. One definition per GUI
// library: win32/ gives the image bands (its windows stretch it), none/ lets it keep its aspect.
#include <opencv2/core.hpp>

// Shows image in the window title with its aspect.
void showKeepingAspect(const char* title, const cv::Mat& image);

// The area of the window title that a frame of frameSize fills, as showKeepingAspect shows it.
cv::Size shownImageSize(const char* title, cv::Size frameSize);
