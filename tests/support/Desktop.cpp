#include "Desktop.hpp"
#include "VirtualDisplay.hpp"
#include "Greycam.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {
const std::vector<std::string> dbusSession = {"dbus-run-session", "--"};

// The "--" ends dbus-run-session's own options: {"mutter", "--x11"} becomes dbus-run-session --
// mutter --x11, and --x11 reaches mutter.
std::vector<std::string> underSessionBus(std::vector<std::string> command)
{
    command.insert(command.begin(), dbusSession.begin(), dbusSession.end());
    return command;
}

std::vector<std::string> session(const char* name)
{
    return {sourcePath("tests/support/desktop-session.sh"), name};
}

// Nothing for an unset variable, as against an empty text for one set to "", so that restore() can
// unset it again. The value is copied because a later setenv() may overwrite what getenv() points
// to.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// The first "display :N" after marker in text.
std::string displayAfter(const std::string& text, const std::string& marker)
{
    const auto at = text.find(marker);
    if (at == std::string::npos)
        return "";
    auto from = text.find_first_not_of(' ', at + marker.size());
    if (from == std::string::npos || text[from] != ':')
        return "";
    auto to = from + 1;
    while (to < text.size() && std::isdigit(static_cast<unsigned char>(text[to])))
        ++to;
    return to > from + 1 ? text.substr(from, to - from) : "";
}
// The programs a desktop kind starts, with the package and the install option that bring each:
// a test on a desktop that is not installed says which, rather than that it did not come up.
struct NeededProgram
{
    const char* program;
    const char* package;
};
std::vector<NeededProgram> neededPrograms(const std::string& kind)
{
    const NeededProgram sessionBus{"dbus-run-session", "dbus-bin"};
    const NeededProgram xwayland{"Xwayland", "xwayland"};
    if (kind == "Openbox")
        return {{"openbox", "openbox"}};
    if (kind == "Xfwm4WithPanel")
        return {{"xfwm4", "xfwm4"}, {"xfce4-panel", "xfce4-panel"}, sessionBus};
    if (kind == "MutterX11")
        return {{"mutter", "mutter"}, sessionBus};
    if (kind == "KwinX11Breeze" || kind == "KwinX11NoDecoration")
        return {{"kwin_x11", "kwin-x11"}, sessionBus};
    if (kind == "Icewm")
        return {{"icewm", "icewm"}};
    if (kind == "Fluxbox")
        return {{"fluxbox", "fluxbox"}};
    if (kind == "WestonXwayland")
        return {{"weston", "weston"}, xwayland};
    if (kind == "MutterWayland")
        return {{"mutter", "mutter"}, xwayland, sessionBus};
    if (kind == "GnomeShellX11" || kind == "GnomeShellWayland")
        return {{"gnome-shell", "gnome-shell"}, {"gdbus", "libglib2.0-bin"}, xwayland};
    if (kind == "PlasmaX11")
        return {{"kwin_x11", "kwin-x11"}, {"plasmashell", "plasma-workspace"}, sessionBus};
    if (kind == "PlasmaWayland")
        return {{"kwin_wayland", "kwin-wayland"}, {"plasmashell", "plasma-workspace"}, xwayland};
    return {};
}

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// GNOME Shell opens its overview as its start ends, and leaves it when asked (through its
// session bus). Asked again at each look while it is open; true once it was open and is not.
bool leaveOverview(const std::string& sessionBus, bool& wasOpen)
{
    const std::string call = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + sessionBus +
                             " gdbus call --session --dest org.gnome.Shell --object-path "
                             "/org/gnome/Shell --method org.freedesktop.DBus.Properties.";
    const std::string open = commandOutput(call + "Get org.gnome.Shell OverviewActive 2>&1");
    if (open == "(<false>,)\n")
        return wasOpen;
    if (open == "(<true>,)\n") {
        wasOpen = true;
        commandOutput(call + "Set org.gnome.Shell OverviewActive '<false>' 2>&1");
    }
    return false;
}
} // namespace

