// scripts/check-kernel.sh on kernel files: the real one is clean; kernels with a fault in them
// are reported frame by frame, with the work-group sizes, the line and true counts, faults that
// only some colours show included; one that does not build is said to be unchecked, one that
// builds with warnings is clean; wrong options are named before anything runs.
#include "ChildProcess.hpp"
#include "FrameList.hpp"
#include "GreyReference.hpp"
#include "TellingColours.hpp"
#include "TestFiles.hpp"
#include "Vendors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

struct CheckerRun
{
    std::optional<int> status;
    Lines lines;
};

// A line as the checker's own work-group sizes alone give it, whether PoCL is installed or
// not (PoCL's picks depend on its version and on the processors): the heading without PoCL's,
// and in a finding's list of work-groups, PoCL's own pick left out ("PoCL's" where it was the
// only one) and a size of the checker's that PoCL also picks without saying so.
std::string withoutPoclsSizes(const std::string& line)
{
    const std::string inHeading = ", PoCL's";
    const std::size_t at = line.find(inHeading);
    if (line.rfind("Checking ", 0) == 0 && at != std::string::npos)
        return line.substr(0, at) + line.substr(at + inHeading.size());
    const std::string start = "  work-groups ";
    const std::size_t end = line.find(": ");
    if (line.rfind(start, 0) != 0 || end == std::string::npos)
        return line;
    std::vector<std::string> groups;
    std::istringstream list(line.substr(start.size(), end - start.size()));
    const auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (std::string group; std::getline(list >> std::ws, group, ',');) {
        if (endsWith(group, " (also PoCL's)"))
            groups.push_back(group.substr(0, group.size() - 14));
        else if (!endsWith(group, " (PoCL's)"))
            groups.push_back(group);
    }
    std::string kept;
    for (const std::string& group : groups)
        kept += (kept.empty() ? "" : ", ") + group;
    return start + (kept.empty() ? "PoCL's" : kept) + line.substr(end);
}

// The command's report, its lines without PoCL's sizes unless raw.
CheckerRun runChecker(const std::vector<std::string>& command, ChildOptions options, bool raw)
{
    options.workDir = sourcePath("");
    ChildProcess child(command, options);
    CheckerRun run;
    // The whole list of frames takes a few minutes on 2 processors.
    run.status = child.wait(std::chrono::minutes(12));
    std::istringstream in(child.standardError());
    for (std::string line; std::getline(in, line);)
        if (line.find(" error generated.") == std::string::npos) // the compiler's summary
            run.lines.push_back(raw ? line : withoutPoclsSizes(line));
    return run;
}

// The script with these arguments: the simulator, and PoCL beside it where installed.
CheckerRun checkKernel(const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment = {},
                       bool raw = false)
{
    ChildOptions options;
    options.setEnv = {{"GREYCAM_KERNEL_CHECKER", GREYCAM_KERNEL_CHECKER}};
    options.setEnv.insert(options.setEnv.end(), environment.begin(), environment.end());
    std::vector<std::string> command = {sourcePath("scripts/check-kernel.sh")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runChecker(command, options, raw);
}

// The checker itself with these arguments, the simulator the machine's only OpenCL platform
// (as on a machine without PoCL); its lines as printed.
CheckerRun checkKernelOnOclgrindAlone(const std::vector<std::string>& arguments)
{
    ChildOptions options;
    const VendorsFolder oclgrindAlone({"oclgrind"});
    oclgrindAlone.addTo(options);
    std::vector<std::string> command = {GREYCAM_KERNEL_CHECKER};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runChecker(command, options, true);
}

std::string kernelWith(const std::string& correct, const std::string& broken, int* line = nullptr)
{
    std::string source = readFile(sourcePath("src/greyImageFilters.cl"));
    const auto at = source.find(correct);
    EXPECT_NE(at, std::string::npos) << "the kernel no longer holds: " << correct;
    if (at == std::string::npos)
        return source;
    if (line != nullptr)
        *line = 1 + int(std::count(source.begin(), source.begin() + long(at), '\n'));
    return source.replace(at, correct.size(), broken);
}

std::string heading(const std::string& file, int frames)
{
    return "Checking " + file +
           " on Oclgrind (memory, uninitialised values, data races, API "
           "use) over " +
           std::to_string(frames) +
           " frames in work-groups that devices pick: "
           "a CPU driver's rows (the width's odd part times 8 where that divides it, else the "
           "whole width, by 1) and, on frames of up to 20480 pixels, a CPU driver's columns "
           "(that width, as tall as 4096 work-items allow) and 16 x 16, 32 x 8, 64 x 4, 8 x 8, "
           "256 x 1, 64 x 1 and 32 x 1, on larger ones the first of 16 x 16, 32 x 8, 64 x 4 or "
           "8 x 8, where they divide the frame; frames of up to 307200 pixels also with the "
           "size left to the device.";
}

// A kernel "grey" whose body is given; x, y and pixel are the work-item's, the frame's width
// being the row length.
std::string kernelBody(const std::string& body)
{
    return "__kernel void grey(__global const uchar* input, __global uchar* output,\n"
           "                   const uint width, const uint height)\n"
           "{\n"
           "    const uint x = get_global_id(0);\n"
           "    const uint y = get_global_id(1);\n"
           "    const uint pixel = y * width + x;\n" +
           body + "}\n";
}

// The whole text against a pattern in which "*" stands for any run of characters.
bool matches(const std::string& pattern, const std::string& text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool anyLineMatches(const Lines& lines, const std::string& pattern)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return matches(pattern, line); });
}

std::string listed(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n" + line;
    return text;
}

const std::string greyLineStart = "Grey, for information: ";
const std::string sameGrey = greyLineStart + "the output equals greycam's own conversion on every "
                                             "pixel of every frame run.";
const std::string otherGrey = greyLineStart + "the output differs from greycam's own conversion *";

// The report with its grey line as the pattern given where it matches: for the tests whose
// kernel's grey is not the point.
Lines withGreyLineAs(Lines lines, const std::string& pattern)
{
    for (std::string& line : lines)
        if (line.rfind(greyLineStart, 0) == 0 && matches(pattern, line))
            line = pattern;
    return lines;
}

TEST(KernelChecker, TheRealKernelIsClean)
{
    const std::string kernel = sourcePath("src/greyImageFilters.cl");
    const CheckerRun run = checkKernel({kernel});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, (Lines{heading(kernel, 20), sameGrey, "Clean: no problem in 20 frames."}));
}

