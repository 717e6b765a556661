// The reader of what Oclgrind prints, where a kernel's own printf lands too: any bytes give a
// report of bounded size, never a crash, a read out of bounds or a hang.
#include "OclgrindDiagnostics.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string printed(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> others;
    bool cutShort = false;
    const std::vector<OclgrindProblem> problems = oclgrindProblems(printed, &others, &cutShort);
    // The problems, and one for the messages of further kinds; the lines, and one for the rest.
    assert(problems.size() <= mostProblems + 1);
    assert(others.size() <= mostOtherLines + 1);
    long messages = 0;
    for (const OclgrindProblem& problem : problems) {
        assert(problem.count >= 1);
        messages += problem.count;
        // Its what, where and two work-items, each cut, and the words around them.
        const std::string line = describe(problem, cutShort);
        assert(!line.empty() && line.size() <= 4 * (longestText + 3) + 100);
    }
    for (const std::string& line : others)
        assert(!line.empty() && line.size() <= longestText + 3);
    // A message is a headline and a line below it, each with its line end.
    assert(std::size_t(messages) <= printed.size() / 3 + 1);
    return 0;
}
