#include "VirtualDisplay.hpp"

#include <cctype>
#include <thread>

// The first whole line of digits: -displayfd writes the number so, once the server takes
// clients; its other lines are words.
std::string xServerNumberLine(const std::string& text)
{
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        bool digits = !line.empty();
        for (const char c : line)
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits)
            return line;
        start = end + 1;
    }
    return "";
}

VirtualDisplay::VirtualDisplay(cv::Size screen, const ChildOptions& options,
                               std::chrono::milliseconds timeout)
{
    // -noreset: a server that resets when its last client leaves drops a client that connects
    // meanwhile, and window polls are often that last client.
    const std::string geometry =
        std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "2", "-screen", "0", geometry,
                                 "-nolisten", "tcp", "-noreset"},
        options);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const std::string text = server->standardError();
        displayName = xServerNumberLine(text);
        if (!displayName.empty()) {
            displayName.insert(0, ":");
            return;
        }
        if (!server->running()) {
            failureText = "Xvfb ended before it named its display: " + text;
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            failureText = "Xvfb named no display in time: " + text;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

VirtualDisplay::~VirtualDisplay()
{
    server->stop(std::chrono::seconds(10));
}
