// Keys pressed in greycam's windows on a desktop with a window manager (openbox, which takes
// Alt+Tab for itself as desktops do), with real key events: a modifier or lock key pressed
// alone leaves greycam running, and every other key ends it with status 0, in either window.
#include "Desktop.hpp"
#include "Greycam.hpp"
#include "WinePrefixCopy.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Sends the window the window manager's ping (_NET_WM_PING) and waits for its answer, which
// its program gives while it reads its events: events reach a client in the order they were
// sent, so once it answers it has read every key sent to it before.
bool answersPing(const std::string& windowId, std::chrono::milliseconds timeout)
{
    static std::uint32_t pings = 0;
    const std::uint32_t stamp = 0x4b450000 + ++pings; // not a time openbox's own pings carry
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Answers go to the root window, to those who listen for one of these (Qt and Wine differ).
    const std::uint32_t rootEvents =
        XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootEvents);
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    const auto window = xcb_window_t(std::stoul(windowId));
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!answered && std::chrono::steady_clock::now() < deadline &&
           !xcb_connection_has_error(connection)) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (event == nullptr) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
            answered = answer->window == root && answer->data.data32[0] == ping &&
                       answer->data.data32[1] == stamp;
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    return answered;
}

// Whether a grab took the keyboard from greycam's windows (a window manager's, as openbox's
// for Alt+Tab) and gave it back, from its start on: the focus leaves the focused window and
// its ancestors for the grab (FocusOut in grab mode), and comes back after (FocusIn in ungrab
// mode). And whether a key press reached them.
class GrabWatch
{
public:
    explicit GrabWatch(const std::vector<std::string>& windows)
        : connection(xcb_connect(nullptr, nullptr))
    {
        const std::uint32_t events = XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_KEY_PRESS;
        for (const std::string& id : windows)
            xcb_change_window_attributes(connection, xcb_window_t(std::stoul(id)),
                                         XCB_CW_EVENT_MASK, &events);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    ~GrabWatch() { xcb_disconnect(connection); }
    GrabWatch(const GrabWatch&) = delete;
    GrabWatch& operator=(const GrabWatch&) = delete;

    bool grabbed() { return look(), grabSeen; }
    bool released() { return look(), releaseSeen; }
    bool keyPressed() { return look(), keySeen; }

private:
    void look()
    {
        // A round trip first: what the server sent before it is in by then.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
            const int type = event->response_type & 0x7f;
            grabSeen |= type == XCB_FOCUS_OUT && focus->mode == XCB_NOTIFY_MODE_GRAB;
            releaseSeen |=
                grabSeen && type == XCB_FOCUS_IN && focus->mode == XCB_NOTIFY_MODE_UNGRAB;
            keySeen |= type == XCB_KEY_PRESS;
            std::free(event);
        }
    }

    xcb_connection_t* connection;
    bool grabSeen = false;
    bool releaseSeen = false;
    bool keySeen = false;
};

// True once done() holds, false at the deadline; looked at every 10 ms.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// openbox on a display of its own; greycam.exe gets a Wine prefix whose own processes run
// there (the one the test process made is on the display the process started with).
class KeysOnOpenbox : public testing::Test
{
protected:
    void SetUp() override
    {
        desktop = startDesktop(desktopKind("Openbox"));
        ASSERT_TRUE(desktop->ready()) << desktop->failure() << "\n" << desktop->log();
        const char* madePrefix = std::getenv("GREYCAM_WINE_PREFIX");
        if (testingWindowsBuild() && madePrefix != nullptr && *madePrefix != '\0') {
            if (const char* prefix = std::getenv("WINEPREFIX"))
                oldPrefix = prefix;
            const char* server = std::getenv("GREYCAM_WINESERVER");
            wine = std::make_unique<WinePrefixCopy>(
                madePrefix, server != nullptr && *server != '\0' ? server : "wineserver");
        }
    }
    // Starts greycam with the keyboard of that layout (setxkbmap's names and options; "" keeps
    // the server's own, US) and that key code given a keysym besides (xmodmap's expression),
    // and waits for its windows.
    void startGreycam(const std::string& layout, const std::string& keymap = "")
    {
        if (!layout.empty()) {
            ASSERT_EQ(commandOutput("setxkbmap " + layout + " 2>&1"), "")
                << "(setxkbmap is x11-xkb-utils': scripts/install-deps.sh --quick-tests)";
        }
        if (!keymap.empty()) {
            ASSERT_EQ(commandOutput("xmodmap -e '" + keymap + "' 2>&1"), "")
                << "(xmodmap is x11-xserver-utils': scripts/install-deps.sh --quick-tests)";
        }
        child = std::make_unique<ChildProcess>(greycamCommand(), greycamOptions(dir.path()));
        std::string why;
        ASSERT_TRUE(waitUntilSettled(*child, shown, 60s, why))
            << "the windows did not settle: " << why << "\n"
            << child->standardError();
    }
    void TearDown() override
    {
        child.reset();
        if (wine) {
            wine.reset(); // before the display its windows are on
            if (oldPrefix)
                setenv("WINEPREFIX", oldPrefix->c_str(), 1);
            else
                unsetenv("WINEPREFIX");
        }
        desktop.reset();
    }