// A write one byte on: only the last work-item of a frame that fills the buffers writes past the
// output buffer, so those frames are named (the first, one of the same pixel count, one that
// makes them grow), under every work-group size that divides them; byte 0 is never written.
TEST(KernelChecker, AFaultIsReportedWithItsFramesWorkGroupsAndLine)
{
    TempDir dir;
    int line = 0;
    dir.write("broken.cl", kernelWith("output[pixel] =", "output[pixel + 1] =", &line));
    const CheckerRun run = checkKernel({"--frames", "16x8,8x16,4x4,17x9", dir / "broken.cl"});
    EXPECT_EQ(run.status, 1);
    const auto problem = [&](const std::string& groups, const std::string& workItem) {
        return "  work-groups " + groups + ": Invalid write of size 1 at global memory, line " +
               std::to_string(line) +
               ": output[pixel + 1] = (uchar)((3735 * b + 19235 * g + 9798 * r + 16384) >> 15); "
               "(1 time, first by work-item " +
               workItem + ")";
    };
    const auto unwritten = [](const std::string& groups, int bytes) {
        return "  work-groups " + groups + ": 1 of " + std::to_string(bytes) +
               " output bytes not written, the first at pixel (0,0)";
    };
    // Each frame's sizes: a CPU driver's rows and columns (8 times the width's odd part where
    // that divides it, else the width; as tall as 4096 work-items allow), the GPU shapes that
    // divide it.
    const std::string wide = "left to the device, 8 x 1, 8 x 8";
    const std::string tall = "left to the device, 8 x 1, 8 x 16, 8 x 8";
    const std::string small = "left to the device, 4 x 1, 4 x 4";
    const std::string odd = "left to the device, 17 x 1, 17 x 9";
    EXPECT_EQ(
        withGreyLineAs(run.lines, otherGrey),
        (Lines{heading(dir / "broken.cl", 4), "Frame 16 x 8:", problem(wide, "(15,7,0)"),
               unwritten(wide, 128), "Frame 8 x 16 (after 16 x 8):", problem(tall, "(7,15,0)"),
               unwritten(tall, 128), "Frame 4 x 4 (after 8 x 16):", unwritten(small, 16),
               "Frame 17 x 9 (after 4 x 4):", problem(odd, "(16,8,0)"), unwritten(odd, 153),
               otherGrey, "Problems in 4 of 4 frames."}))
        << listed(run.lines);
}

struct FaultCase
{
    const char* name;
    std::string body;   // of kernelBody, or a whole kernel when it starts with "__kernel"
    std::string frames; // --frames
    std::vector<std::pair<std::string, std::string>> environment;
    Lines patterns;     // each must match a whole line, "*" standing for any characters
    Lines notPatterns;  // none may match any line
    Lines options = {}; // before --frames
    // When above 0: the most processor-seconds any "N s of processor time" of the report says
    // (a limit the options lowered, and not applied, gives far more).
    double mostSeconds = 0;
};

// Each "N s of processor time" of the lines, N.
std::vector<double> processorSecondsSaid(const Lines& lines)
{
    std::vector<double> said;
    const std::string unit = " s of processor time";
    for (const std::string& line : lines)
        for (auto at = line.find(unit); at != std::string::npos; at = line.find(unit, at + 1)) {
            const std::size_t from = line.find_last_of(' ', at - 1) + 1;
            said.push_back(std::stod(line.substr(from, at - from)));
        }
    return said;
}

class KernelFault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(KernelFault, IsReportedWithTrueCountsAndItsWorkGroups)
{
    const FaultCase& c = GetParam();
    TempDir dir;
    dir.write("kernel.cl", c.body.rfind("__kernel", 0) == 0 ? c.body : kernelBody(c.body));
    Lines arguments = c.options;
    arguments.insert(arguments.end(), {"--frames", c.frames, dir / "kernel.cl"});
    const CheckerRun run = checkKernel(arguments, c.environment);
    EXPECT_EQ(run.status, 1);
    for (const std::string& pattern : c.patterns)
        EXPECT_TRUE(anyLineMatches(run.lines, pattern)) << pattern << listed(run.lines);
    for (const std::string& pattern : c.notPatterns)
        EXPECT_FALSE(anyLineMatches(run.lines, pattern)) << pattern << listed(run.lines);
    if (c.mostSeconds > 0) {
        const std::vector<double> said = processorSecondsSaid(run.lines);
        EXPECT_FALSE(said.empty()) << listed(run.lines);
        for (double seconds : said)
            EXPECT_LE(seconds, c.mostSeconds) << listed(run.lines);
    }
}

const std::string setArgFailure =
    failedCallReport("src/ProgramInterface.hpp", "kernel.setArg(num, argument)", -49);

// The kernel's channels of its pixel, b, g and r, before the body's own lines.
std::string withChannels(const std::string& body)
{
    return "    const uchar b = input[3 * pixel], g = input[3 * pixel + 1], r = input[3 * pixel + 2];\n" +
           body;
}

// Of each grey, the smallest and the largest weighted sum 3735 B + 19235 G + 9798 R of the
// colours that round to it, found over every colour with the formula of
// src/greyImageFilters.cl: the colours on either side of each rounding step.
struct GreySums
{
    std::vector<std::uint32_t> smallest = std::vector<std::uint32_t>(256, UINT32_MAX);
    std::vector<std::uint32_t> largest = std::vector<std::uint32_t>(256, 0);
};

const GreySums& sumsOfEachGrey()
{
    static const GreySums sums = [] {
        GreySums found;
        for (std::uint32_t b = 0; b < 256; ++b)
            for (std::uint32_t g = 0; g < 256; ++g)
                for (std::uint32_t r = 0; r < 256; ++r) {
                    const std::uint32_t sum = 3735 * b + 19235 * g + 9798 * r;
                    const std::uint32_t grey = (sum + 16384) >> 15;
                    found.smallest[grey] = std::min(found.smallest[grey], sum);
                    found.largest[grey] = std::max(found.largest[grey], sum);
                }
        return found;
    }();
    return sums;
}

