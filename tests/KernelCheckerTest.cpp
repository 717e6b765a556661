// scripts/check-kernel.sh on kernel files: the real one is clean; kernels with a fault in them
// are reported frame by frame, with the work-group sizes, the line and true counts; one that does
// not build is said to be unchecked.
#include "ChildProcess.hpp"
#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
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

// "W x H (PoCL's)" as "PoCL's".
std::string withoutPoclsSize(std::string line)
{
    const std::string label = " (PoCL's)";
    for (std::size_t at = line.find(label); at != std::string::npos; at = line.find(label, at + 1)) {
        std::size_t start = at;
        int numbers = 0;
        while (numbers < 2 && start > 0) {
            std::size_t digits = start;
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1])))
                --digits;
            if (digits == start)
                break;
            ++numbers;
            start = digits;
            if (numbers == 1 && start >= 3 && line.compare(start - 3, 3, " x ") == 0)
                start -= 3;
        }
        if (numbers == 2) {
            line.replace(start, at + label.size() - start, "PoCL's");
            at = start;
        }
    }
    return line;
}

// The script with these arguments. PoCL's work-group size, which depends on its version, shows
// as "PoCL's" in the lines.
CheckerRun checkKernel(const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    ChildOptions options;
    options.workDir = sourcePath("");
    options.setEnv = {{"GREYCAM_KERNEL_CHECKER", GREYCAM_KERNEL_CHECKER}};
    options.setEnv.insert(options.setEnv.end(), environment.begin(), environment.end());
    std::vector<std::string> command = {sourcePath("scripts/check-kernel.sh")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess child(command, options);
    CheckerRun run;
    run.status = child.wait(std::chrono::minutes(5));
    std::istringstream in(child.standardError());
    for (std::string line; std::getline(in, line);)
        if (line.find(" error generated.") == std::string::npos) // the compiler's summary
            run.lines.push_back(withoutPoclsSize(line));
    return run;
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
    return "Checking " + file + " on Oclgrind (memory, uninitialised values, data races, API "
           "use) over " + std::to_string(frames) + " frames, each with the work-group size left "
           "to the device and with PoCL's; frames of up to 16384 pixels also in work-groups of "
           "8 x 8, 16 x 16, 32 x 1, 64 x 1 and 256 x 1 where they divide the frame.";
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

TEST(KernelChecker, TheRealKernelIsClean)
{
    const std::string kernel = sourcePath("src/greyImageFilters.cl");
    const CheckerRun run = checkKernel({kernel});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, (Lines{heading(kernel, 15), "Clean: no problem in 15 frames."}));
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
               "(1 time, first by work-item " + workItem + ")";
    };
    const auto unwritten = [](const std::string& groups, int bytes) {
        return "  work-groups " + groups + ": 1 of " + std::to_string(bytes) +
               " output bytes not written, the first at pixel (0,0)";
    };
    const std::string withEightByEight = "left to the device, PoCL's, 8 x 8";
    EXPECT_EQ(run.lines, (Lines{heading(dir / "broken.cl", 4),
                                "Frame 16 x 8:", problem(withEightByEight, "(15,7,0)"),
                                unwritten(withEightByEight, 128),
                                "Frame 8 x 16 (after 16 x 8):", problem(withEightByEight, "(7,15,0)"),
                                unwritten(withEightByEight, 128),
                                "Frame 4 x 4 (after 8 x 16):",
                                unwritten("left to the device, PoCL's", 16),
                                "Frame 17 x 9 (after 4 x 4):",
                                problem("left to the device, PoCL's", "(16,8,0)"),
                                unwritten("left to the device, PoCL's", 153),
                                "Problems in 4 of 4 frames."}))
        << listed(run.lines);
}

struct FaultCase
{
    const char* name;
    std::string body;   // of kernelBody, or a whole kernel when it starts with "__kernel"
    std::string frames; // --frames
    std::vector<std::pair<std::string, std::string>> environment;
    Lines patterns;    // each must match a whole line, "*" standing for any characters
    Lines notPatterns; // none may match any line
};

class KernelFault : public testing::TestWithParam<FaultCase>
{
};

