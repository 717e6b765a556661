#pragma once
// What the tests share: working directories for greycam, its own lines of standard error,
// the expected failure reports, and its windows under the virtual display.
#include "ChildProcess.hpp"

#include <opencv2/core.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A fresh directory under /tmp, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dirPath; }
    std::string operator/(const std::string& name) const { return dirPath + "/" + name; }
    void write(const std::string& name, const std::string& contents) const;

private:
    std::string dirPath;
};

std::string readFile(const std::string& path);
std::string sourcePath(const std::string& relative); // below the project's root

// A working directory for greycam, with the real kernel file and the project's preview.png.
struct GreycamDir : TempDir
{
    explicit GreycamDir(bool withKernel = true, bool withPreview = true);
    void writeKernel(const std::string& source) const;
    void writePreview(const cv::Mat& image) const;
};

// The environment every greycam run gets: the library's own chatter silenced.
ChildOptions greycamOptions(const std::string& workDir);
// The same without a display: a window that tried to open would end the run on a signal.
ChildOptions headlessOptions(const std::string& workDir);

struct Outcome
{
    std::optional<int> status;
    std::vector<std::string> lines; // greycam's own lines of standard error
    std::string standardError;      // everything, for messages
};
Outcome runGreycam(const ChildOptions& options,
                   std::chrono::milliseconds timeout = std::chrono::seconds(60));
std::vector<std::string> ownLines(const std::string& standardError);

// The line of a check site in one of the program's headers: the nth site whose line
// carries callText.
int checkSiteLine(const std::string& header, const std::string& callText, int occurrence = 1);
std::string failedCallReport(const std::string& header, const std::string& callText,
                             long long status, int occurrence = 1);

// Resident memory of a process ("self" or a pid), in KiB.
long residentKiB(const std::string& process = "self");

// The text as a POSIX extended regular expression that matches just it.
std::string regexEscape(const std::string& text);

// Windows of a process, by exact name, through xdotool.
std::vector<std::string> windowsOf(pid_t pid, const std::string& name);
bool waitForWindows(ChildProcess& child, std::chrono::milliseconds timeout);
void sendKey(const std::string& windowId, const std::string& key = "x");
// The window's picture, through ImageMagick's import, once moved to (x, y).
cv::Mat captureWindow(const std::string& windowId, int x, int y);
