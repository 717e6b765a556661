#pragma once
// Oclgrind's findings, read from what it printed. Each finding is a block: a headline
// ("Invalid write of size 1 at global memory address 0x...", "Write-write data race at ...",
// "Oclgrind - OpenCL runtime error detected"), then lines that start with a tab: the kernel,
// the work-item ("Entity: Global(7,3,0) ..."), the instruction, "At line 27 (column 5) of
// input.cl:" and that line of source. Findings that differ only in address and work-item are
// one problem, counted.
#include <sstream>
#include <string>
#include <vector>

struct OclgrindProblem
{
    std::string what;     // the headline without its address
    std::string where;    // "line 27: output[pixel + 1] = ...", or the API call and its error
    std::string workItem; // the first work-item in pixel order that did it, e.g. "(7,3,0)";
                          // empty for the API
    long count = 0;       // how many times
};

inline std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A work-item "(x,y,z)" as a key that sorts in pixel order (z, then y, then x); the work-items
// run in no fixed order, so the one printed first changes from run to run.
inline std::vector<long> inPixelOrder(const std::string& workItem)
{
    std::vector<long> ids;
    std::istringstream in(workItem);
    char separator = 0;
    for (long id = 0; in >> separator >> id;)
        ids.insert(ids.begin(), id);
    return ids;
}

// others, when given, receives the lines that belong to no finding (a failed call's report).
inline std::vector<OclgrindProblem> oclgrindProblems(const std::string& printed,
                                                     std::vector<std::string>* others = nullptr)
{
    std::vector<OclgrindProblem> problems;
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool headline = !lines[i].empty() && lines[i][0] != '\t' &&
                              i + 1 < lines.size() && !lines[i + 1].empty() &&
                              lines[i + 1][0] == '\t';
        if (!headline) {
            if (others != nullptr && !trimmed(lines[i]).empty() && lines[i][0] != '\t')
                others->push_back(lines[i]);
            continue;
        }
        OclgrindProblem problem;
        problem.what = lines[i].substr(0, lines[i].find(" address 0x"));
        std::string function;
        std::string error;
        for (std::size_t j = i + 1; j < lines.size() && !lines[j].empty() && lines[j][0] == '\t'; ++j) {
            const std::string detail = trimmed(lines[j]);
            if (problem.workItem.empty() && detail.find("Global(") != std::string::npos) {
                const auto open = detail.find("Global(") + 6;
                problem.workItem = detail.substr(open, detail.find(')', open) - open + 1);
            } else if (problem.where.empty() && detail.rfind("At line ", 0) == 0) {
                const std::string number = detail.substr(8, detail.find(' ', 8) - 8);
                const std::string source = j + 1 < lines.size() ? trimmed(lines[j + 1]) : "";
                problem.where = "line " + number + ": " + source;
            } else if (detail.rfind("Function:", 0) == 0) {
                function = trimmed(detail.substr(9));
            } else if (detail.rfind("Error:", 0) == 0) {
                error = trimmed(detail.substr(6));
            }
        }
        if (problem.where.empty() && !function.empty())
            problem.where = function + (error.empty() ? "" : " gave " + error);
        bool counted = false;
        for (OclgrindProblem& known : problems)
            if (known.what == problem.what && known.where == problem.where) {
                ++known.count;
                if (inPixelOrder(problem.workItem) < inPixelOrder(known.workItem))
                    known.workItem = problem.workItem;
                counted = true;
                break;
            }
        if (!counted) {
            problem.count = 1;
            problems.push_back(problem);
        }
    }
    return problems;
}

// One problem in one line: what, where in the kernel, how often and by which work-item first.
// atLeast: the run was stopped before its end, so the count is only a lower bound.
inline std::string describe(const OclgrindProblem& problem, bool atLeast = false)
{
    std::string text = problem.what;
    if (!problem.where.empty())
        text += ", " + problem.where;
    if (!problem.workItem.empty())
        text += std::string(atLeast ? " (at least " : " (") + std::to_string(problem.count) + (problem.count == 1 ? " time" : " times") +
                ", first by work-item " + problem.workItem + ")";
    else if (problem.count > 1)
        text += std::string(atLeast ? " (at least " : " (") + std::to_string(problem.count) + " times)";
    return text;
}
