// Draws the ratios of a greycam_bench CSV as grouped bars, one group per frame size.
//   greycam_bench_plot ratios.csv ratios.png
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Reads the whole CSV into rows keyed by column name, then draws them into one white image and
// writes it out. The largest ratio has to be known before anything is drawn, because it sets the
// vertical scale that grid, bars and figures share. Later drawing covers earlier, so grid lines
// lie under the bars. The exit status is 2 for wrong arguments and 1 when the image is not
// written.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ratios.csv ratios.png\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    // The stream holds its own copy of the header, so line can be reused for each name.
    for (std::stringstream h(line); std::getline(h, line, ',');)
        header.push_back(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> row;
        std::stringstream cells(line);
        for (const auto& name : header) {
            std::string cell;
            // A row shorter than the header leaves cell empty, so every column name still gets an
            // entry.
            std::getline(cells, cell, ',');
            row[name] = cell;
        }
        rows.push_back(row);
    }
    const std::vector<std::pair<std::string, cv::Scalar>> series = {
        {"apply_over_opencv_opencl", {200, 120, 40}},
        {"apply_over_floor", {60, 160, 60}},
        {"apply_over_cpu", {40, 80, 220}},
        {"grey_net_over_copy_net", {160, 60, 160}}};
    // Same order as series: the legend reads both with one index.
    const char* labels[] = {"apply / OpenCV OpenCL", "apply / floor", "apply / OpenCV CPU",
                            "grey net / copy net"};

    // Starting at 1.5 keeps the parity line inside the plot even when every ratio is small.
    double top = 1.5;
    for (const auto& row : rows)
        for (const auto& s : series)
            top = std::max(top, std::stod(row.at(s.first)));
    // Rounds up to the next half: 2.3 gives 2.5.
    top = std::ceil(top * 2) / 2;

    const int width = 900, height = 480, left = 70, right = 20, plotTop = 60, bottom = 60;
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    const int plotH = height - plotTop - bottom, plotW = width - left - right;
    // Image rows count downwards, so 0 lands at 420 and top at 60; with top 2.0, a ratio of 1.0
    // lands at 240.
    auto yOf = [&](double v) { return plotTop + int(plotH * (1.0 - v / top)); };
    const double step = top > 6 ? std::ceil(top / 8) : 0.5;
    for (double v = 0; v <= top + 1e-9; v += step) {
        cv::line(image, {left, yOf(v)}, {width - right, yOf(v)}, cv::Scalar(225, 225, 225));
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", v);
        cv::putText(image, text, {10, yOf(v) + 5}, cv::FONT_HERSHEY_SIMPLEX, 0.45,
                    cv::Scalar(80, 80, 80), 1, cv::LINE_AA);
    }
    // Drawn after the grid, whose pale line at 1.0 would otherwise cover it.
    cv::line(image, {left, yOf(1.0)}, {width - right, yOf(1.0)}, cv::Scalar(0, 0, 0), 1);
    // The floor of 1 avoids dividing by zero when the CSV has no rows.
    const int group = plotW / std::max<int>(1, int(rows.size()));
    // One bar's width more than the series need leaves a gap between groups: four rows give groups
    // of 202 pixels and bars of 40.
    const int bar = group / int(series.size() + 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int x0 = left + int(r) * group + bar / 2;
        for (std::size_t s = 0; s < series.size(); ++s) {
            const double v = std::stod(rows[r].at(series[s].first));
            cv::rectangle(image, cv::Point(x0 + int(s) * bar, yOf(v)),
                          cv::Point(x0 + int(s + 1) * bar - 4, yOf(0)), series[s].second,
                          cv::FILLED);
            char text[16];
            std::snprintf(text, sizeof text, "%.2f", v);
            cv::putText(image, text, {x0 + int(s) * bar, yOf(v) - 4}, cv::FONT_HERSHEY_SIMPLEX,
                        0.35, cv::Scalar(40, 40, 40), 1, cv::LINE_AA);
        }
        cv::putText(image, rows[r].at("size"), {x0 + bar, height - bottom + 22},
                    cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
    }
    for (std::size_t s = 0; s < series.size(); ++s) {
        const int x = left + int(s) * 205;
        cv::rectangle(image, cv::Rect(x, 18, 14, 14), series[s].second, cv::FILLED);
        cv::putText(image, labels[s], {x + 20, 30}, cv::FONT_HERSHEY_SIMPLEX, 0.45,
                    cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
    }
    cv::putText(image, "time ratio (lower is faster for apply; 1.0 = parity)", {left, height - 12},
                cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(80, 80, 80), 1, cv::LINE_AA);
    return cv::imwrite(argv[2], image) ? 0 : 1;
}
