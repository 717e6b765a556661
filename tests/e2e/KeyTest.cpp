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
#include <memory>
#include <optional>
#include <thread>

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
    // Starts greycam with the keyboard of that layout (setxkbmap's name; "" keeps the server's
    // own, US) and waits for its windows.
    void startGreycam(const std::string& layout)
    {
        if (!layout.empty()) {
            ASSERT_EQ(commandOutput("setxkbmap " + layout + " 2>&1"), "");
        }
        child = std::make_unique<ChildProcess>(greycamCommand(), greycamOptions(dir.path()));
        std::string why;
        ASSERT_TRUE(waitUntilSettled(*child, shown, 60s, why))
            << "the windows did not settle: " << why << "\n" << child->standardError();
    }
    void TearDown() override
    {
        child.reset();
        wine.reset(); // before the display its windows are on
        if (wine && oldPrefix)
            setenv("WINEPREFIX", oldPrefix->c_str(), 1);
        else if (wine)
            unsetenv("WINEPREFIX");
        desktop.reset();
    }

    const std::string& window(const std::string& name) const
    {
        return name == "preview" ? shown.previewWindow : shown.convertedWindow;
    }
    // Presses keys (xdotool's names, "Alt_L+Tab" for a chord) in the named window.
    void press(const std::string& name, const std::string& keys)
    {
        sendKey(window(name), keys);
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
    ASSERT_NO_FATAL_FAILURE(startGreycam(key.layout));
    press(key.window, key.keys);
    ASSERT_TRUE(answersPing(window(key.window), 30s))
        << "no answer from \"" << key.window << "\" after " << key.keys
        << (child->running() ? "" : ": greycam ended") << "\n"
        << child->standardError();
    std::string why;
    EXPECT_TRUE(waitUntilSettled(*child, shown, 30s, why))
        << "after " << key.keys << ": " << why << "\n"
        << child->standardError();
    press(std::string(key.window) == "preview" ? "converted" : "preview", "x");
    EXPECT_EQ(status(), 0) << child->standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ModifierAlone,
    testing::Values(KeyCase{"ShiftLeft", "Shift_L", "preview"},
                    KeyCase{"ShiftRight", "Shift_R", "converted"},
                    KeyCase{"ControlLeft", "Control_L", "converted"},
                    KeyCase{"ControlRight", "Control_R", "preview"},
                    KeyCase{"AltLeft", "Alt_L", "converted"},
                    KeyCase{"AltRight", "Alt_R", "preview"},
                    KeyCase{"AltGr", "ISO_Level3_Shift", "converted"},
                    KeyCase{"SuperLeft", "Super_L", "preview"},
                    KeyCase{"SuperRight", "Super_R", "converted"},
                    KeyCase{"ShiftThenAltGivingMeta", "Shift_L+Alt_L", "preview"},
                    KeyCase{"ControlShift", "Control_L+Shift_L", "converted"},
                    KeyCase{"CapsLock", "Caps_Lock", "preview"},
                    KeyCase{"NumLock", "Num_Lock", "converted"},
                    KeyCase{"AltTab", "Alt_L+Tab", "converted"},
                    KeyCase{"AltTabInPreview", "Alt_L+Tab", "preview"}),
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
                    KeyCase{"Return", "Return", "converted"},
                    KeyCase{"Space", "space", "preview"}, KeyCase{"F1", "F1", "converted"},
                    KeyCase{"LeftArrow", "Left", "preview"},
                    KeyCase{"EAcuteOnAFrenchKeyboard", "eacute", "converted", "fr"}),
    caseName);

} // namespace
