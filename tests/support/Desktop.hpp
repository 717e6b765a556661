#pragma once
// A real desktop for the window tests: a window manager on an X server of its own (Xvfb), or a
// Wayland compositor with its own Xwayland, 1920 x 1080; or a full session (GNOME Shell, KDE
// Plasma with its panel) on either. While one lives, this process's DISPLAY
// (and XAUTHORITY) name it, so that the window helpers and every child started meanwhile talk
// to it; they are given back when it stops.
#include "ChildProcess.hpp"
#include "HungForkWatch.hpp"
#include "TestFiles.hpp"

#include <opencv2/core.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What starts one desktop and how it behaves.
struct DesktopKind
{
    const char* name; // readable, for test names
    std::vector<std::string> command;
    bool ownX;                 // a compositor that starts its own X server (Xwayland)
    bool honoursPositions;     // windows go where they ask to be
    bool panel = false;        // a panel takes room off the work area once it is up
    bool noDecoration = false; // kwin told to load no decoration plugin
    bool keysAsEvents = false; // the X focus is the compositor's: keys go to the window
    bool overview = false;     // GNOME Shell: opens in its overview, which is left first
};
const std::vector<DesktopKind>& desktopKinds();
const DesktopKind& desktopKind(const std::string& name);
// "fluxbox is not installed: scripts/install-deps.sh --tests" when a program the kind starts is
// not on PATH, else empty.
std::string missingProgram(const DesktopKind& kind);

class Desktop
{
public:
    // Starts it and waits until it is ready: its X server answers, the window manager names
    // itself (_NET_SUPPORTING_WM_CHECK), a panel has taken its room, GNOME Shell has left its
    // overview, and a probe window is managed (WM_STATE). ready() is false after timeout,
    // with failure() saying what was missing.
    explicit Desktop(const DesktopKind& kind,
                     std::chrono::milliseconds timeout = std::chrono::seconds(120));
    ~Desktop(); // releases the keys sent, stops the desktop, gives the environment back
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ready() const { return failureText.empty(); }
    const std::string& failure() const { return failureText; }
    const std::string& display() const { return displayName; }
    const DesktopKind& kind() const { return desktop; }
    // What the desktop's own processes wrote, for messages.
    std::string log() const;
    // Stops the window manager's processes (as a loaded machine holds one up), or lets them go
    // on; they go on when the desktop stops.
    void holdManager(bool held);

private:
    void start(std::chrono::steady_clock::time_point until);
    std::string prepareHome(); // its runtime folder
    // Waits until done, false (failure() saying what was missing) past the deadline or where
    // the desktop ended.
    bool waitFor(const char* what, const std::function<bool()>& done);
    bool startWithItsOwnX(ChildOptions options, const std::string& runtimeDir);
    bool startOnXvfb(ChildOptions options);
    bool managerSettled(const std::string& runtimeDir);
    void waitForAManagedProbe();
    void watchShell();

    DesktopKind desktop;
    TempDir home; // HOME and XDG_RUNTIME_DIR of the desktop's processes
    std::unique_ptr<ChildProcess> xServer;
    std::unique_ptr<ChildProcess> manager;
    std::unique_ptr<HungForkWatch> shellWatch; // GNOME Shell's
    std::string displayName;
    std::string failureText;
    std::optional<std::string> oldDisplay, oldAuthority, oldWayland;
    std::chrono::steady_clock::time_point deadline{};
};

// A desktop that does not come up (seen in many runs on a loaded machine) is started once more;
// the second one is returned, ready or not.
std::unique_ptr<Desktop> startDesktop(const DesktopKind& kind);

// The frame a window manager puts around a client (_NET_FRAME_EXTENTS), in pixels.
struct FrameExtents
{
    int left = 0, right = 0, top = 0, bottom = 0;
    bool set = false; // the window manager reported them
};
FrameExtents frameExtents(const std::string& windowId);
// The frame as a person sees it: the client grown by its extents.
cv::Rect seenFrame(const cv::Rect& client, const FrameExtents& extents);
// _NET_WORKAREA of the first desktop, when the window manager sets it.
std::optional<cv::Rect> workArea();
// 32-bit values of a window's property ("root" for the root window); empty when unset.
std::vector<long> propertyValues(const std::string& window, const std::string& property);
