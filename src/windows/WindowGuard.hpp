#pragma once
// The windows need a desktop. Where there is none, say so in one line and end with status 2,
// rather than let the window system abort the process or an exception escape.
#include <opencv2/core.hpp>

#include <cstdlib>
#include <iostream>
#include <string>

// A library's message as one line: inner line ends become spaces, trailing ones go.
inline std::string oneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

// Exit status of a run whose windows cannot be opened or used.
constexpr int windowFailureStatus = 2;

[[noreturn]] inline void reportWindowFailure(const std::string& what, const std::string& why)
{
    std::cerr << "Cannot " << what << ": " << why << "." << std::endl;
    std::exit(windowFailureStatus);
}

// Runs one window operation; an OpenCV error in it ends the run with status 2.
template <class WindowCall>
void guardWindow(const char* what, WindowCall&& call)
{
    try {
        call();
    } catch (const cv::Exception& error) {
        reportWindowFailure(what, oneLine(error.err.empty() ? error.what() : error.err));
    }
}