TEST_P(KernelFault, IsReportedWithTrueCountsAndItsWorkGroups)
{
    const FaultCase& c = GetParam();
    TempDir dir;
    dir.write("kernel.cl", c.body.rfind("__kernel", 0) == 0 ? c.body : kernelBody(c.body));
    const CheckerRun run = checkKernel({"--frames", c.frames, dir / "kernel.cl"}, c.environment);
    EXPECT_EQ(run.status, 1);
    for (const std::string& pattern : c.patterns)
        EXPECT_TRUE(anyLineMatches(run.lines, pattern)) << pattern << listed(run.lines);
    for (const std::string& pattern : c.notPatterns)
        EXPECT_FALSE(anyLineMatches(run.lines, pattern)) << pattern << listed(run.lines);
}

const std::string setArgFailure =
    failedCallReport("src/ProgramInterface.hpp", "kernel.setArg(num, argument)", -49);

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelFault,
    testing::Values(
        // Each work-item reads its neighbour's slot with no barrier: only work-groups of more
        // than one work-item share local memory; the simulator's own are of one.
        FaultCase{"LocalRaceWithoutBarrier",
                  "    __local uchar values[256];\n"
                  "    const uint slot = get_local_id(1) * get_local_size(0) + get_local_id(0);\n"
                  "    values[slot] = input[3 * pixel];\n"
                  "    output[pixel] = values[(slot + 1) % (get_local_size(0) * get_local_size(1))];\n",
                  "16x16",
                  {},
                  {"  work-groups *8 x 8: *data race at local memory, line 9: *",
                   "  work-groups PoCL's*: *data race at local memory, line 9: *",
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
                  {"  work-groups left to the device, PoCL's: Uninitialized value written to "
                   "global memory, line 10: output[pixel] = value; (1 time, first by "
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
                   "  work-groups *PoCL's: Write-write data race at global "
                   "memory, line 7: output[pixel / 2] = 0; (16 times, first by work-item (*))",
                   "  work-groups left to the device, PoCL's: 16 of 32 output bytes not "
                   "written, the first at pixel (0,2)"},
                  {}},
        // Every one of 1200 work-items writes past the output, in both frames, whatever limit
        // or quick mode the shell had set for the simulator.
        FaultCase{"EveryWorkItemPastTheEnd",
                  "    output[pixel] = 0;\n"
                  "    output[pixel + width * height] = 0;\n",
                  "40x30,40x30",
                  {{"OCLGRIND_MAX_ERRORS", "0"}, {"OCLGRIND_QUICK", "1"}, {"OCLGRIND_DATA_RACES", "0"}},
                  {"Frame 40 x 30:", "Frame 40 x 30 (after 40 x 30):",
                   "  work-groups left to the device, PoCL's: Invalid write of size 1 at global "
                   "memory, line 8: output[pixel + width * height] = 0; (1200 times, first by "
                   "work-item (*,*,0))",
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
                   "  work-groups left to the device, PoCL's: " + setArgFailure,
                   "Problems in 2 of 2 frames."},
                  {}},
        // Nothing written: every frame of the list is reported, the first and the last too.
        FaultCase{"NothingWritten",
                  "",
                  "3x2,1x1,2x3",
                  {},
                  {"  work-groups left to the device, PoCL's: 6 of 6 output bytes not "
                   "written, the first at pixel (0,0)",
                   "Frame 3 x 2:", "Frame 1 x 1 (after 3 x 2):",
                   "Frame 2 x 3 (after 1 x 1):", "Problems in 3 of 3 frames."},
                  {}}),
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
    EXPECT_EQ(run.lines, (Lines{heading(dir / "plain.cl", 2), "Clean: no problem in 2 frames."}));
}

TEST(KernelChecker, EveryFileGivenIsChecked)
{
    TempDir dir;
    const std::string kernel = sourcePath("src/greyImageFilters.cl");
    const CheckerRun run = checkKernel({"--frames", "8x4", dir / "missing.cl", kernel});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, (Lines{"Cannot read the kernel file " + dir / "missing.cl" + ".",
                                heading(kernel, 1), "Clean: no problem in 1 frames."}));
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