    const std::string& window(const std::string& name) const
    {
        return name == "preview" ? shown.previewWindow : shown.convertedWindow;
    }
    // Presses keys (xdotool's names, "Alt_L+Tab" for a chord) in the named window.
    void press(const std::string& name, const std::string& keys) { sendKey(window(name), keys); }
    // ": greycam ended with status N" (or "on a signal") once it has ended, else "".
    std::string endedText()
    {
        return child->running() ? "" : ": greycam ended " + howItEnded(*child);
    }
    // What the run ended with, once it has ended.
    std::optional<int> status()
    {
        const std::optional<int> ended = child->wait(30s);
        releaseKeys();
        return ended;
    }

    std::unique_ptr<Desktop> desktop;
    std::optional<std::string> oldPrefix;
    std::unique_ptr<WinePrefixCopy> wine;
    GreycamDir dir;
    std::unique_ptr<ChildProcess> child;
    Shown shown;
};

struct KeyCase
{
    const char* name;
    const char* keys;   // as xdotool names them
    const char* window; // pressed in
    // A key that the layout lacks is typed by xdotool through a key code it maps for the
    // moment, which Wine does not take up in time (2 runs of 2): a layout that has the key.
    const char* layout = "";
    // Keys the window manager takes (Alt+Tab), when it takes them: on a loaded machine openbox
    // now and then let Tab through to greycam, which then ended as it should on an ordinary
    // key (status 0, no grab of openbox's seen). The case is then tried again with a new
    // greycam, 3 times at most.
    bool takenByTheWindowManager = false;
    // A keysym no layout here puts on a key of its own, given to a spare key code before greycam
    // starts (so that Wine knows it too, unlike a code xdotool maps for the moment).
    const char* keymap = "";
};

std::string caseName(const testing::TestParamInfo<KeyCase>& info)
{
    return info.param.name;
}

