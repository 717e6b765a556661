#pragma once
// greycam's own icon, drawn at any size: a round lens on a dark rounded square, its left half
// in colour and its right half in grey, as the program's two windows show a frame. The program
// draws it when it starts (the windows' icon on X); tools/pictures/makeIcon.cpp writes the same
// drawing into the Windows program's icon file.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

// The icon as 8-bit BGRA, size x size pixels, transparent around the square.
inline cv::Mat drawGreycamIcon(int size)
{
    // Drawn four times as large, then shrunk: smooth edges at the small sizes too.
    const int scale = 4;
    const int big = size * scale;
    cv::Mat canvas(big, big, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    const auto at = [big](double fraction) { return int(fraction * big + 0.5); };

    // The rounded square: two overlapping rectangles and four corner discs.
    const cv::Scalar body(58, 48, 40, 255);
    const int corner = at(0.18);
    const int lo = at(0.04), hi = at(0.96);
    cv::rectangle(canvas, cv::Point(lo + corner, lo), cv::Point(hi - corner, hi), body, cv::FILLED);
    cv::rectangle(canvas, cv::Point(lo, lo + corner), cv::Point(hi, hi - corner), body, cv::FILLED);
    for (const cv::Point& centre :
         {cv::Point(lo + corner, lo + corner), cv::Point(hi - corner, lo + corner),
          cv::Point(lo + corner, hi - corner), cv::Point(hi - corner, hi - corner)})
        cv::circle(canvas, centre, corner, body, cv::FILLED, cv::LINE_8);

    // The lens: colour rings on the left, the same rings in their grey on the right.
    const cv::Point centre(at(0.5), at(0.53));
    const std::vector<cv::Scalar> rings = {
        {40, 200, 250, 255}, {60, 80, 230, 255}, {220, 120, 40, 255}, {40, 30, 20, 255}};
    const double radii[] = {0.36, 0.28, 0.20, 0.11};
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const cv::Scalar& c = rings[i];
        const double luma = 0.114 * c[0] + 0.587 * c[1] + 0.299 * c[2];
        const int r = at(radii[i]);
        cv::ellipse(canvas, centre, cv::Size(r, r), 0, 90, 270, c, cv::FILLED, cv::LINE_8);
        cv::ellipse(canvas, centre, cv::Size(r, r), 0, -90, 90, cv::Scalar(luma, luma, luma, 255),
                    cv::FILLED, cv::LINE_8);
    }
    // A highlight on the glass, and the flash window at the top right.
    cv::circle(canvas, centre + cv::Point(-at(0.05), -at(0.05)), at(0.035),
               cv::Scalar(255, 255, 255, 255), cv::FILLED, cv::LINE_8);
    cv::rectangle(canvas, cv::Point(at(0.70), at(0.09)), cv::Point(at(0.86), at(0.16)),
                  cv::Scalar(200, 200, 200, 255), cv::FILLED);

    cv::Mat icon;
    cv::resize(canvas, icon, cv::Size(size, size), 0, 0, cv::INTER_AREA);
    return icon;
}

// The sizes the icon is drawn at for window systems and file managers.
inline std::vector<int> greycamIconSizes()
{
    return {16, 24, 32, 48, 64, 128};
}
