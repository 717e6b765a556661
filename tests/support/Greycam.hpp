#pragma once
// What the tests share: working directories for greycam, its own lines of standard error,
// the expected failure reports, and its windows under the virtual display.
#include "ChildProcess.hpp"
#include "TestFiles.hpp"

#include <opencv2/core.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A working directory for greycam, with the real kernel file and the project's preview.png.
struct GreycamDir : TempDir
{
    explicit GreycamDir(bool withKernel = true, bool withPreview = true);
    void writeKernel(const std::string& source) const;
    void writePreview(const cv::Mat& image) const;
};

// The program under test: the Linux build, or the one that GREYCAM_PROGRAM names; a Windows
// build (a .exe) starts under Wine.
std::vector<std::string> greycamCommand();
bool testingWindowsBuild();
// The process whose windows and memory the tests look at: the child itself, or for the Windows
// build the Wine process under scripts/wine-run.sh (which stays, to catch Wine's messages).
pid_t programPid(ChildProcess& child);
// How a child that is no longer running ended: "with status N", or "on signal N (name)".
std::string howItEnded(ChildProcess& child);

// The environment every greycam run gets: OPENCV_LOG_LEVEL unset, as for a user.
ChildOptions greycamOptions(const std::string& workDir);
// The same without a display: a window that tried to open would end the run with status 2.
ChildOptions headlessOptions(const std::string& workDir);

struct Outcome
{
    std::optional<int> status;
    std::vector<std::string> lines; // greycam's own lines of standard error
    std::string standardError;      // everything, for messages
};
Outcome runGreycam(const ChildOptions& options,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The two windows once settled: the same place, size and picture in several looks in a row.
struct Shown
{
    std::string previewWindow, convertedWindow; // X window ids
    cv::Rect previewPlace, convertedPlace;      // client geometry on the screen
    cv::Mat preview, converted;                 // their pictures
};
// Starts greycam, waits until its windows have settled (the calling test fails when they do
// not), runs whileShown, then presses a key in "converted" and returns how the run ended;
// shown, when given, gets the settled windows.
Outcome runUntilKey(const ChildOptions& options, Shown* shown = nullptr,
                    const std::function<void(ChildProcess&)>& whileShown = {});
// Waits until both windows of child exist and look the same several times in a row; false
// after timeout, with what was still missing or changing in why.
// One look at the process's two windows: their places and pictures (a picture empty where it
// could not be taken); none while either window is missing.
std::optional<Shown> lookAtWindows(pid_t pid);
bool waitUntilSettled(ChildProcess& child, Shown& shown, std::chrono::milliseconds timeout,
                      std::string& why);
std::vector<std::string> ownLines(const std::string& standardError);

// Resident memory of a process ("self" or a pid), in KiB; throws when it cannot be read.
long residentKiB(const std::string& process = "self");

// What a shell command prints on standard output.
std::string commandOutput(const std::string& command);

// Windows of a process, or of anyone, by exact name, through xdotool.
std::vector<std::string> windowsOf(pid_t pid, const std::string& name);
std::vector<std::string> windowsNamed(const std::string& name);
// Presses and releases key in the window; releaseKeys() releases again every key sent, since
// a key can stay down on some X servers (mutter's Xwayland) and end every later run at once.
void sendKey(const std::string& windowId, const std::string& key = "x");
void releaseKeys();
// Keys sent as events to the window rather than typed where the X focus is: for an X server
// whose focus its compositor keeps (Xwayland under weston, with no seat to type on).
void sendKeysAsWindowEvents(bool asEvents);
// The window's picture, where it is, cut to the screen, as ImageMagick's import takes it.
cv::Mat captureWindowInPlace(const std::string& windowId);
// A window's place and size on the screen (its X window: the drawing area without the frame a
// window manager adds), and the screen's size.
cv::Rect windowGeometry(const std::string& windowId);
cv::Size screenSize();