const std::vector<DesktopKind>& desktopKinds()
{
    static const std::vector<DesktopKind> kinds = {
        {"Openbox", {"openbox"}, false, true},
        // The panel's default layout is copied in first, which keeps its first-run dialog away.
        {"Xfwm4WithPanel", underSessionBus({"bash", "-c", "xfwm4 & exec xfce4-panel"}), false, true,
         true},
        {"MutterX11", underSessionBus({"mutter", "--x11", "--replace"}), false, true},
        {"KwinX11Breeze", underSessionBus({"kwin_x11", "--replace"}), false, true},
        {"KwinX11NoDecoration", underSessionBus({"kwin_x11", "--replace"}), false, true, false,
         true},
        {"Icewm", {"icewm"}, false, true},
        {"Fluxbox", {"fluxbox"}, false, true},
        // Its log, in the desktop's home, names the display of the Xwayland it starts.
        {"WestonXwayland",
         {"weston", "--backend=headless-backend.so", "--use-pixman", "--xwayland", "--width=1920",
          "--height=1080", "--socket=wayland-test", "--log=weston.log"},
         true,
         false,
         false,
         false,
         true},
        {"MutterWayland",
         underSessionBus({"mutter", "--wayland", "--headless", "--virtual-monitor", "1920x1080",
                          "--wayland-display=wayland-test"}),
         true, true},
        // Full sessions (tests/support/desktop-session.sh starts them): GNOME Shell with its top
        // bar, Plasma with its panel.
        {"GnomeShellX11", session("gnome-x11"), false, true, true, false, false, true},
        {"GnomeShellWayland", session("gnome-wayland"), true, true, true, false, false, true},
        {"PlasmaX11", session("plasma-x11"), false, true, true},
        {"PlasmaWayland", session("plasma-wayland"), true, true, true},
    };
    return kinds;
}

// The reference points into the static list above, so it stays valid as long as the program runs.
// An unknown name throws rather than falling back on some desktop.
const DesktopKind& desktopKind(const std::string& name)
{
    for (const DesktopKind& kind : desktopKinds())
        if (kind.name == name)
            return kind;
    throw std::invalid_argument("no desktop named " + name);
}

// The three variables are saved before the body changes them. A wait that fails in start() returns
// instead of throwing, so the object is complete and its destructor still puts them back.
Desktop::Desktop(const DesktopKind& kind, std::chrono::milliseconds timeout)
    : desktop(kind),
      oldDisplay(environment("DISPLAY")),
      oldAuthority(environment("XAUTHORITY")),
      oldWayland(environment("WAYLAND_DISPLAY"))
{
    // Greycam is an X client here: Qt must not take a compositor's Wayland socket instead.
    unsetenv("WAYLAND_DISPLAY");
    sendKeysAsWindowEvents(desktop.keysAsEvents);
    start(std::chrono::steady_clock::now() + timeout);
}

std::string missingProgram(const DesktopKind& kind)
{
    const std::string name = kind.name;
    for (const NeededProgram& needed : neededPrograms(name))
        if (!onPath(needed.program))
            return std::string(needed.package) + " is not installed: scripts/install-deps.sh " +
                   (name == "Openbox" ? "--quick-tests" : "--tests");
    return "";
}

void Desktop::start(std::chrono::steady_clock::time_point until)
{
    failureText = missingProgram(desktop);
    if (!failureText.empty())
        return;
    deadline = until;
    const std::string runtimeDir = prepareHome();
    ChildOptions options;
    options.workDir = home.path();
    options.ownGroup = true;
    options.setEnv = {{"HOME", home.path()}, {"XDG_RUNTIME_DIR", runtimeDir}};
    options.unsetEnv = {"WAYLAND_DISPLAY", "XAUTHORITY"};
    if (!(desktop.ownX ? startWithItsOwnX(options, runtimeDir) : startOnXvfb(options)))
        return;
    setenv("DISPLAY", displayName.c_str(), 1);
    if (managerSettled(runtimeDir))
        waitForAManagedProbe();
}

