#include "Greycam.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <xcb/xcb.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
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

pid_t programPid(ChildProcess& child)
{
    if (!testingWindowsBuild())
        return child.pid();
    // wine-run.sh's only child, once it has forked.
    const std::string pid = std::to_string(child.pid());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child.running() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
        pid_t wine = 0;
        if (children >> wine)
            return wine;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child.pid();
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
    Shown settled;
    std::string why;
    if (waitUntilSettled(child, settled, std::chrono::seconds(60), why)) {
        if (shown)
            *shown = settled;
        if (whileShown)
            whileShown(child);
        sendKey(settled.convertedWindow);
    } else {
        ADD_FAILURE() << "the windows \"preview\" and \"converted\" did not settle: " << why;
    }
    outcome.status = child.wait(std::chrono::seconds(30));
    releaseKeys();
    outcome.standardError = child.standardError();
    outcome.lines = ownLines(outcome.standardError);
    return outcome;
}

namespace {
bool samePicture(const cv::Mat& a, const cv::Mat& b)
{
    return !a.empty() && a.size() == b.size() && a.type() == b.type() &&
           cv::norm(a, b, cv::NORM_INF) == 0;
}

std::string describe(const Shown& look)
{
    std::ostringstream text;
    text << "preview " << look.previewPlace << " picture " << look.preview.size() << ", converted "
         << look.convertedPlace << " picture " << look.converted.size();
    return text.str();
}
} // namespace

std::optional<Shown> lookAtWindows(pid_t pid)
{
    const std::vector<std::string> previews = windowsOf(pid, "preview");
    const std::vector<std::string> converteds = windowsOf(pid, "converted");
    if (previews.empty() || converteds.empty())
        return std::nullopt;
    Shown look;
    look.previewWindow = previews[0];
    look.convertedWindow = converteds[0];
    look.previewPlace = windowGeometry(look.previewWindow);
    look.convertedPlace = windowGeometry(look.convertedWindow);
    look.preview = captureWindowInPlace(look.previewWindow);
    look.converted = captureWindowInPlace(look.convertedWindow);
    return look;
}

