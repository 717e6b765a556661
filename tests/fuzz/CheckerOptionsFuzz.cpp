// The kernel checker's command line, as any arguments (the input split at each NUL byte, as a
// program's arguments are): accepted, or refused in one line with status 2, never an abort.
#include "CheckerOptions.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    std::ostringstream said;
    std::streambuf* const standardError = std::cerr.rdbuf(said.rdbuf());
    // A machine of 16 GB, so that the memory check refuses some frames.
    const CheckerCommand command = readCommand(arguments, "greycam_check_kernel", 16ull << 30);
    std::cerr.rdbuf(standardError);
    const std::string text = said.str();

    using Kind = CheckerCommand::Kind;
    if (command.kind == Kind::refused) {
        assert(command.status == badOptionStatus);
        // One line: text, then its end.
        assert(text.size() > 1 && text.find('\n') == text.size() - 1);
        return 0;
    }
    assert(command.status == 0 && text.empty());
    assert(!command.frames.empty());
    for (const cv::Size& frame : command.frames)
        assert(frame.width >= 1 && frame.height >= 1 &&
               std::uint64_t(frame.width) * std::uint64_t(frame.height) * 3 <= UINT32_MAX);
    assert(command.patience > 0 && command.patience <= mostPatience);
    if (command.kind == Kind::check || command.kind == Kind::run)
        assert(command.kernelFile == arguments.back());
    if (command.kind == Kind::run)
        assert(command.runIndex < command.frames.size() && command.runGroup.width >= 0 &&
               command.runGroup.height >= 0);
    return 0;
}