std::string Desktop::prepareHome()
{
    const std::string runtimeDir = home / "run";
    std::filesystem::create_directories(runtimeDir);
    chmod(runtimeDir.c_str(), 0700);
    // (Xfce's own file: the quick tier installs openbox alone, and no other desktop has it.)
    if (std::string(desktop.name) == "Xfwm4WithPanel")
        home.write(".config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                   readFile("/etc/xdg/xfce4/panel/default.xml"));
    if (desktop.noDecoration)
        home.write(".config/kwinrc", "[org.kde.kdecoration2]\nNoPlugin=true\n");
    return runtimeDir;
}

bool Desktop::waitFor(const char* what, const std::function<bool()>& done)
{
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            failureText = "not ready on display \"" + displayName + "\": " + what;
            return false;
        }
        if ((xServer && !xServer->running()) || (manager && !manager->running())) {
            failureText = std::string("ended before ") + what;
            if (shellWatch && !shellWatch->found().empty())
                failureText = "GNOME Shell hung in its start: " + shellWatch->found();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A compositor that starts an Xwayland of its own names its display in its log.
bool Desktop::startWithItsOwnX(ChildOptions options, const std::string& runtimeDir)
{
    options.unsetEnv.push_back("DISPLAY");
    manager = std::make_unique<ChildProcess>(desktop.command, options);
    watchShell();
    if (!waitFor("its Xwayland named", [&] {
            displayName = displayAfter(manager->standardError(), "Using public X11 display");
            if (displayName.empty())
                displayName = displayAfter(log(), "xserver listening on display");
            return !displayName.empty();
        }))
        return false;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir))
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
            setenv("XAUTHORITY", entry.path().c_str(), 1);
    return true;
}

bool Desktop::startOnXvfb(ChildOptions options)
{
    // The server writes its display's number on standard error once it takes clients.
    xServer = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "2", "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp", "-noreset"},
        options);
    if (!waitFor("its X server's number", [&] {
            const std::string number = xServerNumberLine(xServer->standardError());
            if (!number.empty())
                displayName = ":" + number;
            return !displayName.empty();
        }))
        return false;
    options.setEnv.push_back({"DISPLAY", displayName});
    manager = std::make_unique<ChildProcess>(desktop.command, options);
    watchShell();
    return true;
}

// The window manager named on the root window, its panel's room taken, GNOME Shell out of its
// overview.
bool Desktop::managerSettled(const std::string& runtimeDir)
{
    if (!waitFor("a window manager named on the root window (_NET_SUPPORTING_WM_CHECK)", [] {
            const std::vector<long> check = propertyValues("root", "_NET_SUPPORTING_WM_CHECK");
            return check.size() == 1 &&
                   propertyValues(std::to_string(check[0]), "_NET_SUPPORTING_WM_CHECK") == check;
        }))
        return false;
    if (desktop.panel && !waitFor("the panel's room left out of the work area", [] {
            const auto area = workArea();
            return area && area->size() != screenSize();
        }))
        return false;
    bool overviewWasOpen = false;
    return !desktop.overview || waitFor("GNOME Shell out of its overview", [&] {
        return leaveOverview(runtimeDir + "/bus", overviewWasOpen);
    });
}

// A window mapped now is managed once the window manager gives it a state. A probe mapped while
// the window manager is still taking the screen can stay unmanaged for good (openbox, on a
// loaded machine): a fresh one is mapped after a while, each time waited for twice as long.
void Desktop::waitForAManagedProbe()
{
    ChildOptions probeOptions;
    probeOptions.workDir = home.path();
    std::unique_ptr<ChildProcess> probe;
    auto probeStarted = std::chrono::steady_clock::now();
    std::chrono::seconds probeWait(5);
    waitFor("a probe window managed (WM_STATE)", [&] {
        const auto now = std::chrono::steady_clock::now();
        if (!probe || now - probeStarted > probeWait) {
            if (probe) {
                probe->stop(std::chrono::seconds(5));
                probeWait *= 2;
            }
            probe = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/usr/bin/xmessage", "-title", "greycam-desktop-probe",
                                         "ready?"},
                probeOptions);
            probeStarted = now;
        }
        for (const std::string& id : windowsNamed("greycam-desktop-probe"))
            if (!propertyValues(id, "WM_STATE").empty())
                return true;
        return false;
    });
    probe->stop(std::chrono::seconds(5));
}

// Called right after the manager is made: the watch needs its pid, and has to be there during the
// waits that follow.
void Desktop::watchShell()
{
    // GNOME Shell now and then hangs for good in a fork of its own start (see HungForkWatch);
    // a fork takes far less than this.
    if (desktop.overview)
        shellWatch = std::make_unique<HungForkWatch>(manager->pid(), std::chrono::seconds(10));
}