std::string howItEnded(ChildProcess& child)
{
    const std::optional<int> ended = child.wait(std::chrono::milliseconds(0));
    if (ended)
        return "with status " + std::to_string(*ended);
    const int signal = child.endSignal();
    return "on signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

bool waitUntilSettled(ChildProcess& child, Shown& shown, std::chrono::milliseconds timeout,
                      std::string& why)
{
    // The placement takes several passes of the frame loop and a compositor may draw a window
    // later still: settled is four equal looks in a row, each at least a poll apart.
    constexpr int equalLooks = 4;
    const auto poll = std::chrono::milliseconds(200);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int equal = 0;
    why = "no window \"preview\" or \"converted\" appeared";
    while (std::chrono::steady_clock::now() < deadline) {
        const auto lookedAt = std::chrono::steady_clock::now();
        if (!child.running()) {
            why = "greycam ended first (" + howItEnded(child) + "); " + why;
            return false;
        }
        if (const std::optional<Shown> seen = lookAtWindows(programPid(child))) {
            const Shown& look = *seen;
            const bool same = equal > 0 && look.previewWindow == shown.previewWindow &&
                              look.convertedWindow == shown.convertedWindow &&
                              look.previewPlace == shown.previewPlace &&
                              look.convertedPlace == shown.convertedPlace &&
                              samePicture(look.preview, shown.preview) &&
                              samePicture(look.converted, shown.converted);
            equal = same ? equal + 1 : (look.preview.empty() || look.converted.empty() ? 0 : 1);
            why = "still changing after " + std::to_string(timeout.count()) +
                  " ms; last look: " + describe(look);
            shown = look;
            if (equal >= equalLooks)
                return true;
        }
        std::this_thread::sleep_until(lookedAt + poll);
    }
    return false;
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
    for (const char* prefix : {"QStandardPaths: ", "This plugin does not support ",
                               "libpng warning: ", "libpng error: "})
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

namespace {
std::vector<std::string> windowIds(const std::string& search)
{
    std::istringstream in(commandOutput("xdotool search --all " + search + " 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; in >> id;)
        ids.push_back(id);
    return ids;
}

std::vector<std::string> keysSent;
bool keysAsEvents = false;
} // namespace

std::vector<std::string> windowsOf(pid_t pid, const std::string& name)
{
    return windowIds("--pid " + std::to_string(pid) + " --name '^" + name + "$'");
}

std::vector<std::string> windowsNamed(const std::string& name)
{
    return windowIds("--name '^" + name + "$'");
}

namespace {
// The xdotool commands that type keys ("Shift_L+Alt_L" for a chord) as a person does, through
// XTEST to whatever holds the focus: each key of a chord down in turn, the last pressed and
// released, the others released after it. xdotool's own chord (one "key shift+alt") presses
// the first again with the last and lets it go before the last; and chained after windowfocus
// it sends a key event straight to that window (XSendEvent, past the window manager's grabs)
// whenever the focus is elsewhere at that moment, which a window manager still busy with the
// windows it mapped may have made it.
std::string typedAsAPerson(const std::string& key)
{
    std::vector<std::string> keys;
    std::istringstream chord(key);
    for (std::string one; std::getline(chord, one, '+');)
        keys.push_back(one);
    std::string held;
    std::string released;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        held += " " + keys[i];
        released = " " + keys[i] + released;
    }
    const std::string last = keys.empty() ? "" : keys.back();
    return (held.empty() ? "" : "xdotool keydown" + held + " 2>&1; ") + "xdotool key " + last +
           " 2>&1" + (released.empty() ? "" : "; xdotool keyup" + released + " 2>&1");
}
} // namespace

void sendKey(const std::string& windowId, const std::string& key)
{
    if (!key.empty())
        keysSent.push_back(key);
    if (keysAsEvents && !key.empty())
        commandOutput("xdotool key --window " + windowId + " " + key + " 2>&1");
    else
        commandOutput("xdotool windowfocus --sync " + windowId + " 2>&1; " + typedAsAPerson(key));
}

void sendKeysAsWindowEvents(bool asEvents)
{
    keysAsEvents = asEvents;
}

void releaseKeys()
{
    for (const std::string& key : keysSent)
        commandOutput("xdotool keyup " + key + " 2>&1");
    keysSent.clear();
}

namespace {
// An xcb reply, freed as xcb asks.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> owned(Reply* reply)
{
    return Owned<Reply>(reply, &std::free);
}

// The window's picture from the X server itself, as import takes it (GetImage of the window, cut
// to the screen) in a fraction of its processor time: import was a tenth of the suite's. Pixels
// of 32 bits, least significant byte first, are the layout of every server and session the
// tests start; otherLayout says when the server's are not. Empty when the server refuses (the
// window gone, or not shown).
cv::Mat serverImage(const std::string& windowId, bool& otherLayout)
{
    otherLayout = false;
    const auto window = xcb_window_t(std::strtoul(windowId.c_str(), nullptr, 0));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    cv::Mat image;
    const auto geometry = owned(
        xcb_connection_has_error(connection) != 0
            ? nullptr
            : xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (geometry) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        int bitsPerPixel = 0;
        for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
             xcb_format_next(&format))
            if (format.data->depth == geometry->depth)
                bitsPerPixel = format.data->bits_per_pixel;
        otherLayout = (geometry->depth != 24 && geometry->depth != 32) || bitsPerPixel != 32 ||
                      setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST;
        const auto onScreen = owned(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0),
            nullptr));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        if (!otherLayout && onScreen && screen) {
            const cv::Rect place(onScreen->dst_x, onScreen->dst_y, geometry->width,
                                 geometry->height);
            const cv::Rect shown =
                place & cv::Rect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
            const auto pixels = owned(
                shown.area() == 0
                    ? nullptr
                    : xcb_get_image_reply(connection,
                                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                        window, std::int16_t(shown.x - place.x),
                                                        std::int16_t(shown.y - place.y),
                                                        std::uint16_t(shown.width),
                                                        std::uint16_t(shown.height), ~0u),
                                          nullptr));
            if (pixels && xcb_get_image_data_length(pixels.get()) >= 4 * shown.area())
                cv::cvtColor(cv::Mat(shown.size(), CV_8UC4, xcb_get_image_data(pixels.get())),
                             image, cv::COLOR_BGRA2BGR);
        }
    }
    xcb_disconnect(connection);
    return image;
}
} // namespace

cv::Mat captureWindowInPlace(const std::string& windowId)
{
    bool otherLayout = false;
    cv::Mat image = serverImage(windowId, otherLayout);
    if (!otherLayout)
        return image;
    TempDir dir;
    const std::string shot = dir / "window.png";
    commandOutput("import -window " + windowId + " " + shot + " 2>&1");
    return cv::imread(shot, cv::IMREAD_COLOR);
}

cv::Rect windowGeometry(const std::string& windowId)
{
    // xwininfo's absolute place is the client's own under a reparenting window manager.
    std::istringstream in(commandOutput("xwininfo -id " + windowId + " 2>/dev/null"));
    std::map<std::string, int> values;
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const auto first = line.find_first_not_of(' ');
        values[line.substr(first, colon - first)] = std::atoi(line.c_str() + colon + 1);
    }
    return {values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
            values["Height"]};
}

cv::Size screenSize()
{
    std::istringstream in(commandOutput("xdotool getdisplaygeometry"));
    cv::Size size;
    in >> size.width >> size.height;
    return size;
}
