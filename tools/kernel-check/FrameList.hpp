#pragma once
// The frames a check runs, as given after --frames ("640x480,1x1"): each value read strictly,
// and refused before anything runs when it is not a frame size or the frame cannot be checked.
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

class FrameList
{
public:
    // Simulator memory per run, measured with every check on: about 75 MB, then 300 bytes per
    // pixel of the largest frame so far (165 MB at 640 x 480, 433 MB at 1280 x 960). Runs
    // wait for memory before they start, so a frame needs room for one run of its own.
    static constexpr std::uint64_t bytesPerPixelOfARun = 300;

    static std::uint64_t bytesOfARun(std::uint64_t pixels)
    {
        return (std::uint64_t(75) << 20) + bytesPerPixelOfARun * pixels;
    }

    // The frames of text, or an empty list and the line that says why in problem. memoryBytes
    // is this machine's memory; 0 leaves the memory unchecked.
    static std::vector<cv::Size> parse(const std::string& text, std::uint64_t memoryBytes,
                                       std::string& problem)
    {
        std::vector<cv::Size> frames;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = std::min(text.find(',', start), text.size());
            const std::string item = text.substr(start, end - start);
            std::uint64_t width = 0;
            std::uint64_t height = 0;
            if (!readSize(item, width, height)) {
                problem = "--frames: \"" + shown(item) + "\" is not a frame size: each must be " +
                          "WIDTHxHEIGHT, two whole numbers of 1 or more joined by a small x, " +
                          "the frames separated by commas, for instance 640x480,1x1.";
                return {};
            }
            problem = tooLarge(numberText(item, false) + " x " + numberText(item, true), width,
                               height, memoryBytes);
            if (!problem.empty())
                return {};
            frames.push_back({int(width), int(height)});
            if (end == text.size())
                return frames;
            start = end + 1;
        }
    }

    // A value as a line shows it: each control character (a line end, say, which would
    // break the line) as an escape, "\n", "\t" or "\x1b"; the rest as given.
    static std::string shown(const std::string& value)
    {
        std::string text;
        for (const char c : value) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (c == '\n')
                text += "\\n";
            else if (c == '\t')
                text += "\\t";
            else if (byte < 0x20 || byte == 0x7f)
                text += std::string("\\x") + "0123456789abcdef"[byte >> 4] +
                        "0123456789abcdef"[byte & 15];
            else
                text += c;
        }
        return text;
    }

private:
    // Digits, "x", digits; nothing else, no sign, no space, each at least 1.
    static bool readSize(const std::string& item, std::uint64_t& width, std::uint64_t& height)
    {
        const std::size_t by = item.find('x');
        return by != std::string::npos && readNumber(item.substr(0, by), width) &&
               readNumber(item.substr(by + 1), height);
    }

    // A number of any length: past eighteen digits (what 64 bits surely hold) it stands as
    // beyondEighteenDigits, which every size check refuses in words, with the digits as given.
    static constexpr std::uint64_t beyondEighteenDigits = UINT64_MAX;

    static bool readNumber(const std::string& digits, std::uint64_t& number)
    {
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const std::string significant = withoutLeadingZeros(digits);
        number = significant.size() > 18 ? beyondEighteenDigits : std::stoull("0" + significant);
        return number >= 1;
    }

    static std::string withoutLeadingZeros(const std::string& digits)
    {
        return digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    }

    static std::string numberText(const std::string& item, bool height)
    {
        const std::size_t by = item.find('x');
        return withoutLeadingZeros(height ? item.substr(by + 1) : item.substr(0, by));
    }

    // size: the frame as given, "W x H".
    static std::string tooLarge(const std::string& size, std::uint64_t width, std::uint64_t height,
                                std::uint64_t memoryBytes)
    {
        const std::string frame = "Frame " + size;
        // greycam's byte counts are 32-bit. Compared by division: the product of two numbers of
        // eighteen digits can wrap 64 bits.
        const std::uint64_t maximumPixels = UINT32_MAX / 3;
        if (width > maximumPixels || height > maximumPixels / width)
            return frame +
                   " is too large: greycam counts a frame's bytes in 32 bits, so a frame "
                   "holds at most " +
                   std::to_string(maximumPixels) + " pixels (" + std::to_string(UINT32_MAX) +
                   " input bytes).";
        const std::uint64_t pixels = width * height;
        const std::uint64_t needed = bytesOfARun(pixels);
        if (memoryBytes > 0 && needed > memoryBytes)
            return frame + " is too large to check on this machine: its runs need about " +
                   std::to_string(needed >> 30) + " GB of memory, and it has " +
                   std::to_string(memoryBytes >> 30) + " GB.";
        return "";
    }
};