// Modifier and lock keys, alone or together, and Alt+Tab, which openbox takes: greycam goes on
// (its windows answer after the keys, and stay), and an ordinary key in the other window ends it.
class ModifierAlone : public KeysOnOpenbox, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(ModifierAlone, LeavesGreycamRunningAndALetterThenEndsItWithZero)
{
    const KeyCase& key = GetParam();
    std::string path; // what the window manager did with the keys, for the messages below
    for (int attempt = 1;; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(startGreycam(key.layout, key.keymap));
        GrabWatch watch({shown.previewWindow, shown.convertedWindow});
        if (!key.takenByTheWindowManager) {
            press(key.window, key.keys);
            break;
        }
        // As a person switches windows: Alt held until openbox has the keyboard (no person
        // lets go sooner: openbox waits then for a release already gone, and keeps the
        // keyboard), then let go, and the keyboard back from openbox before the next key.
        commandOutput("xdotool windowfocus --sync " + window(key.window) +
                      " 2>&1; xdotool keydown Alt_L 2>&1; xdotool key Tab 2>&1");
        const bool taken =
            waitFor([&] { return watch.grabbed() || !child->running(); }, 10s) && watch.grabbed();
        commandOutput("xdotool keyup Alt_L 2>&1");
        if (taken) {
            EXPECT_TRUE(waitFor([&] { return watch.released(); }, 10s))
                << "openbox kept the keyboard after " << key.keys;
            path = "openbox took " + std::string(key.keys) +
                   (watch.released() ? " and gave the keyboard back" : " and kept the keyboard");
            break;
        }
        path = "openbox did not take " + std::string(key.keys);
        // Not taken: openbox let Tab through. greycam.exe goes on (Alt+Tab is a system key to
        // a Windows program), as it answers once it has read the keys; greycam ends on Tab
        // with 0, as on any ordinary key.
        if (answersPing(window(key.window), 30s) || attempt == 3)
            break;
        ASSERT_EQ(status(), 0) << "greycam had Tab of " << key.keys
                               << " (openbox did not take it), and did not end with 0\n"
                               << child->standardError();
        std::cerr << "openbox did not take " << key.keys << " (attempt " << attempt
                  << "): greycam had Tab and ended with 0; again" << std::endl;
    }
    ASSERT_TRUE(answersPing(window(key.window), 30s))
        << "no answer from \"" << key.window << "\" after " << key.keys << endedText() << "\n"
        << child->standardError();
    std::string why;
    EXPECT_TRUE(waitUntilSettled(*child, shown, 30s, why))
        << "after " << key.keys << ": " << why << "\n"
        << child->standardError();
    // After openbox's switch a key pressed at once was now and then lost before it reached
    // either window (seen from a client of their own): one that never reached them is pressed
    // again, twice at most. greycam must end on the first that does.
    const std::string other = std::string(key.window) == "preview" ? "converted" : "preview";
    for (int attempt = 1; key.takenByTheWindowManager && attempt <= 3; ++attempt) {
        GrabWatch watch({shown.previewWindow, shown.convertedWindow});
        press(other, "x");
        if (waitFor([&] { return watch.keyPressed() || !child->running(); }, 10s))
            break;
        std::cerr << "x, pressed in \"" << other << "\" after " << path
                  << ", reached neither window (attempt " << attempt << "): again" << std::endl;
    }
    if (!key.takenByTheWindowManager)
        press(other, "x");
    EXPECT_EQ(status(), 0) << path << "\n" << child->standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ModifierAlone,
    testing::Values(
        KeyCase{"ShiftLeft", "Shift_L", "preview"}, KeyCase{"ShiftRight", "Shift_R", "converted"},
        KeyCase{"ControlLeft", "Control_L", "converted"},
        KeyCase{"ControlRight", "Control_R", "preview"}, KeyCase{"AltLeft", "Alt_L", "converted"},
        KeyCase{"AltRight", "Alt_R", "preview"}, KeyCase{"AltGr", "ISO_Level3_Shift", "converted"},
        KeyCase{"SuperLeft", "Super_L", "preview"}, KeyCase{"SuperRight", "Super_R", "converted"},
        KeyCase{"ShiftThenAltGivingMeta", "Shift_L+Alt_L", "preview"},
        KeyCase{"ControlShift", "Control_L+Shift_L", "converted"},
        KeyCase{"CapsLock", "Caps_Lock", "preview"}, KeyCase{"NumLock", "Num_Lock", "converted"},
        // Two layouts switched by Shift+Alt: Alt with Shift gives ISO_Next_Group.
        KeyCase{"LayoutSwitchShiftAlt", "Shift_L+Alt_L", "converted",
                "us,ru -option grp:alt_shift_toggle"},
        // Right Alt choosing the second layout while it is held.
        KeyCase{"ModeSwitch", "Mode_switch", "preview", "us,ru -option grp:switch"},
        // The first and the last of the ISO latch, lock and group keys after AltGr.
        KeyCase{"LevelThreeLatch", "ISO_Level3_Latch", "converted", "", false,
                "keycode 248 = ISO_Level3_Latch"},
        KeyCase{"LevelFiveLock", "ISO_Level5_Lock", "preview", "", false,
                "keycode 248 = ISO_Level5_Lock"},
        KeyCase{"AltTab", "Alt_L+Tab", "converted", "", true},
        KeyCase{"AltTabInPreview", "Alt_L+Tab", "preview", "", true}),
    caseName);

// Every other key ends greycam with status 0 at once, in either window.
class OrdinaryKey : public KeysOnOpenbox, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(OrdinaryKey, EndsGreycamWithZero)
{
    ASSERT_NO_FATAL_FAILURE(startGreycam(GetParam().layout));
    press(GetParam().window, GetParam().keys);
    EXPECT_EQ(status(), 0) << child->standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OrdinaryKey,
    testing::Values(KeyCase{"LetterX", "x", "converted"}, KeyCase{"CapitalX", "X", "preview"},
                    KeyCase{"Escape", "Escape", "preview"},
                    KeyCase{"Return", "Return", "converted"}, KeyCase{"Space", "space", "preview"},
                    KeyCase{"F1", "F1", "converted"}, KeyCase{"LeftArrow", "Left", "preview"},
                    KeyCase{"EAcuteOnAFrenchKeyboard", "eacute", "converted", "fr"}),
    caseName);

} // namespace
