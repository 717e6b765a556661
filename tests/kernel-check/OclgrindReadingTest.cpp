// The reader of what Oclgrind prints, on text a kernel's own printf may write among the
// simulator's messages: a '#' of its own in a headline, a headline that is all address, and
// more kinds, lines and length than a report can hold. The lines expected are worked out by
// hand.
#include "OclgrindDiagnostics.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct ReadingCase
{
    const char* name;
    std::string printed;
    std::vector<std::string> lines; // describe() of each problem, in order
};

std::ostream& operator<<(std::ostream& out, const ReadingCase& c)
{
    return out << c.name;
}

class OclgrindReading : public testing::TestWithParam<ReadingCase>
{
};

TEST_P(OclgrindReading, DescribesEachProblem)
{
    std::vector<std::string> lines;
    for (const OclgrindProblem& problem : oclgrindProblems(GetParam().printed))
        lines.push_back(describe(problem));
    EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Headlines, OclgrindReading,
    testing::Values(
        // One kind: the numbers that varied as their range, the '#' as printed.
        ReadingCase{"HashAmongNumbers",
                    "Value # 3 of 5\n\tKernel: grey\nValue # 4 of 5\n\tKernel: grey\n",
                    {"Value # 3 to 4 of 5 (2 times)"}},
        // A '#' where the other has a number: two kinds, each with its own numbers.
        ReadingCase{"HashOrNumber",
                    "Step # of 1\n\tKernel: grey\nStep 2 of 1\n\tKernel: grey\n",
                    {"Step # of 1", "Step 2 of 1"}},
        ReadingCase{"Backslashes", "Path \\# \\\\ 7\n\tKernel: grey\n", {"Path \\# \\\\ 7"}},
        // Nothing before the address: the headline whole, never an empty line.
        ReadingCase{"AllAddress", " address 0x10\n\tKernel: grey\n", {" address 0x10"}}),
    [](const testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// Letters only: each a kind of its own, never merged by its numbers.
std::string kindName(int i)
{
    return std::string("Fault ") + char('a' + i / 26) + char('a' + i % 26);
}

TEST(OclgrindReadingBounds, KindsPastTheMostAreCountedInOneProblem)
{
    std::string printed;
    for (int i = 0; i < 60; ++i)
        printed += kindName(i) + "\n\tKernel: grey\n";
    const std::vector<OclgrindProblem> problems = oclgrindProblems(printed);
    ASSERT_EQ(problems.size(), 51u);
    EXPECT_EQ(describe(problems[49]), kindName(49));
    EXPECT_EQ(describe(problems[50]),
              "Messages of further kinds (past the first 50), not told apart (10 times)");
}

TEST(OclgrindReadingBounds, LinesPastTheMostAreCountedAndLongOnesCut)
{
    std::string printed = std::string(1000, 'x') + "\n";
    for (int i = 1; i < 60; ++i)
        printed += "printed by the kernel\n";
    std::vector<std::string> others;
    const std::vector<OclgrindProblem> problems = oclgrindProblems(printed, &others);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(others.size(), 51u);
    EXPECT_EQ(others[0], std::string(300, 'x') + "...");
    EXPECT_EQ(others[49], "printed by the kernel");
    EXPECT_EQ(others[50], "... and 10 more lines");
}

TEST(OclgrindReadingBounds, ALongSourceLineIsCut)
{
    const std::string source(500, 'y');
    const std::vector<OclgrindProblem> problems = oclgrindProblems(
        "Invalid read of size 1 at global memory address 0x1\n\tEntity: Global(1,2,0)\n"
        "\tAt line 9 (column 5) of input.cl:\n\t  " +
        source + "\n");
    ASSERT_EQ(problems.size(), 1u);
    // "line 9: " is 8 of the 300.
    EXPECT_EQ(problems[0].where, "line 9: " + source.substr(0, 292) + "...");
}

} // namespace