// Writes past the output on the colour just below each rounding step (line 12) and on pure
// white (line 14), nowhere else.
const std::string justBelowEachStepAndWhiteKernel = [] {
    std::string table;
    for (int grey = 0; grey < 255; ++grey)
        table +=
            (grey == 0 ? "" : ",") + std::to_string(sumsOfEachGrey().largest[std::size_t(grey)]);
    return kernelBody("    __constant uint largestOfGrey[255] = {" + table +
                      "};\n"
                      "    const uint sum = 3735 * input[3 * pixel] + 19235 * input[3 * pixel + 1] "
                      "+ 9798 * input[3 * pixel + 2];\n"
                      "    const uint grey = (sum + 16384) >> 15;\n"
                      "    output[pixel] = 0;\n"
                      "    if (grey < 255 && sum == largestOfGrey[grey])\n"
                      "        output[pixel + 16777216] = 0;\n"
                      "    if (input[3 * pixel] == 255 && input[3 * pixel + 1] == 255 && "
                      "input[3 * pixel + 2] == 255)\n"
                      "        output[pixel + 16777216] = 1;\n");
}();

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelFault,
    testing::Values(
        // Each work-item reads its neighbour's slot with no barrier: only work-groups of more
        // than one work-item share local memory; the simulator's own are of one.
        FaultCase{
            "LocalRaceWithoutBarrier",
            "    __local uchar values[256];\n"
            "    const uint slot = get_local_id(1) * get_local_size(0) + get_local_id(0);\n"
            "    values[slot] = input[3 * pixel];\n"
            "    output[pixel] = values[(slot + 1) % (get_local_size(0) * get_local_size(1))];\n",
            "16x16",
            {},
            {"  work-groups *8 x 8*: *data race at local memory, line 9: *",
             "  work-groups *16 x 16*: *data race at local memory, line 9: *",
             "Problems in 1 of 1 frames."},
            {"*left to the device*local memory*"}},
        // Work-item 0 writes a value it never set.
        FaultCase{"UnsetValue",
                  "    uchar value;\n"
                  "    if (pixel > 0)\n"
                  "        value = input[3 * pixel];\n"
                  "    output[pixel] = value;\n",
                  "8x4",
                  {},
                  {"  work-groups left to the device, 8 x 1, 8 x 4: Uninitialized value written "
                   "to global memory, line 10: output[pixel] = value; (1 time, first by "
                   "work-item (0,0,0))"},
                  {}},
        // Work-items 2k and 2k + 1 both write 0 to byte k: 16 races in 32 pixels, and the
        // upper half of the output never written.
        FaultCase{"SameValueRace",
                  "    output[pixel / 2] = 0;\n",
                  "8x4",
                  {},
                  // Which of the two work-items of a race between work-groups is named
                  // depends on which ran first, so the two sizes' lines may differ.
                  {"  work-groups left to the device*: Write-write data race at global "
                   "memory, line 7: output[pixel / 2] = 0; (16 times, first by work-item (*))",
                   "  work-groups *8 x 4: Write-write data race at global "
                   "memory, line 7: output[pixel / 2] = 0; (16 times, first by work-item (*))",
                   "  work-groups left to the device, 8 x 1, 8 x 4: 16 of 32 output bytes not "
                   "written, the first at pixel (0,2)"},
                  {}},
        // Every one of 1200 work-items writes past the output, in both frames, whatever limit
        // or quick mode the shell had set for the simulator.
        FaultCase{
            "EveryWorkItemPastTheEnd",
            "    output[pixel] = 0;\n"
            "    output[pixel + width * height] = 0;\n",
            "40x30,40x30",
            {{"OCLGRIND_MAX_ERRORS", "0"}, {"OCLGRIND_QUICK", "1"}, {"OCLGRIND_DATA_RACES", "0"}},
            {"Frame 40 x 30:", "Frame 40 x 30 (after 40 x 30):",
             "  work-groups left to the device, 40 x 1, 40 x 30: Invalid write of size 1 at "
             "global memory, line 8: output[pixel + width * height] = 0; (1200 times, "
             "first by work-item (*,*,0))",
             "Problems in 2 of 2 frames."},
            {}},
        // A parameter missing: the fourth argument cannot be set, at the first frame and each
        // after it; the call's own report is shown.
        FaultCase{"ThreeParameters",
                  "__kernel void grey(__global const uchar* input, __global uchar* output,\n"
                  "                   const uint width)\n"
                  "{\n"
                  "    output[get_global_id(1) * width + get_global_id(0)] = 0;\n"
                  "}\n",
                  "8x4,4x2",
                  {},
                  {"Frame 8 x 4:", "Frame 4 x 2 (after 8 x 4):",
                   "  work-groups left to the device, 8 x 1, 8 x 4: " + setArgFailure,
                   "  work-groups left to the device, 4 x 1, 4 x 2: " + setArgFailure,
                   "Problems in 2 of 2 frames."},
                  {}},
        // Nothing written: every frame of the list is reported, the first and the last too, and
        // no byte's grey is compared.
        FaultCase{"NothingWritten",
                  "",
                  "3x2,1x1,2x3",
                  {},
                  {"  work-groups left to the device, 3 x 1, 3 x 2: 6 of 6 output bytes not "
                   "written, the first at pixel (0,0)",
                   "Frame 3 x 2:", "Frame 1 x 1 (after 3 x 2):", "Frame 2 x 3 (after 1 x 1):",
                   "Grey, for information: no output byte was written, so none was compared "
                   "with greycam's own conversion.",
                   "Problems in 3 of 3 frames."},
                  {}},
        // Pure black left unset: random bytes are almost never black, the frame's first pixel
        // always is, so every frame shows it, one pixel on its own too.
        FaultCase{"UnsetOnPureBlackOnly",
                  withChannels("    uchar value;\n"
                               "    if (b != 0 || g != 0 || r != 0)\n"
                               "        value = (uchar)((b + g + r) / 3);\n"
                               "    output[pixel] = value;\n"),
                  "8x4,1x1,3x2",
                  {},
                  {"Frame 8 x 4:", "Frame 1 x 1 (after 8 x 4):", "Frame 3 x 2 (after 1 x 1):",
                   "  work-groups left to the device, 8 x 1, 8 x 4: Uninitialized value written "
                   "to global memory, line 11: output[pixel] = value; (* first by work-item "
                   "(0,0,0), last *)",
                   "Problems in 3 of 3 frames."},
                  {}},
        // Pure red written far past the output in the last column only: the column's edge and
        // the colour meet there in frames of 7 rows or more, never by chance.
        FaultCase{"PastTheEndOnPureRedInTheLastColumn",
                  withChannels("    output[pixel] = g;\n"
                               "    if (x + 1 == width && b == 0 && g == 0 && r == 255)\n"
                               "        output[pixel + 65536] = g;\n"),
                  "16x16,9x20",
                  {},
                  {"Frame 16 x 16:", "Frame 9 x 20 (after 16 x 16):",
                   "  work-groups *: Invalid write of size 1 at global memory, line 10: "
                   "output[pixel + 65536] = g; (1 time, first by work-item (15,*,0))",
                   "  work-groups *: Invalid write of size 1 at global memory, line 10: "
                   "output[pixel + 65536] = g; (1 time, first by work-item (8,*,0))",
                   "Problems in 2 of 2 frames."},
                  {}},
        // A write past the output for exactly the colour just below each rounding step, and
        // another for pure white: colours random bytes all but never give. The 800 x 2 frame
        // shows the whole list in both rows, so each step's colour twice.
        FaultCase{"PastTheEndJustBelowEachRoundingStepAndOnWhite",
                  justBelowEachStepAndWhiteKernel,
                  "800x2",
                  {},
                  {"  work-groups *: Invalid write of size 1 at global memory, line 12: "
                   "output[pixel + 16777216] = 0; (510 times, first by work-item (*,0,0), last "
                   "(*,1,0))",
                   "  work-groups *: Invalid write of size 1 at global memory, line 14: "
                   "output[pixel + 16777216] = 1; (* times, first by work-item (1,0,0), last "
                   "(*,1,0))",
                   "Problems in 1 of 1 frames."},
                  {}},
        // A __local tile for 8 x 8 work-items used by groups of 256: one simulator message per
        // index and work-item, one line per kind, its indices and work-items as ranges.
        FaultCase{"LocalTileTooSmallForTheWorkGroup",
                  "    __local uchar tile[8 * 8];\n"
                  "    const uint slot = get_local_id(1) * get_local_size(0) + get_local_id(0);\n"
                  "    tile[slot] = input[3 * pixel];\n"
                  "    barrier(CLK_LOCAL_MEM_FENCE);\n"
                  "    output[pixel] = tile[slot];\n",
                  "256x2",
                  {},
                  {"  work-groups *: Index (64 to 255) exceeds static array size (64), line 9: "
                   "tile[slot] = input[3 * pixel]; (384 times, first by work-item (64,0,0), last "
                   "(255,1,0))",
                   "  work-groups *: Invalid write of size 1 at local memory, line 9: tile[slot] = "
                   "input[3 * pixel]; (384 times, first by work-item (64,0,0), last (255,1,0))"},
                  {"*Index (64) exceeds*", "*Index (255) exceeds*"}},
        // Each work-item writes past the output, then loops for hours on the simulator: each
        // run is stopped at its time limit, which the report says, and the counts it gives
        // are lower bounds. A tenth of the usual patience: its runs' floor of 20 processor-
        // seconds becomes 2.
        FaultCase{"EndlessAfterAWritePastTheEnd",
                  "    output[pixel + 65536] = 0;\n"
                  "    uint value = input[3 * pixel];\n"
                  "    for (uint i = 0; i < (width << 30); ++i)\n"
                  "        value = value * 1103515245u + 12345u;\n"
                  "    output[pixel] = (uchar)value;\n",
                  "1x1",
                  {},
                  {"Frame 1 x 1:",
                   "  work-groups left to the device, 1 x 1: Invalid write of size 1 at global "
                   "memory, line 7: output[pixel + 65536] = 0; (at least 1 time, first by "
                   "work-item (0,0,0))",
                   "  work-groups *: not finished: stopped after * s of processor time, * times "
                   "what greycam's kernel takes on this frame",
                   "Problems in 1 of 1 frames."},
                  {"*(1 time*", "Clean*"},
                  {"--patience", "0.1"},
                  10},
        // Slow on every frame: the check as a whole runs out of time (twice what greycam's
        // kernel takes on its runs and 2 minutes more, here a tenth of that), its runs then
        // stopped or not run, and not one frame is called clean.
        FaultCase{"EndlessOnEveryFrame",
                  "    uint value = input[3 * pixel];\n"
                  "    for (uint i = 0; i < (width << 30); ++i)\n"
                  "        value = value * 1103515245u + 12345u;\n"
                  "    output[pixel] = (uchar)value;\n",
                  "1x1,1x1,1x1,1x1,1x1,1x1,1x1,1x1",
                  {},
                  {"  work-groups *: not finished: stopped when the check's time ran out",
                   "The check's time ran out: its runs took * s of processor time, more than 0.2 "
                   "times what greycam's kernel takes on them and 12 s more; * of 16 runs not "
                   "finished or not run.",
                   "Grey, for information: no run got to its end, so no output was compared "
                   "with greycam's own conversion (16 runs not compared: they did not get to "
                   "their end).",
                   "Problems in 0 of 8 frames; 8 more not checked to the end."},
                  {"Clean*"},
                  {"--patience", "0.1"},
                  60},
        // Endless on one frame size alone: each of its runs is stopped at its own limit (ten
        // times what greycam's kernel takes on that frame, or the floor of 20 s where that is
        // more, as here), well within the check's time (twice what greycam's kernel takes on
        // all runs and 2 minutes more), so the frame after it is run and compared. Runs
        // allowed a hundred times greycam's kernel (about 140 s each here) would use up the
        // check's time: with fewer processors than runs, the later frame's then not run.
        FaultCase{"EndlessOnOneFrameSize",
                  "    uint value = (3735 * input[3 * pixel] + 19235 * input[3 * pixel + 1] +\n"
                  "                  9798 * input[3 * pixel + 2] + 16384) >> 15;\n"
                  "    for (uint i = 0; width == 400 && i < width * 10000000u; ++i)\n"
                  "        value = value * 1103515245u + 12345u;\n"
                  "    output[pixel] = (uchar)value;\n",
                  "400x320,416x320",
                  {},
                  {"Frame 400 x 320:",
                   "  work-groups *: not finished: stopped after * s of processor time, * times "
                   "what greycam's kernel takes on this frame",
                   "Grey, for information: the output equals greycam's own conversion on every "
                   "pixel of every frame run (* runs not compared: they did not get to their "
                   "end).",
                   "Problems in 0 of 2 frames; 1 more not checked to the end."},
                  {"*check's time ran out*", "Frame 416 x 320*", "Clean*"}},
        // A launch that fails with the work-group size given names that size, not greycam's
        // own (none), its width first: a kernel that demands 16 x 16, run in 8 x 8 and 32 x 1.
        FaultCase{"LaunchInAWorkGroupSizeTheKernelRefuses",
                  "__kernel __attribute__((reqd_work_group_size(16, 16, 1)))\n"
                  "void grey(__global const uchar* input, __global uchar* output,\n"
                  "          const uint width, const uint height)\n"
                  "{\n"
                  "    output[get_global_id(1) * width + get_global_id(0)] = 0;\n"
                  "}\n",
                  "32x16",
                  {},
                  {"  work-groups 8 x 8: FAILED CALL (at 'src/ImageFilter.hpp', line *): "
                   "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , "
                   "cl::NDRange(width, height) , cl::NDRange(8, 8) ) failed with -54.",
                   "  work-groups 32 x 1: FAILED CALL (at 'src/ImageFilter.hpp', line *): "
                   "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , "
                   "cl::NDRange(width, height) , cl::NDRange(32, 1) ) failed with -54."},
                  {"*work-groups 8 x 8*cl::NullRange )*", "*cl::NDRange(1, 32)*"}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The kernel most people write first, on a frame wider than the buffers with fewer pixels: one
// work-item per pixel of the frame keeps it inside both buffers.
TEST(KernelChecker, APlainKernelIsCleanOnAWiderFrameWithFewerPixels)
{
    TempDir dir;
    dir.write("plain.cl", kernelBody("    if (x < width && y < height)\n"
                                     "        output[pixel] = input[3 * pixel + 1];\n"));
    const CheckerRun run = checkKernel({"--frames", "16x16,24x8", dir / "plain.cl"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(withGreyLineAs(run.lines, otherGrey),
              (Lines{heading(dir / "plain.cl", 2), otherGrey, "Clean: no problem in 2 frames."}));
}

// 248 work-items of 256 write past the output, those of the first row late (they count first):
// the one named under every work-group size is the first in pixel order (row, then column),
// (8,0), not the first to be reported.
TEST(KernelChecker, AFaultOfManyWorkItemsNamesTheFirstInPixelOrder)
{
    TempDir dir;
    dir.write("many.cl", kernelBody("    uint delay = input[3 * pixel];\n"
                                    "    if (y == 0 && x >= 8)\n"
                                    "        for (uint i = 0; i < 100000; ++i)\n"
                                    "            delay = delay * 1103515245u + 12345u;\n"
                                    "    output[pixel] = (uchar)delay;\n"
                                    "    if (pixel >= 8)\n"
                                    "        output[pixel + 65536] = 0;\n"));
    const CheckerRun run = checkKernel({"--frames", "16x16", dir / "many.cl"});
    EXPECT_EQ(run.status, 1);
    const std::string fault =
        "Invalid write of size 1 at global memory, line 13: output[pixel + 65536] = 0;";
    EXPECT_TRUE(anyLineMatches(run.lines, "  work-groups *: " + fault + " *")) << listed(run.lines);
    for (const std::string& line : run.lines) {
        if (matches("*" + fault + "*", line)) {
            // All 248 are counted where the simulator reports every one; on a machine of few
            // cores its message limit can cut the count short ("at least N times"), never the
            // first work-item.
            EXPECT_TRUE(
                matches("*: " + fault +
                            " (248 times, first by work-item (8,0,0), last "
                            "(15,15,0))",
                        line) ||
                matches("*: " + fault + " (at least * times, first by work-item (8,0,0))", line))
                << line;
        }
    }
}

// A harmless warning of the compiler's (a comparison of a value with itself): shown once, with
// the file as given, not the compiler's tally of it, and the kernel is clean.
TEST(KernelChecker, AWarningIsShownOnceAndIsNotAProblem)
{
    TempDir dir;
    const std::string kernel = dir / "warned.cl";
    dir.write("warned.cl", kernelBody("    if (x == x)\n"
                                      "        output[pixel] = input[3 * pixel + 1];\n"));
    const CheckerRun run = checkKernel({"--frames", "8x4,4x8", kernel});
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(run.lines.size(), 4u) << listed(run.lines);
    EXPECT_EQ(run.lines.front(), "Built with the compiler's warnings (not counted as problems):");
    EXPECT_TRUE(matches(kernel + ":7:*: warning: *", run.lines[1])) << listed(run.lines);
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [](const std::string& line) { return matches("*: warning: *", line); }),
              1)
        << listed(run.lines);
    EXPECT_FALSE(anyLineMatches(run.lines, "*generated.*")) << listed(run.lines);
    EXPECT_EQ(withGreyLineAs(Lines(run.lines.end() - 3, run.lines.end()), otherGrey),
              (Lines{heading(kernel, 2), otherGrey, "Clean: no problem in 2 frames."}))
        << listed(run.lines);
}

// Each work-group size the heading names, run where it divides the frame: a kernel whose
// work-item i writes past the output under the i-th size only, so that the finding of each size
// names a work-item of its own (the compiler may merge the writes into one line).
TEST(KernelChecker, EveryWorkGroupSizeOfTheHeadingIsRun)
{
    const std::string announced =
        checkKernel({"--frames", "1x1", sourcePath("src/greyImageFilters.cl")}).lines.front();
    const std::string before = "allow) and ";
    const std::string after = ", on larger ones the first of";
    const std::size_t from = announced.find(before);
    ASSERT_NE(from, std::string::npos) << announced;
    std::string list = announced.substr(from + before.size());
    list = list.substr(0, list.find(after));
    std::vector<std::pair<int, int>> sizes;
    std::istringstream in(list);
    for (std::string word; in >> word;) {
        int width = 0;
        int height = 0;
        std::string by;
        if (std::istringstream(word) >> width && in >> by >> height)
            sizes.push_back({width, height});
    }
    ASSERT_GE(sizes.size(), 3u) << list;

    TempDir dir;
    const std::string kernel = dir / "sizes.cl";
    std::string body = "    output[pixel] = 0;\n";
    for (std::size_t i = 0; i < sizes.size(); ++i)
        body += "    if (pixel == " + std::to_string(i) +
                " && get_local_size(0) == " + std::to_string(sizes[i].first) +
                " && get_local_size(1) == " + std::to_string(sizes[i].second) +
                ")\n        output[pixel + width * height] = 0;\n";
    dir.write("sizes.cl", kernelBody(body));
    // A frame that every size divides.
    int frameWidth = 1;
    int frameHeight = 1;
    for (const auto& size : sizes) {
        frameWidth = std::max(frameWidth, size.first);
        frameHeight = std::max(frameHeight, size.second);
    }
    const CheckerRun run = checkKernel(
        {"--frames", std::to_string(frameWidth) + "x" + std::to_string(frameHeight), kernel}, {},
        true);
    EXPECT_EQ(run.status, 1);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string size =
            std::to_string(sizes[i].first) + " x " + std::to_string(sizes[i].second);
        const std::string workItem = "(" + std::to_string(i) + ",0,0)";
        bool found = false;
        for (const std::string& reported : run.lines) {
            if (!matches("  work-groups *: Invalid write *(1 time, first by work-item " + workItem +
                             ")",
                         reported))
                continue;
            std::istringstream groups(reported.substr(14, reported.find(": ") - 14));
            for (std::string group; std::getline(groups >> std::ws, group, ',');)
                found = found || group == size || group == size + " (PoCL's)" ||
                        group == size + " (also PoCL's)";
        }
        EXPECT_TRUE(found) << size << " by work-item " << workItem << listed(run.lines);
    }
}

// A kernel whose grey differs from greycam's: what it gives for a colour at pixel (x, y) of a
// frame of width columns.
using KernelGrey = std::function<int(const cv::Vec3b& colour, int x, int y, int width)>;

struct GreyCase
{
    const char* name;
    std::string body;   // of kernelBody
    std::string frames; // each of two rows: every pixel shows one of the list's first colours
    KernelGrey grey;
};

class DifferentGrey : public testing::TestWithParam<GreyCase>
{
};

// The list's first colours (B, G, R) in the order the manual gives: black, white, the saturated
// primaries and secondaries.
const std::vector<cv::Vec3b> firstColours = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},
                                             {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                                             {255, 0, 255}, {0, 255, 255}};

