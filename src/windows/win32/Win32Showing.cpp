// OpenCV's windows on Windows stretch the image to the whole window: the image is given bands
// to the window's own aspect, and fills the part of the window that its aspect leaves.
#include "ImageShowing.hpp"
#include "SideBySideFit.hpp"

#include <opencv2/highgui.hpp>

void showKeepingAspect(const char* title, const cv::Mat& image)
{
    cv::Mat banded;
    cv::imshow(title, withBands(image, cv::getWindowImageRect(title).size(), banded));
}

cv::Size shownImageSize(const char* title, cv::Size frameSize)
{
    const cv::Size room = cv::getWindowImageRect(title).size();
    return room.empty() ? room : scaledTo(frameSize, room.width, room.height);
}
