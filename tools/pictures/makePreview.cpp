// Draws preview.png: a colour test pattern that makes a grey conversion easy to judge by eye.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "preview.png";
    const int width = 640;
    const int height = 480;
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(0, 0, 0));

    // Top band: the eight classic bars, each at full strength (BGR order).
    const cv::Scalar bars[] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                               {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
    const int barWidth = width / 8;
    for (int i = 0; i < 8; ++i)
        cv::rectangle(image, cv::Rect(i * barWidth, 0, barWidth, 200), bars[i], cv::FILLED);

    // Middle bands: a red, a green and a blue ramp, then a neutral ramp, left dark to right bright.
    for (int x = 0; x < width; ++x) {
        const int v = x * 255 / (width - 1);
        for (int y = 200; y < 320; ++y) {
            cv::Vec3b& p = image.at<cv::Vec3b>(y, x);
            const int band = (y - 200) / 30;
            p = band == 0   ? cv::Vec3b(0, 0, v)
                : band == 1 ? cv::Vec3b(0, v, 0)
                : band == 2 ? cv::Vec3b(v, 0, 0)
                            : cv::Vec3b(v, v, v);
        }
    }

    // Bottom band: a hue sweep with shapes in colours of equal and of different brightness.
    for (int x = 0; x < width; ++x) {
        cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(x * 180 / width, 255, 255));
        cv::Mat bgr;
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        cv::line(image, {x, 320}, {x, height - 1}, cv::Scalar(bgr.at<cv::Vec3b>(0, 0)));
    }
    cv::circle(image, {90, 400}, 55, cv::Scalar(40, 40, 40), cv::FILLED);
    cv::circle(image, {90, 400}, 35, cv::Scalar(255, 255, 255), cv::FILLED);
    cv::rectangle(image, cv::Rect(200, 350, 100, 100), cv::Scalar(255, 0, 0), cv::FILLED);
    cv::rectangle(image, cv::Rect(225, 375, 50, 50), cv::Scalar(0, 0, 255), cv::FILLED);
    const cv::Point triangle[] = {{420, 450}, {480, 345}, {540, 450}};
    cv::fillConvexPoly(image, triangle, 3, cv::Scalar(0, 255, 0));
    cv::putText(image, "greycam", {560, 470}, cv::FONT_HERSHEY_SIMPLEX, 0.5,
                cv::Scalar(255, 255, 255), 1, cv::LINE_AA);

    if (!cv::imwrite(path, image)) {
        std::fprintf(stderr, "could not write %s\n", path);
        return 1;
    }
    return 0;
}
