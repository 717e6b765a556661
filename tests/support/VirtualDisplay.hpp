#pragma once
// An X server of its own (Xvfb, with no other client and no window manager), so that tests
// with windows and keys run side by side: focus and keys are a display's, not the machine's.
// The server picks a free display number itself and writes it out once it takes clients.
#include "ChildProcess.hpp"

#include <opencv2/core.hpp>

#include <chrono>
#include <memory>
#include <string>

// The number an X server started with -displayfd wrote in text (its first whole line of digits),
// or "" while it has written none.
std::string xServerNumberLine(const std::string& text);

class VirtualDisplay
{
public:
    // Starts the server and waits until it takes clients; ready() is false after timeout, with
    // failure() saying why.
    VirtualDisplay(cv::Size screen, const ChildOptions& options,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~VirtualDisplay(); // stops the server
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return failureText.empty(); }
    const std::string& failure() const { return failureText; }
    const std::string& name() const { return displayName; } // ":N"
    bool running() { return server->running(); }
    std::string log() const { return server->standardError(); }

private:
    std::unique_ptr<ChildProcess> server;
    std::string displayName;
    std::string failureText;
};