// ((blue weight B + 19235 G + red weight R + rounding) >> 15) as a byte.
int fixedPointGrey(const cv::Vec3b& c, int blueWeight, int redWeight, int rounding)
{
    return ((blueWeight * c[0] + 19235 * c[1] + redWeight * c[2] + rounding) >> 15) & 255;
}

// greycam's grey of one colour, by the library's conversion.
int greycamGrey(const cv::Vec3b& colour)
{
    return referenceGrey(cv::Mat(1, 1, CV_8UC3, cv::Scalar(colour[0], colour[1], colour[2])))
        .at<uchar>(0, 0);
}

// A difference with greycam's grey is said in one line after the checks, with the number of
// pixels, the largest difference, the first pixel and, where it is larger there, the first of
// the largest, each with its colour and both values; it is not a problem.
TEST_P(DifferentGrey, IsSaidInOneLineAndIsNotAProblem)
{
    const GreyCase& c = GetParam();
    TempDir dir;
    dir.write("kernel.cl", kernelBody(c.body));
    const CheckerRun run = checkKernel({"--frames", c.frames, dir / "kernel.cl"});

    struct Pixel
    {
        std::string text;
        int difference = -1;
    };
    Pixel first;
    Pixel largest;
    long pixels = 0;
    int frames = 0;
    int frameCount = 0;
    std::istringstream list(c.frames);
    for (std::string frame; std::getline(list, frame, ',');) {
        ++frameCount;
        const int width = std::stoi(frame);
        bool differs = false;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x) {
                const cv::Vec3b colour = firstColours.at(std::size_t(x));
                const int expected = greycamGrey(colour);
                const int got = c.grey(colour, x, y, width);
                if (got == expected)
                    continue;
                differs = true;
                ++pixels;
                const Pixel pixel{"at pixel (" + std::to_string(x) + "," + std::to_string(y) +
                                      ") of " + std::to_string(width) +
                                      " x 2 (work-groups left "
                                      "to the device), B, G, R = " +
                                      std::to_string(colour[0]) + ", " + std::to_string(colour[1]) +
                                      ", " + std::to_string(colour[2]) + ": " +
                                      std::to_string(got) + " where greycam gives " +
                                      std::to_string(expected),
                                  std::abs(got - expected)};
                if (first.difference < 0)
                    first = pixel;
                if (pixel.difference > largest.difference)
                    largest = pixel;
            }
        frames += differs ? 1 : 0;
    }
    ASSERT_GT(pixels, 0) << "the case's kernel gives greycam's grey on its frames";
    const std::string line =
        greyLineStart + "the output differs from greycam's own conversion on " +
        std::to_string(pixels) + " pixels in " + std::to_string(frames) + " of " +
        std::to_string(frameCount) + " frames, by at most " + std::to_string(largest.difference) +
        "; first " + first.text +
        (largest.difference > first.difference
             ? "; by " + std::to_string(largest.difference) + " first " + largest.text
             : "") +
        ".";
    EXPECT_EQ(run.status, 0);
    ASSERT_GE(run.lines.size(), 3u) << listed(run.lines);
    EXPECT_EQ(Lines(run.lines.begin() + 1, run.lines.end()),
              (Lines{line, "Clean: no problem in " + std::to_string(frameCount) + " frames."}));
}

