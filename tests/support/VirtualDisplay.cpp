#include "VirtualDisplay.hpp"

#include <regex>
#include <thread>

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
    const std::regex number("(^|\n)([0-9]+)\n");
    while (true) {
        std::smatch match;
        const std::string text = server->standardError();
        if (std::regex_search(text, match, number)) {
            displayName = ":" + match[2].str();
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
