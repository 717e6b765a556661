#pragma once
// Oclgrind's findings, read from what it printed. Each finding is a block: a headline
// ("Invalid write of size 1 at global memory address 0x...", "Write-write data race at ...",
// "Oclgrind - OpenCL runtime error detected"), then lines that start with a tab: the kernel,
// the work-item ("Entity: Global(7,3,0) ..."), the instruction, "At line 27 (column 5) of
// input.cl:" and that line of source. Findings of one kind at one line, whatever their address,
// work-item and numbers, are one problem, counted.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

struct OclgrindProblem
{
    std::string what;         // the headline without its address, each number that varied given
                              // as its range: "Index (256 to 383) exceeds static array size (256)"
    std::string where;        // "line 27: output[pixel + 1] = ...", or the API call and its error
    std::string workItem;     // the first work-item in pixel order that did it, e.g. "(7,3,0)";
                              // empty for the API
    std::string lastWorkItem; // the last in pixel order
    long count = 0;           // how many times

    // The headline with each of its numbers as "#", and each number's lowest and highest.
    std::string kind;
    std::vector<long> lowest;
    std::vector<long> highest;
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

// What the simulator prints, once, when it stops printing at its message limit (with no line
// end of its own): every count after it is a lower bound.
inline const std::string& messageLimitNotice()
{
    static const std::string notice = " errors generated - suppressing further errors";
    return notice;
}

// What one run's report holds at most, whatever was printed: a kernel's own printf lands among
// the simulator's messages, and may write anything, as often as it likes. Beyond these, the
// rest of the messages are counted as one problem and the rest of the lines as one line, and a
// longer text is cut.
constexpr std::size_t mostProblems = 50;
constexpr std::size_t mostOtherLines = 50;
constexpr std::size_t longestText = 300;

inline std::string cutToLongest(const std::string& text)
{
    return text.size() <= longestText ? text : text.substr(0, longestText) + "...";
}

// The headline's kind and numbers: "Index (300) exceeds static array size (256)" is of kind
// "Index (#) exceeds static array size (#)" with 300 and 256. The simulator prints one message
// per index value, so a fault of a whole work-group is one kind, its indices a range. A '#' or a
// backslash of the headline itself stands in the kind after a backslash, so that a kind holds
// one '#' per number.
inline void readHeadline(const std::string& headline, OclgrindProblem& problem)
{
    // (A headline that is all address, as a kernel's printf may write one, is kept whole.)
    const std::string beforeAddress = headline.substr(0, headline.find(" address 0x"));
    const std::string text =
        cutToLongest(trimmed(beforeAddress).empty() ? headline : beforeAddress);
    for (std::size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            if (text[i] == '#' || text[i] == '\\')
                problem.kind += '\\';
            problem.kind += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        const long number = std::stol(text.substr(i, std::min<std::size_t>(end - i, 18)));
        problem.kind += '#';
        problem.lowest.push_back(number);
        problem.highest.push_back(number);
        i = end;
    }
}

// The headline again, each number that varied as "LOW to HIGH".
inline std::string headlineOf(const OclgrindProblem& problem)
{
    std::string text;
    std::size_t number = 0;
    for (std::size_t i = 0; i < problem.kind.size(); ++i) {
        const char c = problem.kind[i];
        if (c == '\\' && i + 1 < problem.kind.size()) {
            text += problem.kind[++i];
            continue;
        }
        if (c != '#') {
            text += c;
            continue;
        }
        text += std::to_string(problem.lowest[number]);
        if (problem.highest[number] != problem.lowest[number])
            text += " to " + std::to_string(problem.highest[number]);
        ++number;
    }
    return text;
}

// Messages of one kind at one place are one problem: counted, with the range of their numbers
// and of their work-items (in pixel order). others, when given, receives the lines that belong
// to no message (a failed call's report); cutShort, when given, whether the simulator stopped
// printing at its message limit. At most mostProblems problems and one more for the messages
// of further kinds; at most mostOtherLines lines and one more that counts the rest; each text
// at most longestText long, and cut then.
inline std::vector<OclgrindProblem> oclgrindProblems(const std::string& printed,
                                                     std::vector<std::string>* others = nullptr,
                                                     bool* cutShort = nullptr)
{
    std::vector<OclgrindProblem> problems;
    std::vector<std::string> lines;
    std::string text = printed;
    const std::size_t notice = text.find(messageLimitNotice());
    if (cutShort != nullptr)
        *cutShort = notice != std::string::npos;
    if (notice != std::string::npos) {
        const std::size_t start = text.rfind("Oclgrind: ", notice);
        const std::size_t from = start == std::string::npos ? notice : start;
        text.erase(from, notice + messageLimitNotice().size() - from);
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    long messagesLeftOut = 0;
    long otherLinesLeftOut = 0;

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool headline = !trimmed(lines[i]).empty() && lines[i][0] != '\t' &&
                              i + 1 < lines.size() && !lines[i + 1].empty() &&
                              lines[i + 1][0] == '\t';
        if (!headline) {
            if (others != nullptr && !trimmed(lines[i]).empty() && lines[i][0] != '\t') {
                if (others->size() < mostOtherLines)
                    others->push_back(cutToLongest(lines[i]));
                else
                    ++otherLinesLeftOut;
            }
            continue;
        }
        OclgrindProblem problem;
        readHeadline(lines[i], problem);
        std::string function;
        std::string error;
        for (std::size_t j = i + 1; j < lines.size() && !lines[j].empty() && lines[j][0] == '\t';
             ++j) {
            const std::string detail = trimmed(lines[j]);
            if (problem.workItem.empty() && detail.find("Global(") != std::string::npos) {
                const auto open = detail.find("Global(") + 6;
                problem.workItem =
                    cutToLongest(detail.substr(open, detail.find(')', open) - open + 1));
            } else if (problem.where.empty() && detail.rfind("At line ", 0) == 0) {
                const std::string number = detail.substr(8, detail.find(' ', 8) - 8);
                const std::string source = j + 1 < lines.size() ? trimmed(lines[j + 1]) : "";
                problem.where = cutToLongest("line " + number + ": " + source);
            } else if (detail.rfind("Function:", 0) == 0) {
                function = cutToLongest(trimmed(detail.substr(9)));
            } else if (detail.rfind("Error:", 0) == 0) {
                error = cutToLongest(trimmed(detail.substr(6)));
            }
        }
        if (problem.where.empty() && !function.empty())
            problem.where = function + (error.empty() ? "" : " gave " + error);
        problem.lastWorkItem = problem.workItem;
        bool counted = false;
        for (OclgrindProblem& known : problems)
            if (known.kind == problem.kind && known.where == problem.where) {
                ++known.count;
                if (inPixelOrder(problem.workItem) < inPixelOrder(known.workItem))
                    known.workItem = problem.workItem;
                if (inPixelOrder(problem.workItem) > inPixelOrder(known.lastWorkItem))
                    known.lastWorkItem = problem.workItem;
                for (std::size_t n = 0; n < known.lowest.size(); ++n) {
                    known.lowest[n] = std::min(known.lowest[n], problem.lowest[n]);
                    known.highest[n] = std::max(known.highest[n], problem.highest[n]);
                }
                counted = true;
                break;
            }
        if (!counted && problems.size() < mostProblems) {
            problem.count = 1;
            problems.push_back(problem);
        } else if (!counted) {
            ++messagesLeftOut;
        }
    }
    for (OclgrindProblem& problem : problems)
        problem.what = headlineOf(problem);
    if (messagesLeftOut > 0) {
        OclgrindProblem rest;
        rest.what = "Messages of further kinds (past the first " + std::to_string(mostProblems) +
                    "), not told apart";
        rest.count = messagesLeftOut;
        problems.push_back(rest);
    }
    if (otherLinesLeftOut > 0)
        others->push_back("... and " + std::to_string(otherLinesLeftOut) + " more lines");
    return problems;
}

// One problem in one line: what, where in the kernel, how often and by which work-items, the
// first in pixel order and, of several, the last. atLeast: the run was stopped before its end,
// or the simulator stopped printing, so the count is only a lower bound.
inline std::string describe(const OclgrindProblem& problem, bool atLeast = false)
{
    std::string text = problem.what;
    if (!problem.where.empty())
        text += ", " + problem.where;
    const std::string count = std::string(atLeast ? " (at least " : " (") +
                              std::to_string(problem.count) +
                              (problem.count == 1 ? " time" : " times");
    if (!problem.workItem.empty())
        text += count + ", first by work-item " + problem.workItem +
                (problem.lastWorkItem != problem.workItem ? ", last " + problem.lastWorkItem : "") +
                ")";
    else if (problem.count > 1 || atLeast)
        text += count + ")";
    return text;
}