// A kernel of greycam's fixed-point formula with other blue and red weights or another
// rounding constant, on the frames given.
GreyCase fixedPointCase(const char* name, const std::string& frames, int blueWeight, int redWeight,
                        int rounding)
{
    const std::string body = "    output[pixel] = (uchar)((" + std::to_string(blueWeight) +
                             " * input[3 * pixel] + "
                             "19235 * input[3 * pixel + 1] + " +
                             std::to_string(redWeight) +
                             " * input[3 * pixel + "
                             "2] + " +
                             std::to_string(rounding) + ") >> 15);\n";
    return {name, body, frames, [=](const cv::Vec3b& c, int, int, int) {
                return fixedPointGrey(c, blueWeight, redWeight, rounding);
            }};
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, DifferentGrey,
    testing::Values(
        fixedPointCase("BlueAndRedWeightsSwapped", "3x2,8x2", 9798, 3735, 16384),
        // White's 255.5 rounded up to 256, which the byte wraps to 0; black is off by one.
        fixedPointCase("RoundingThatTurnsWhiteBlack", "4x2", 3735, 9798, 32768),
        // Off by one at two pixels only, blue at (2,0) and white at (1,1), which wraps to 0:
        // the first named is the first in pixel order (row, then column).
        GreyCase{"OffAtTwoPixels",
                 "    output[pixel] = (uchar)(((3735 * input[3 * pixel] + 19235 * input[3 * pixel "
                 "+ 1] + 9798 * input[3 * pixel + 2] + 16384) >> 15) + (pixel == 2 || pixel == "
                 "4));\n",
                 "3x2",
                 [](const cv::Vec3b& c, int x, int y, int) {
                     return (greycamGrey(c) + ((x == 2 && y == 0) || (x == 1 && y == 1))) & 255;
                 }},
        // Four pixels per work-item; the columns after the last multiple of 4 take green from
        // the red byte and red as 0. The frame of 8 columns has no such column.
        GreyCase{"TailColumnsTakeGreenFromTheRedByte",
                 "    if (x % 4 != 0)\n"
                 "        return;\n"
                 "    for (uint i = pixel; i < pixel + 4 && i < y * width + width; ++i) {\n"
                 "        const uint b = input[3 * i], r = input[3 * i + 2];\n"
                 "        const bool tail = i - y * width >= width - width % 4;\n"
                 "        const uint g = tail ? r : input[3 * i + 1];\n"
                 "        output[i] = (uchar)((3735 * b + 19235 * g + 9798 * (tail ? 0 : r) + "
                 "16384) >> 15);\n"
                 "    }\n",
                 "8x2,7x2",
                 [](const cv::Vec3b& c, int x, int, int width) {
                     return x >= width - width % 4
                                ? fixedPointGrey(cv::Vec3b(c[0], c[2], 0), 3735, 9798, 16384)
                                : greycamGrey(c);
                 }}),
    [](const testing::TestParamInfo<GreyCase>& info) { return info.param.name; });

