// A GUI library whose windows keep the image's aspect themselves (Qt's, GTK's).
#include "ImageShowing.hpp"

#include <opencv2/highgui.hpp>

void showKeepingAspect(const char* title, const cv::Mat& image)
{
    cv::imshow(title, image);
}

cv::Size shownImageSize(const char* title, cv::Size)
{
    return cv::getWindowImageRect(title).size();
}
