// Reading and building kernel source, and the checked kernel arguments.
#include "TestFiles.hpp"
#include "ProgramInterface.hpp"
#include "TestDevice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace {

// Feeds kernel text through the stream reader, then builds programs on the test device and
// inspects the kernel or the failure. The probe subclass makes the kernel and the inherited
// constructors reachable from the tests. Failures are expected to end the process with code 1, so
// they run inside EXPECT_EXIT, which matches what the child process wrote to stderr.
class ProgramProbe : public ProgramInterface
{
public:
    using ProgramInterface::kernel;
    using ProgramInterface::ProgramInterface;
};

// The argument tests depend on this signature: four parameters, so the valid indices are 0 to 3,
// and index 2 is a uint of four bytes.
const char* const validSource =
    "__kernel void grey(__global const uchar* in, __global uchar* out, uint w, uint h)\n"
    "{ out[get_global_id(0)] = in[get_global_id(0)]; }\n";

#ifdef _WIN32
// The choice is made here because a preprocessor directive inside the arguments of a macro such as
// INSTANTIATE_TEST_SUITE_P is undefined behaviour.
constexpr bool textStreamDropsCarriageReturns = true;
#else
constexpr bool textStreamDropsCarriageReturns = false;
#endif

struct TextCase
{
    // Becomes part of the test's name, so it must be unique in the suite and hold no spaces or
    // punctuation.
    const char* name;
    std::string fileContents;
    std::string programText;
};

class ProgramText : public testing::TestWithParam<TextCase>
{
};

TEST_P(ProgramText, EveryLineReadGetsExactlyOneLineFeed)
{
    const TextCase& c = GetParam();
    TempDir dir;
    dir.write("kernel.cl", c.fileContents);
    // Opened in text mode, not binary, so the platform's own line end translation is part of what
    // is tested.
    std::ifstream in(dir / "kernel.cl");
    const std::string text = ProgramInterface::readProgramText(in);
    EXPECT_EQ(text, c.programText);
}

// "a\nb\nc" gains a final line feed, while an empty file yields no line and so must stay empty.
INSTANTIATE_TEST_SUITE_P(
    Files, ProgramText,
    testing::Values(TextCase{"ThreeLines", "a\nb\nc\n", "a\nb\nc\n"},
                    TextCase{"LastLineWithoutLineFeed", "a\nb\nc", "a\nb\nc\n"},
                    TextCase{"EmptyLinesKept", "\n\na\n\n", "\n\na\n\n"},
                    // A Windows text stream reads CR LF as LF; elsewhere the CR stays, and the
                    // OpenCL C compiler takes it for white space.
                    TextCase{"CarriageReturns", "a\r\nb\r\n",
                             textStreamDropsCarriageReturns ? "a\nb\n" : "a\r\nb\r\n"},
                    TextCase{"Empty", "", ""}, TextCase{"OneLineNoFeed", "x", "x\n"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(ProgramText, FileOfNLinesGivesNLineFeeds)
{
    std::string contents;
    // Each multiple of 7 adds an empty line: 143 of them from 0 to 994, so 1143 line feeds in all.
    for (int i = 0; i < 1000; ++i)
        contents += "// line " + std::to_string(i) + (i % 7 == 0 ? "\n\n" : "\n");
    TempDir dir;
    dir.write("kernel.cl", contents);
    std::ifstream in(dir / "kernel.cl");
    const std::string text = ProgramInterface::readProgramText(in);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(contents.begin(), contents.end(), '\n'));
    EXPECT_EQ(text, contents);
}

TEST(ProgramInterface, SourceTextBuildsAndCreatesTheNamedKernel)
{
    ProgramProbe program(testDevice(), validSource, "grey", false);
    EXPECT_EQ(program.kernel.getInfo<CL_KERNEL_FUNCTION_NAME>(), "grey");
    EXPECT_EQ(program.kernel.getInfo<CL_KERNEL_NUM_ARGS>(), 4u);
}

// The file holds valid source, so a constructor that opened it despite the false flag would build,
// return and fail the expected exit.
TEST(ProgramInterface, SourceTextIsCompiledEvenWhenItNamesAnExistingFile)
{
    TempDir dir;
    dir.write("kernel.cl", validSource);
    EXPECT_EXIT(
        ProgramProbe(testDevice(), dir / "kernel.cl", "grey", false), testing::ExitedWithCode(1),
        testing::AllOf(
            testing::HasSubstr("\nOpenCL build error:\n"),
            testing::EndsWith(
                "\n" + failedCallReport("src/ProgramInterface.hpp", "errorCode", -11, 2) + "\n")));
}

TEST(ProgramInterface, FileSourceIsReadFromThePathAsPassed)
{
    TempDir dir;
    dir.write("kernel.cl", validSource);
    ProgramProbe program(testDevice(), dir / "kernel.cl", "grey", true);
    EXPECT_EQ(program.kernel.getInfo<CL_KERNEL_FUNCTION_NAME>(), "grey");
}

struct BadArgument
{
    const char* name;
    // A function rather than a stored value, since each case passes an argument of a different
    // type; lambdas without captures convert to it.
    void (*set)(ProgramInterface&);
    int status;
};

class SetArgFailure : public testing::TestWithParam<BadArgument>
{
};

TEST_P(SetArgFailure, ReportsTheOpenCLStatusAndExitsWithOne)
{
    const BadArgument& c = GetParam();
    const std::string report =
        "\n" +
        failedCallReport("src/ProgramInterface.hpp", "kernel.setArg(num, argument)", c.status) +
        "\n";
    // Built outside EXPECT_EXIT, so that an exit during the build cannot pass for the one expected
    // from setArg.
    ProgramProbe program(testDevice(), validSource, "grey", false);
    EXPECT_EXIT(c.set(program), testing::ExitedWithCode(1), testing::EndsWith(report));
}

// Index 4 is the first past the valid 0 to 3; the second case has a valid index and only the size
// wrong.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SetArgFailure,
    testing::Values(BadArgument{"IndexPastTheLast",
                                [](ProgramInterface& p) { p.setArg(4, std::uint32_t(1)); },
                                CL_INVALID_ARG_INDEX},
                    BadArgument{"EightBytesForAFourByteParameter",
                                [](ProgramInterface& p) { p.setArg(2, std::uint64_t(1)); },
                                CL_INVALID_ARG_SIZE}),
    [](const testing::TestParamInfo<BadArgument>& info) { return info.param.name; });

} // namespace