// The frames the checker runs when none are given, each made as the checker makes it, hold
// pure white and, exactly, the colour on each side of each of the 255 rounding steps: the
// largest weighted sum that still rounds to the grey below and the smallest that rounds to the
// step's grey. A fault that shows only there is then found without --frames.
TEST(KernelChecker, ItsFramesHoldWhiteAndEachSideOfEachRoundingStep)
{
    ChildProcess child({GREYCAM_KERNEL_CHECKER, "--list-frames"}, ChildOptions{});
    ASSERT_EQ(child.wait(std::chrono::seconds(30)), 0);
    std::string problem;
    const std::string list = child.standardError().substr(0, child.standardError().find('\n'));
    const std::vector<cv::Size> frames = FrameList::parse(list, 0, problem);
    ASSERT_FALSE(frames.empty()) << list << ": " << problem;

    std::vector<bool> sumShown(3735 * 255 + 19235 * 255 + 9798 * 255 + 1, false);
    bool whiteShown = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const cv::Mat frame = TellingColours::frame(frames[i], i);
        for (int y = 0; y < frame.rows; ++y)
            for (int x = 0; x < frame.cols; ++x) {
                const cv::Vec3b c = frame.at<cv::Vec3b>(y, x);
                sumShown[3735 * std::size_t(c[0]) + 19235 * std::size_t(c[1]) +
                         9798 * std::size_t(c[2])] = true;
                whiteShown = whiteShown || c == cv::Vec3b(255, 255, 255);
            }
    }
    EXPECT_TRUE(whiteShown) << list;
    for (std::size_t step = 1; step < 256; ++step) {
        EXPECT_TRUE(sumShown[sumsOfEachGrey().largest[step - 1]])
            << "no colour just below the step to grey " << step << " in " << list;
        EXPECT_TRUE(sumShown[sumsOfEachGrey().smallest[step]])
            << "no colour just above the step to grey " << step << " in " << list;
    }
}

// A barrier in a loop whose trip count depends on the local id (a tile of 256 filled with the
// group's size as stride): a real fault, but only in groups whose size does not divide 256, as
// a CPU driver's columns of 8 x 48 at 64 x 48 (PoCL's own pick there on 15 processors). Found
// alike with PoCL beside the simulator and with the simulator alone, whose heading then
// names no PoCL.
TEST(KernelChecker, AFaultOfSomeWorkGroupSizesIsFoundWithoutPocl)
{
    TempDir dir;
    const std::string kernel = dir / "barrier.cl";
    dir.write(
        "barrier.cl",
        kernelBody("    __local uchar tile[256];\n"
                   "    const uint slot = get_local_id(1) * get_local_size(0) + get_local_id(0);\n"
                   "    const uint items = get_local_size(0) * get_local_size(1);\n"
                   "    for (uint i = slot; i < 256; i += items) {\n"
                   "        tile[i] = input[3 * pixel + 1];\n"
                   "        barrier(CLK_LOCAL_MEM_FENCE);\n"
                   "    }\n"
                   "    output[pixel] = tile[slot % 256];\n"));
    const CheckerRun besidePocl = checkKernel({"--frames", "64x48", kernel});
    const CheckerRun alone = checkKernelOnOclgrindAlone({"--frames", "64x48", kernel});
    for (const CheckerRun* run : {&besidePocl, &alone}) {
        EXPECT_EQ(run->status, 1);
        EXPECT_TRUE(anyLineMatches(run->lines, "  work-groups *8 x 48*: Work-group divergence "
                                               "detected (barrier), line 12: *"))
            << listed(run->lines);
        ASSERT_FALSE(run->lines.empty());
        EXPECT_EQ(run->lines.back(), "Problems in 1 of 1 frames.") << listed(run->lines);
    }
    EXPECT_EQ(alone.lines.front(), heading(kernel, 1));
}