std::unique_ptr<Desktop> startDesktop(const DesktopKind& kind)
{
    std::unique_ptr<Desktop> started;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        started.reset(); // the environment goes back before the next start saves it
        started = std::make_unique<Desktop>(kind);
        if (started->ready() || !missingProgram(kind).empty())
            break;
        std::cerr << "Desktop not ready, attempt " << attempt << ": " << started->failure()
                  << std::endl;
    }
    return started;
}

// The minus sign signals the manager's whole group, which its pid names because it was started
// with ownGroup. While stopped, the group does not act on SIGTERM until it is continued.
void Desktop::holdManager(bool held)
{
    if (manager)
        kill(-manager->pid(), held ? SIGSTOP : SIGCONT);
}

// The order matters. Keys are released while the display still answers, and a held manager is
// continued so that it can act on SIGTERM. The watch goes before the process it watches, and the
// manager before the X server it is a client of. DISPLAY is restored only when nothing here needs
// it any more.
Desktop::~Desktop()
{
    if (!displayName.empty())
        releaseKeys();
    holdManager(false);
    shellWatch.reset();
    if (manager)
        manager->stop(std::chrono::seconds(10));
    if (xServer)
        xServer->stop(std::chrono::seconds(10));
    restore("DISPLAY", oldDisplay);
    restore("XAUTHORITY", oldAuthority);
    restore("WAYLAND_DISPLAY", oldWayland);
    sendKeysAsWindowEvents(false);
}

// Also called by start() while it waits for Weston's display name, so it has to work with no X
// server and before the log file exists.
std::string Desktop::log() const
{
    std::string text = xServer ? xServer->standardError() : "";
    if (manager)
        text += manager->standardError();
    const std::string logFile = home / "weston.log";
    if (std::filesystem::exists(logFile))
        text += readFile(logFile);
    if (shellWatch && !shellWatch->found().empty())
        text += "GNOME Shell hung: " + shellWatch->found() + "\n";
    return text;
}

std::vector<long> propertyValues(const std::string& window, const std::string& property)
{
    // Every format read as 32-bit numbers: "NAME=1, 2, 3", or "NAME:  not found."
    const std::string target = window == "root" ? "-root" : "-id " + window;
    const std::string text = commandOutput("xprop " + target + " -notype -f " + property +
                                           " 32c '=$0+' " + property + " 2>/dev/null");
    std::vector<long> values;
    // The "=" has to come right after the name, which turns "NAME:  not found." into an empty
    // list. "_NET_WORKAREA=0, 27, 1920, 1053" gives 0, 27, 1920 and 1053; strtol() skips the space
    // after each comma.
    const auto equals = text.find('=');
    if (text.compare(0, property.size(), property) != 0 || equals != property.size())
        return values;
    std::istringstream in(text.substr(equals + 1));
    for (std::string number; std::getline(in, number, ',');)
        values.push_back(std::strtol(number.c_str(), nullptr, 0));
    return values;
}

// The property holds left, right, top and bottom, in that order. Any other count, as when the
// window manager has not set it, gives the default value.
FrameExtents frameExtents(const std::string& windowId)
{
    const std::vector<long> values = propertyValues(windowId, "_NET_FRAME_EXTENTS");
    if (values.size() != 4)
        return {};
    return {int(values[0]), int(values[1]), int(values[2]), int(values[3]), true};
}

// A 640x480 client at (100, 130) with extents left 1, right 1, top 24 and bottom 1 gives a 642x505
// frame at (99, 106).
cv::Rect seenFrame(const cv::Rect& client, const FrameExtents& extents)
{
    return {client.x - extents.left, client.y - extents.top,
            client.width + extents.left + extents.right,
            client.height + extents.top + extents.bottom};
}

// The property holds four numbers for each virtual desktop, and the first desktop's are used.
// Fewer than four means that none is published, which is kept apart from an empty area.
std::optional<cv::Rect> workArea()
{
    const std::vector<long> values = propertyValues("root", "_NET_WORKAREA");
    if (values.size() < 4)
        return std::nullopt;
    return cv::Rect(int(values[0]), int(values[1]), int(values[2]), int(values[3]));
}
