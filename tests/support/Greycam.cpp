#include "Greycam.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

GreycamDir::GreycamDir(bool withKernel, bool withPreview)
{
    if (withKernel)
        writeKernel(readFile(sourcePath("src/greyImageFilters.cl")));
    if (withPreview)
        write("preview.png", readFile(sourcePath("preview.png")));
}

void GreycamDir::writeKernel(const std::string& source) const
{
    write("src/greyImageFilters.cl", source);
}

void GreycamDir::writePreview(const cv::Mat& image) const
{
    cv::imwrite(*this / "preview.png", image);
}

namespace {
std::string programUnderTest()
{
    const char* program = std::getenv("GREYCAM_PROGRAM");
    return program != nullptr && *program != '\0' ? program : GREYCAM_BINARY;
}
} // namespace

bool testingWindowsBuild()
{
    const std::string program = programUnderTest();
    return program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::vector<std::string> greycamCommand()
{
    if (testingWindowsBuild())
        return {sourcePath("scripts/wine-run.sh"), programUnderTest()};
    return {programUnderTest()};
}

ChildOptions greycamOptions(const std::string& workDir)
{
    ChildOptions options;
    options.workDir = workDir;
    // The program's own default for the library's log is under test: nothing set from outside.
    options.unsetEnv = {"OPENCV_LOG_LEVEL"};
    return options;
}

ChildOptions headlessOptions(const std::string& workDir)
{
    ChildOptions options = greycamOptions(workDir);
    options.unsetEnv.insert(options.unsetEnv.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
    options.setEnv.push_back({"QT_QPA_PLATFORM", "xcb"});
    return options;
}

Outcome runGreycam(const ChildOptions& options, std::chrono::milliseconds timeout)
{
    ChildProcess child(greycamCommand(), options);
    Outcome outcome;
    outcome.status = child.wait(timeout);
    outcome.standardError = child.standardError();
    outcome.lines = ownLines(outcome.standardError);
    return outcome;
}

Outcome runUntilKey(const ChildOptions& options, Shown* shown,
                    const std::function<void(ChildProcess&)>& whileShown)
{
    ChildProcess child(greycamCommand(), options);
    Outcome outcome;
    if (waitForWindows(child, std::chrono::seconds(60))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // a few frames shown
        if (whileShown)
            whileShown(child);
        if (shown) {
            // greycam puts them side by side: both in full view where they are.
            shown->preview = captureWindowInPlace(windowsOf(child.pid(), "preview").at(0));
            shown->converted = captureWindowInPlace(windowsOf(child.pid(), "converted").at(0));
        }
        sendKey(windowsOf(child.pid(), "converted").at(0));
    } else {
        ADD_FAILURE() << "the windows \"preview\" and \"converted\" did not both appear";
    }
    outcome.status = child.wait(std::chrono::seconds(30));
    outcome.standardError = child.standardError();
    outcome.lines = ownLines(outcome.standardError);
    return outcome;
}

namespace {
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Lines that libraries below greycam write on their own: Qt (its off-screen platform included),
// libpng, and the OpenCL C
// compiler's summary of a failed build ("1 error generated."). OpenCV's log is not among them:
// greycam keeps it quiet itself, and a line of it is a line the user sees.
bool isForeign(const std::string& line)
{
    for (const char* prefix : {"QStandardPaths: ", "This plugin does not support ", "libpng warning: ",
                               "libpng error: "})
        if (startsWith(line, prefix))
            return true;
    return !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
           (endsWith(line, " error generated.") || endsWith(line, " errors generated.") ||
            endsWith(line, " warning generated.") || endsWith(line, " warnings generated.") ||
            (line.find(" and ") != std::string::npos && endsWith(line, " generated.")));
}
} // namespace

std::vector<std::string> ownLines(const std::string& standardError)
{
    std::vector<std::string> lines;
    std::istringstream in(standardError);
    // A Windows program's text streams end lines with CR LF.
    const bool crlf = testingWindowsBuild();
    for (std::string line; std::getline(in, line);) {
        if (crlf && !line.empty() && line.back() == '\r')
            line.pop_back();
        if (!isForeign(line))
            lines.push_back(line);
    }
    return lines;
}

long residentKiB(const std::string& process)
{
    std::ifstream status("/proc/" + process + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    throw std::runtime_error("no resident size for process " + process);
}

namespace {
std::string commandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    return output;
}
} // namespace

std::vector<std::string> windowsOf(pid_t pid, const std::string& name)
{
    std::istringstream in(commandOutput("xdotool search --all --pid " + std::to_string(pid) +
                                        " --name '^" + name + "$' 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; in >> id;)
        ids.push_back(id);
    return ids;
}

bool waitForWindows(ChildProcess& child, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && child.running()) {
        if (!windowsOf(child.pid(), "preview").empty() &&
            !windowsOf(child.pid(), "converted").empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void sendKey(const std::string& windowId, const std::string& key)
{
    commandOutput("xdotool windowfocus " + windowId + " key " + key + " 2>&1");
}

cv::Mat captureWindowInPlace(const std::string& windowId)
{
    TempDir dir;
    const std::string shot = dir / "window.png";
    commandOutput("import -window " + windowId + " " + shot + " 2>&1");
    return cv::imread(shot, cv::IMREAD_COLOR);
}

cv::Rect windowGeometry(const std::string& windowId)
{
    // --shell prints X=, Y=, WIDTH=, HEIGHT= lines.
    std::istringstream in(commandOutput("xdotool getwindowgeometry --shell " + windowId));
    std::map<std::string, int> values;
    for (std::string line; std::getline(in, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

cv::Size screenSize()
{
    std::istringstream in(commandOutput("xdotool getdisplaygeometry"));
    cv::Size size;
    in >> size.width >> size.height;
    return size;
}