// The frames cameras give: a kernel that writes past the output from the last column of each
// row only on frames wider than 1024 is found by the frames run when none are given, in
// 1280 x 720 and 1920 x 1080, each with the sizes devices pick for it (not the one left to the
// device: the simulator's groups of one work-item), and in the band of 1280 x 16 after them
// with every size.
TEST(KernelChecker, TheListHoldsTheFramesCamerasGive)
{
    TempDir dir;
    dir.write("wide.cl", kernelBody("    output[pixel] = input[3 * pixel + 1];\n"
                                    "    if (width > 1024 && x + 1 == width)\n"
                                    "        output[pixel + 4194304] = 0;\n"));
    const CheckerRun run = checkKernel({dir / "wide.cl"});
    EXPECT_EQ(run.status, 1);
    const std::string fault = "Invalid write of size 1 at global memory, line 9: output[pixel + "
                              "4194304] = 0; (*, first by work-item ";
    const std::vector<std::pair<std::string, Lines>> frames = {
        {"Frame 1280 x 720 (after 639 x 479):", {"40 x 1", "16 x 16"}},
        {"Frame 1920 x 1080 (after 1280 x 720):", {"120 x 1", "32 x 8"}},
        {"Frame 1280 x 16 (after 1920 x 1080):",
         {"left to the device", "40 x 1", "40 x 16", "16 x 16", "32 x 8", "64 x 4", "8 x 8",
          "256 x 1", "64 x 1", "32 x 1"}},
    };
    for (const auto& frame : frames) {
        const auto at = std::find(run.lines.begin(), run.lines.end(), frame.first);
        ASSERT_NE(at, run.lines.end()) << frame.first << listed(run.lines);
        // The work-groups of the frame's findings, each size once.
        Lines groups;
        for (auto line = at + 1; line != run.lines.end() && line->rfind("  ", 0) == 0; ++line) {
            EXPECT_TRUE(matches("  work-groups *: " + fault + "(*,*,0))", *line) ||
                        matches("  work-groups *: not finished: *", *line) ||
                        matches("  work-groups *: took *", *line))
                << *line;
            std::istringstream list(line->substr(14, line->find(": ") - 14));
            for (std::string group; std::getline(list >> std::ws, group, ',');)
                if (std::find(groups.begin(), groups.end(), group) == groups.end())
                    groups.push_back(group);
        }
        EXPECT_EQ(groups, frame.second) << frame.first << listed(run.lines);
    }
    EXPECT_TRUE(anyLineMatches(run.lines, "  work-groups *: " + fault + "(1919,*,0))"))
        << listed(run.lines);
    EXPECT_EQ(run.lines.back(), "Problems in 3 of 20 frames.") << listed(run.lines);
}

// Each frame runs with the sizes devices pick for it, whatever OpenCL drivers the machine has:
// a CPU driver's rows and columns (PoCL's picks on a machine of 15 or of 8 processors: 8 x 48
// at 64 x 48, 40 x 90 at 160 x 90, 17 x 13, 40 x 1 at 640 x 480 and 1280 wide, 639 x 1), the
// GPU shapes that divide a small frame, and the first two-dimensional one of a larger frame. A
// kernel whose work-item (0,0) writes far past the output names every size in one line.
TEST(KernelChecker, EachFrameRunsTheWorkGroupSizesDevicesPick)
{
    const std::vector<std::pair<std::string, std::string>> frames = {
        {"64 x 48",
         "left to the device, 8 x 1, 8 x 48, 16 x 16, 32 x 8, 64 x 4, 8 x 8, 64 x 1, 32 x 1"},
        {"160 x 90", "left to the device, 40 x 1, 40 x 90, 32 x 1"},
        {"17 x 13", "left to the device, 17 x 1, 17 x 13"},
        {"1280 x 16", "left to the device, 40 x 1, 40 x 16, 16 x 16, 32 x 8, 64 x 4, 8 x 8, "
                      "256 x 1, 64 x 1, 32 x 1"},
        {"639 x 479", "left to the device, 639 x 1"},
        {"640 x 480", "left to the device, 40 x 1, 16 x 16"},
    };
    std::string list;
    for (const auto& frame : frames) {
        std::string size = frame.first;
        size.replace(size.find(" x "), 3, "x");
        list += (list.empty() ? "" : ",") + size;
    }
    TempDir dir;
    dir.write("first.cl", kernelBody("    output[pixel] = 0;\n"
                                     "    if (pixel == 0)\n"
                                     "        output[pixel + 16777216] = 0;\n"));
    const CheckerRun run = checkKernel({"--frames", list, dir / "first.cl"});
    EXPECT_EQ(run.status, 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto at =
            std::find_if(run.lines.begin(), run.lines.end(), [&](const std::string& line) {
                return line.rfind("Frame " + frames[i].first + (i == 0 ? ":" : " (after"), 0) == 0;
            });
        ASSERT_NE(at, run.lines.end()) << frames[i].first << listed(run.lines);
        ASSERT_NE(at + 1, run.lines.end());
        EXPECT_EQ(at[1], "  work-groups " + frames[i].second +
                             ": Invalid write of size 1 at "
                             "global memory, line 9: output[pixel + 16777216] = 0; (1 time, first "
                             "by work-item (0,0,0))")
            << listed(run.lines);
    }
}

struct OptionCase
{
    const char* name;
    std::vector<std::string> arguments; // before a kernel file that does not exist
    std::string pattern;                // the one line printed, "*" for any characters
};

class WrongOption : public testing::TestWithParam<OptionCase>
{
};

// Named in one line before any file is looked at (the file given does not exist), with a
// status that is not a faulty kernel's.
TEST_P(WrongOption, IsNamedAloneBeforeAnythingRuns)
{
    TempDir dir;
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.push_back(dir / "missing.cl");
    const CheckerRun run = checkKernel(arguments);
    EXPECT_EQ(run.status, 2);
    ASSERT_EQ(run.lines.size(), 1u) << listed(run.lines);
    EXPECT_TRUE(matches(GetParam().pattern, run.lines[0])) << run.lines[0];
}

std::string notAFrameSize(const std::string& value)
{
    return "--frames: \"" + value +
           "\" is not a frame size: each must be WIDTHxHEIGHT, two "
           "whole numbers of 1 or more joined by a small x, the frames separated by commas, for "
           "instance 640x480,1x1.";
}

std::string notATimes(const std::string& value)
{
    return "--patience: \"" + value +
           "\" is not a number of times: it must be above 0 and at "
           "most 100, in digits, for instance 0.5 or 3.";
}

