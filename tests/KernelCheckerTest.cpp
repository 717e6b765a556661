// scripts/check-kernel.sh on a kernel file: the real one is clean; one with a fault put in is
// reported frame by frame, at the fault's line; one that does not build is said to be unchecked.
#include "ChildProcess.hpp"
#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

CheckerRun checkKernel(const std::string& kernelFile)
{
    ChildOptions options;
    options.workDir = sourcePath("");
    options.setEnv = {{"GREYCAM_KERNEL_CHECKER", GREYCAM_KERNEL_CHECKER}};
    ChildProcess child({sourcePath("scripts/check-kernel.sh"), kernelFile}, options);
    CheckerRun run;
    run.status = child.wait(std::chrono::minutes(5));
    std::istringstream in(child.standardError());
    for (std::string line; std::getline(in, line);)
        if (line.find(" error generated.") == std::string::npos) // the compiler's summary
            run.lines.push_back(line);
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

const std::string heading = " on Oclgrind (memory, uninitialised values, data races, API use) "
                            "over 12 frames.";

TEST(KernelChecker, TheRealKernelIsClean)
{
    const std::string kernel = sourcePath("src/greyImageFilters.cl");
    const CheckerRun run = checkKernel(kernel);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines, (Lines{"Checking " + kernel + heading, "Clean: no problem in 12 frames."}));
}

// A write one byte on: only the last work-item of a launch that the frame fills writes past the
// output buffer, so the frames the checker names are those that fill the buffers: the first,
// one of the same pixel count, and each that makes them grow.
TEST(KernelChecker, AFaultIsReportedWithItsFramesAndLine)
{
    TempDir dir;
    int line = 0;
    dir.write("broken.cl", kernelWith("output[pixel] =", "output[pixel + 1] =", &line));
    const CheckerRun run = checkKernel(dir / "broken.cl");
    EXPECT_EQ(run.status, 1);
    const auto problem = [&](const std::string& workItem) {
        return "  Invalid write of size 1 at global memory, line " + std::to_string(line) +
               ": output[pixel + 1] = (uchar)((3735 * b + 19235 * g + 9798 * r + 16384) >> 15); "
               "(1 time, first by work-item " + workItem + ")";
    };
    EXPECT_EQ(run.lines, (Lines{"Checking " + dir / "broken.cl" + heading,
                                "Frame 64 x 48:", problem("(63,47,0)"),
                                "Frame 48 x 64 (after 64 x 47):", problem("(63,47,0)"),
                                "Frame 65 x 49 (after 17 x 13):", problem("(64,48,0)"),
                                "Frame 640 x 480 (after 7 x 5):", problem("(639,479,0)"),
                                "Problems in 4 of 12 frames."}));
}

TEST(KernelChecker, AKernelThatDoesNotBuildIsNotChecked)
{
    TempDir dir;
    dir.write("broken.cl", kernelWith("const uint g", "const uint g = ; //"));
    const CheckerRun run = checkKernel(dir / "broken.cl");
    EXPECT_EQ(run.status, 1);
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines.front(), "OpenCL build error:");
    EXPECT_EQ(run.lines.back(), "Nothing was checked: " + dir / "broken.cl" +
                                    " must be readable and build, with a kernel named \"grey\".");
}

TEST(KernelChecker, AFileThatCannotBeReadIsSaidSo)
{
    TempDir dir;
    const CheckerRun run = checkKernel(dir / "missing.cl");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, (Lines{"Cannot read the kernel file " + dir / "missing.cl" + "."}));
}

} // namespace
