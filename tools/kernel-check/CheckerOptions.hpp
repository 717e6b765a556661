#pragma once
// The checker's command line, read before anything runs: what it asks for, or the one line that
// says what is wrong with it (on standard error) and status 2.
#include "FrameList.hpp"
#include "TellingColours.hpp"

#include <opencv2/core.hpp>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

// Status of a check that did not run as asked (an option to correct): neither clean (0) nor
// a kernel with a problem (1).
const int badOptionStatus = 2;

// The most --patience takes.
constexpr double mostPatience = 100;

// Smaller frames of every kind after a larger one, larger ones (the buffers grow), frames wider
// than the buffers with fewer pixels (256 x 12 after 65 x 49, 160 x 90 after 128 x 128), a
// camera's usual size and a smaller frame after it, the two sizes cameras give beyond it
// (wider than 1024, more than 2^20 pixels), a band of rows wider than 1024 that every
// work-group size divides, and last a wide and a tall frame whose first and last rows, and
// first and last columns, show every telling colour.
inline const std::vector<cv::Size>& defaultFrames()
{
    static const std::vector<cv::Size> frames = [] {
        const int everyColour = int(TellingColours::list().size()) + 2;
        return std::vector<cv::Size>{
            {64, 48},    {63, 48},     {64, 47},   {48, 64},         {1, 1},
            {64, 1},     {1, 48},      {17, 13},   {65, 49},         {7, 5},
            {256, 12},   {128, 128},   {160, 90},  {640, 480},       {639, 479},
            {1280, 720}, {1920, 1080}, {1280, 16}, {everyColour, 8}, {8, everyColour},
        };
    }();
    return frames;
}

inline int usage(const std::string& self)
{
    std::cerr << "Usage: " << self << " [--frames WxH,WxH,...] [--patience TIMES] KERNEL_FILE"
              << std::endl;
    return badOptionStatus;
}

// The frames of a --frames value; an empty list when the value was refused, with its line
// printed. memoryBytes: this machine's memory (0: not checked).
inline std::vector<cv::Size> framesGiven(const std::string& text, std::uint64_t memoryBytes)
{
    std::string problem;
    const std::vector<cv::Size> frames = FrameList::parse(text, memoryBytes, problem);
    if (!problem.empty())
        std::cerr << problem << std::endl;
    return frames;
}

// The --patience value: a number above 0 and up to mostPatience, in digits with at most one
// point; 0 when refused, with its line printed.
inline double patienceGiven(const std::string& text)
{
    const std::size_t point = text.find('.');
    const bool digits =
        !text.empty() && text != "." &&
        text.find_first_not_of("0123456789.") == std::string::npos &&
        (point == std::string::npos || text.find('.', point + 1) == std::string::npos);
    const double value = digits ? std::strtod(text.c_str(), nullptr) : 0;
    if (value > 0 && value <= mostPatience)
        return value;
    std::cerr << "--patience: \"" << FrameList::shown(text)
              << "\" is not a number of times: it must be above 0 "
              << "and at most " << mostPatience << ", in digits, for instance 0.5 or 3."
              << std::endl;
    return 0;
}

// What the command line asks for.
struct CheckerCommand
{
    enum class Kind {
        check,        // KERNEL_FILE checked on frames
        checkOptions, // --check-options OPTIONS: only the options' values checked
        listFrames,   // --list-frames: the frames checked when none are given
        run,          // --run FRAMES INDEX GROUP KERNEL_FILE: one run, started by the checker
        refused,      // a line was printed: end with status
    };
    Kind kind = Kind::refused;
    int status = badOptionStatus;
    std::vector<cv::Size> frames = defaultFrames();
    double patience = 1;
    std::string kernelFile;
    std::size_t runIndex = 0; // of --run: the frame of frames it converts
    cv::Size runGroup;        // and its work-group size, 0 x 0 for none given
};

// The options before the kernel file, each of which may come more than once (the last holds),
// from at on; end is the first argument after them. Refused: command.kind is refused.
inline std::size_t readOptions(const std::vector<std::string>& arguments, std::size_t at,
                               const std::string& self, std::uint64_t memoryBytes,
                               CheckerCommand& command)
{
    for (; at < arguments.size() && arguments[at].rfind("--", 0) == 0; at += 2) {
        const std::string& name = arguments[at];
        if ((name != "--frames" && name != "--patience") || at + 1 == arguments.size()) {
            command.status = usage(self);
            command.kind = CheckerCommand::Kind::refused;
            return at;
        }
        if (name == "--frames")
            command.frames = framesGiven(arguments[at + 1], memoryBytes);
        else
            command.patience = patienceGiven(arguments[at + 1]);
        if (command.frames.empty() || command.patience == 0) {
            command.status = badOptionStatus;
            command.kind = CheckerCommand::Kind::refused;
            return at;
        }
    }
    return at;
}

// --run's arguments, as the checker writes them: frames as --frames has them, the index of
// one, and a work-group size ("0x0": none). Anything else is refused with the usage line (a
// person typing --run gets that, never an exception).
inline CheckerCommand readRun(const std::vector<std::string>& arguments, const std::string& self)
{
    CheckerCommand command;
    std::string problem;
    command.frames = FrameList::parse(arguments[1], 0, problem);
    const std::string& index = arguments[2];
    const bool indexRead = !index.empty() && index.size() <= 18 &&
                           index.find_first_not_of("0123456789") == std::string::npos;
    command.runIndex = indexRead ? std::size_t(std::stoull(index)) : 0;
    std::vector<cv::Size> group;
    if (arguments[3] != "0x0")
        group = FrameList::parse(arguments[3], 0, problem);
    if (command.frames.empty() || !indexRead || command.runIndex >= command.frames.size() ||
        (arguments[3] != "0x0" && group.size() != 1)) {
        command.status = usage(self);
        return command;
    }
    command.kind = CheckerCommand::Kind::run;
    command.status = 0;
    command.runGroup = group.empty() ? cv::Size() : group[0];
    command.kernelFile = arguments[4];
    return command;
}

// What arguments (the program's name left out) ask for. self: the name the usage line gives.
inline CheckerCommand readCommand(const std::vector<std::string>& arguments,
                                  const std::string& self, std::uint64_t memoryBytes)
{
    if (arguments.size() == 5 && arguments[0] == "--run")
        return readRun(arguments, self);
    CheckerCommand command;
    if (arguments.size() == 1 && arguments[0] == "--list-frames") {
        command.kind = CheckerCommand::Kind::listFrames;
        command.status = 0;
        return command;
    }
    const bool checkOnly = !arguments.empty() && arguments[0] == "--check-options";
    command.kind = checkOnly ? CheckerCommand::Kind::checkOptions : CheckerCommand::Kind::check;
    const std::size_t end = readOptions(arguments, checkOnly ? 1 : 0, self, memoryBytes, command);
    if (command.kind == CheckerCommand::Kind::refused)
        return command;
    if (end + (checkOnly ? 0 : 1) != arguments.size()) {
        command.kind = CheckerCommand::Kind::refused;
        command.status = usage(self);
        return command;
    }
    command.status = 0;
    if (!checkOnly)
        command.kernelFile = arguments[end];
    return command;
}