INSTANTIATE_TEST_SUITE_P(
    Options, WrongOption,
    testing::Values(
        OptionCase{"NoHeight", {"--frames", "640x"}, notAFrameSize("640x")},
        OptionCase{"NoPixels", {"--frames", "0x0"}, notAFrameSize("0x0")},
        OptionCase{"SecondOfTwoWrong", {"--frames", "8x8,8 x 8"}, notAFrameSize("8 x 8")},
        OptionCase{"EmptyBetweenCommas", {"--frames", "8x8,,4x4"}, notAFrameSize("")},
        OptionCase{"NegativeHeight", {"--frames", "8x-4"}, notAFrameSize("8x-4")},
        OptionCase{"ThreeNumbers", {"--frames", "8x4x2"}, notAFrameSize("8x4x2")},
        // 3 x 10^10 input bytes: more than greycam's 32-bit byte counts hold.
        OptionCase{"BeyondThirtyTwoBits",
                   {"--frames", "8x8,100000x100000"},
                   "Frame 100000 x 100000 is too large: greycam counts a frame's bytes in 32 "
                   "bits, so a frame holds at most 1431655765 pixels (4294967295 input bytes)."},
        // Twenty-one digits, past what 64 bits hold: refused in words as any frame too large,
        // the digits as given, never by an exception out of the number's conversion.
        OptionCase{"TwentyOneDigits",
                   {"--frames", "8x8,123456789012345678901x8"},
                   "Frame 123456789012345678901 x 8 is too large: greycam counts a frame's bytes "
                   "in 32 bits, *"},
        // Twenty digits, above 2^64 (18446744073709551616) by a fifth: the same.
        OptionCase{"TwentyDigitsAboveSixtyFourBits",
                   {"--frames", "99999999999999999999x2"},
                   "Frame 99999999999999999999 x 2 is too large: greycam counts a frame's bytes "
                   "in 32 bits, *"},
        // Within 32 bits, but hundreds of gigabytes of simulator memory.
        OptionCase{"BeyondThisMachinesMemory",
                   {"--frames", "37000x37000"},
                   "Frame 37000 x 37000 is too large to check on this machine: its runs need "
                   "about * GB of memory, and it has * GB."},
        OptionCase{"UnknownOption", {"--frame", "8x8"}, "Usage: scripts/check-kernel.sh *"},
        OptionCase{"PatienceZero", {"--patience", "0"}, notATimes("0")},
        OptionCase{"PatienceNegative", {"--patience", "-1"}, notATimes("-1")},
        OptionCase{"PatienceInWords", {"--patience", "three"}, notATimes("three")},
        OptionCase{"PatienceWithAnExponent", {"--patience", "1e1"}, notATimes("1e1")},
        OptionCase{"PatienceOfTwoPoints", {"--patience", "1.2.3"}, notATimes("1.2.3")},
        OptionCase{"PatiencePastTheMost", {"--patience", "100.5"}, notATimes("100.5")},
        OptionCase{"PatienceEmpty", {"--patience", ""}, notATimes("")},
        OptionCase{
            "PatienceRightFramesWrong", {"--patience", "2", "--frames", "8x"}, notAFrameSize("8x")},
        // The file after it is its value, and is refused as one: no file is taken for a number.
        OptionCase{"PatienceWithoutItsValue",
                   {"--patience"},
                   "--patience: \"*missing.cl\" is not a number of times: *"},
        // A line end or tab in a value is shown as an escape: the line stays one line.
        OptionCase{"LineEndInFrames", {"--frames", "8x8\n4x4"}, notAFrameSize("8x8\\n4x4")},
        OptionCase{"TabInPatience", {"--patience", "1\t2"}, notATimes("1\\t2")}),
    [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

class WrongRun : public testing::TestWithParam<OptionCase>
{
};

// --run is the checker's own, with the arguments it writes; any others typed give the usage
// line and status 2, never an exception or a frame read past the list.
TEST_P(WrongRun, IsTheUsageLine)
{
    std::vector<std::string> arguments = GetParam().arguments;
    arguments.push_back("missing.cl");
    const CheckerRun run = checkKernelOnOclgrindAlone(arguments);
    EXPECT_EQ(run.status, 2);
    ASSERT_EQ(run.lines.size(), 1u) << listed(run.lines);
    EXPECT_TRUE(matches(GetParam().pattern, run.lines[0])) << run.lines[0];
}

const char* const usageLine = "Usage: * [--frames WxH,WxH,...] [--patience TIMES] KERNEL_FILE";

INSTANTIATE_TEST_SUITE_P(
    Options, WrongRun,
    testing::Values(OptionCase{"NoFrames", {"--run", "", "0", "0x0"}, usageLine},
                    OptionCase{"IndexPastTheFrames", {"--run", "8x8", "1", "0x0"}, usageLine},
                    OptionCase{"IndexInWords", {"--run", "8x8", "one", "0x0"}, usageLine},
                    OptionCase{"TwoWorkGroups", {"--run", "8x8", "0", "4x4,2x2"}, usageLine}),
    [](const testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

// Each byte written, but on every grey pixel with the value a first marker far from that grey
// would have (the grey with its top bit flipped): a second marker tells written from unwritten.
TEST(KernelChecker, AKernelThatWritesTheMarkersValuesIsClean)
{
    TempDir dir;
    dir.write("flipped.cl", kernelBody("    output[pixel] = input[3 * pixel + 1] ^ 0x80;\n"));
    const CheckerRun run = checkKernel({"--frames", "16x16,300x3", dir / "flipped.cl"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(withGreyLineAs(run.lines, otherGrey),
              (Lines{heading(dir / "flipped.cl", 2), otherGrey, "Clean: no problem in 2 frames."}));
}

TEST(KernelChecker, EveryFileGivenIsChecked)
{
    TempDir dir;
    const std::string kernel = sourcePath("src/greyImageFilters.cl");
    const CheckerRun run = checkKernel({"--frames", "8x4", dir / "missing.cl", kernel});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, (Lines{"Cannot read the kernel file " + dir / "missing.cl" + ".",
                                heading(kernel, 1), sameGrey, "Clean: no problem in 1 frames."}));
}

TEST(KernelChecker, AKernelThatDoesNotBuildIsNotCheckedAndItsLogNamesTheFile)
{
    TempDir dir;
    dir.write("broken.cl", kernelWith("const uint g", "const uint g = ; //"));
    const CheckerRun run = checkKernel({dir / "broken.cl"});
    EXPECT_EQ(run.status, 1);
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines.front(), "OpenCL build error:");
    EXPECT_TRUE(anyLineMatches(run.lines, dir / "broken.cl" + ":*:*: error: *"))
        << listed(run.lines);
    EXPECT_FALSE(anyLineMatches(run.lines, "*input.cl*")) << listed(run.lines);
    EXPECT_EQ(run.lines.back(), "Nothing was checked: " + dir / "broken.cl" +
                                    " must be readable and build, with a kernel named \"grey\".");
}

TEST(KernelChecker, AKernelOfAnotherNameIsNotChecked)
{
    TempDir dir;
    dir.write("other.cl", "__kernel void gray(__global uchar* output) { output[0] = 0; }\n");
    const CheckerRun run = checkKernel({dir / "other.cl"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, (Lines{failedCallReport("src/ProgramInterface.hpp", "errorCode", -46, 1),
                                "Nothing was checked: " + dir / "other.cl" +
                                    " must be readable and build, with a kernel named \"grey\"."}));
}

TEST(KernelChecker, AFileThatCannotBeReadIsSaidSo)
{
    TempDir dir;
    const CheckerRun run = checkKernel({dir / "missing.cl"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, (Lines{"Cannot read the kernel file " + dir / "missing.cl" + "."}));
}

} // namespace
