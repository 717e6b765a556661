// Writes greycam's icon, as the program draws it, into a Windows icon file (every size, 32-bit
// BGRA bitmaps with their transparency) and, when a second path is given, its 128-pixel drawing
// as a PNG for the documents.
// Usage: make_icon greycam.ico [icon.png]
#include "GreycamIcon.hpp"

#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {
void put16(std::string& out, unsigned value)
{
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// One icon image: a bitmap header of twice the height (colour and mask), the BGRA rows bottom
// up, then the 1-bit mask (all shown: the alpha channel decides), rows padded to 32 bits.
std::string bitmapEntry(const cv::Mat& bgra)
{
    std::string out;
    put32(out, 40);
    put32(out, std::uint32_t(bgra.cols));
    put32(out, std::uint32_t(2 * bgra.rows));
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    for (int y = bgra.rows - 1; y >= 0; --y)
        out.append(reinterpret_cast<const char*>(bgra.ptr(y)), std::size_t(bgra.cols) * 4);
    const std::size_t maskRow = std::size_t((bgra.cols + 31) / 32) * 4;
    out.append(maskRow * std::size_t(bgra.rows), '\0');
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icon greycam.ico [icon.png]\n");
        return 2;
    }
    const std::vector<int> sizes = greycamIconSizes();
    std::vector<std::string> entries;
    for (int size : sizes)
        entries.push_back(bitmapEntry(drawGreycamIcon(size)));

    std::string file;
    put16(file, 0);
    put16(file, 1); // an icon
    put16(file, unsigned(sizes.size()));
    std::uint32_t offset = 6 + 16 * std::uint32_t(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        file += char(sizes[i] >= 256 ? 0 : sizes[i]);
        file += char(sizes[i] >= 256 ? 0 : sizes[i]);
        file += '\0'; // no palette
        file += '\0';
        put16(file, 1);
        put16(file, 32);
        put32(file, std::uint32_t(entries[i].size()));
        put32(file, offset);
        offset += std::uint32_t(entries[i].size());
    }
    for (const std::string& entry : entries)
        file += entry;
    std::ofstream out(argv[1], std::ios::binary);
    out << file;
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    if (argc > 2 && !cv::imwrite(argv[2], drawGreycamIcon(128))) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
