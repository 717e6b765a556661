// The map watcher against windows whose story the test writes itself, under a window manager
// that frames them (openbox): the class and icon it reports at the first map are the ones set
// before the map request, never ones set later; the geometries it records are the ones xwininfo
// reads, and its frame's the client grown by the frame extents.
#include "Desktop.hpp"
#include "Greycam.hpp"
#include "MapWatcher.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A top-level window of a client of the test's own. Held, the client holds the server from
// before the window's creation to after its map: no other client is served in between, so the
// watcher learns of the window only once it is mapped.
class TestWindow
{
public:
    explicit TestWindow(const cv::Rect& place, bool held = false)
        : connection(xcb_connect(nullptr, nullptr)),
          held(held)
    {
        if (held)
            xcb_grab_server(connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        id = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, place.x, place.y,
                          place.width, place.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const std::string title = "map-watcher-test";
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME,
                            XCB_ATOM_STRING, 8, title.size(), title.data());
        sync();
    }
    ~TestWindow() { xcb_disconnect(connection); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    void setClass(const char* instanceAndClass, std::size_t length)
    {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS,
                            XCB_ATOM_STRING, 8, length, instanceAndClass);
        sync();
    }
    // A 1 x 1 icon, the least _NET_WM_ICON holds.
    void setIcon()
    {
        const char name[] = "_NET_WM_ICON";
        auto* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const std::uint32_t icon[] = {1, 1, 0xff00ff00};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL,
                            32, 3, icon);
        std::free(atom);
        sync();
    }
    void map()
    {
        xcb_map_window(connection, id);
        if (held)
            xcb_ungrab_server(connection);
        sync();
    }
    std::string idText() const { return std::to_string(id); }
    xcb_window_t id;

private:
    // A round trip: what was sent is done once it returns.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_connection_t* connection;
    bool held;
};

// The watched story of window, once mapped and at the place xwininfo gives.
WatchedWindow watchedAt(const MapWatcher& watcher, const TestWindow& window)
{
    std::optional<WatchedWindow> seen;
    cv::Rect read;
    watcher.waitFor(
        [&](const std::vector<WatchedWindow>& all) {
            read = windowGeometry(window.idText());
            for (const WatchedWindow& one : all)
                if (one.id == window.id && !one.geometries.empty()) {
                    seen = one;
                    return one.geometries.back().place == read;
                }
            return false;
        },
        10s);
    EXPECT_TRUE(seen) << "the map of window " << window.id << " was not seen";
    if (!seen)
        return {};
    EXPECT_EQ(seen->geometries.back().place, read) << seen->describe();
    return *seen;
}

// One openbox for the file: starting it takes longer than the cases.
class MapWatcherOnDesktop : public testing::Test
{
protected:
    static void SetUpTestSuite() { desktop = startDesktop(desktopKind("Openbox")); }
    static void TearDownTestSuite() { desktop.reset(); }
    void SetUp() override { ASSERT_TRUE(desktop->ready()) << desktop->failure(); }

    static std::unique_ptr<Desktop> desktop;
};
std::unique_ptr<Desktop> MapWatcherOnDesktop::desktop;

constexpr char bothNames[] = "watched\0Watched";
const WindowClass watchedClass{"watched", "Watched"};

struct ClassCase
{
    const char* name;
    bool beforeMap, afterMap;         // when the test sets the class and the icon
    std::optional<WindowClass> atMap; // the class there at the map (and an icon with it)
    bool followedFirst = true;        // else mapped before the watcher can look at the window
};
const auto classCases = testing::Values(
    ClassCase{"SetBeforeTheMap", true, false, watchedClass},
    ClassCase{"SetOnlyAfterTheMap", false, true, std::nullopt},
    ClassCase{"NeverSet", false, false, std::nullopt},
    ClassCase{"SetBeforeAMapMadeBeforeTheWatcherLooks", true, false, watchedClass, false});
std::string caseName(const testing::TestParamInfo<ClassCase>& info)
{
    return info.param.name;
}

// A window whose class and icon are set as the case says, watched from its creation.
WatchedWindow watchedStory(const ClassCase& c)
{
    const MapWatcher watcher;
    TestWindow window({100, 100, 200, 150}, !c.followedFirst);
    if (c.followedFirst) {
        EXPECT_TRUE(watcher.waitUntilFollowed(window.id, 10s));
    }
    if (c.beforeMap) {
        window.setClass(bothNames, sizeof bothNames);
        window.setIcon();
    }
    window.map();
    // After the map is made: the window manager has answered the request once xwininfo sees it
    // viewable.
    EXPECT_TRUE(watcher.waitFor(
        [&](const std::vector<WatchedWindow>& all) {
            for (const WatchedWindow& one : all)
                if (one.id == window.id)
                    return true;
            return false;
        },
        10s));
    if (c.afterMap) {
        window.setClass(bothNames, sizeof bothNames);
        window.setIcon();
    }
    return watchedAt(watcher, window);
}

class ClassAtTheFirstMap : public MapWatcherOnDesktop, public testing::WithParamInterface<ClassCase>
{
};

TEST_P(ClassAtTheFirstMap, IsTheOneSetBeforeTheMapRequest)
{
    const WatchedWindow seen = watchedStory(GetParam());
    EXPECT_EQ(seen.classAtMap, GetParam().atMap) << seen.describe();
    EXPECT_EQ(seen.title, "map-watcher-test");
}

INSTANTIATE_TEST_SUITE_P(DesktopMapWatcher, ClassAtTheFirstMap, classCases, caseName);

// The icon on a bare display: openbox gives a window that has none its own default icon as it
// manages it, before the map.
class IconAtTheFirstMap : public testing::TestWithParam<ClassCase>
{
};

TEST_P(IconAtTheFirstMap, IsTheOneSetBeforeTheMap)
{
    const WatchedWindow seen = watchedStory(GetParam());
    EXPECT_EQ(seen.iconAtMap, GetParam().atMap.has_value()) << seen.describe();
    EXPECT_EQ(seen.classAtMap, GetParam().atMap) << seen.describe();
}

INSTANTIATE_TEST_SUITE_P(BareMapWatcher, IconAtTheFirstMap, classCases, caseName);

// Every geometry from the first map on, in order, each as xwininfo reads it once it is there:
// moves of the frame by the window manager (the client inside keeps its own coordinates) and
// resizes alike.
TEST_F(MapWatcherOnDesktop, RecordsEachGeometryFromTheFirstMapOn)
{
    const MapWatcher watcher;
    TestWindow window({100, 100, 200, 150});
    window.map();
    std::vector<cv::Rect> expected{watchedAt(watcher, window).geometries.back().place};
    const std::string id = window.idText();
    for (const std::string& change :
         {"windowmove " + id + " 300 200", "windowsize " + id + " 260 180",
          "windowmove " + id + " 40 500"}) {
        SCOPED_TRACE(change);
        commandOutput("xdotool " + change + " 2>&1");
        const WatchedWindow seen = watchedAt(watcher, window);
        ASSERT_FALSE(seen.geometries.empty());
        expected.push_back(seen.geometries.back().place);
        std::vector<cv::Rect> places;
        for (const WindowGeometry& geometry : seen.geometries)
            places.push_back(geometry.place);
        EXPECT_EQ(places, expected) << seen.describe();
        EXPECT_TRUE(seen.geometries.back().viewable);
        // Its frame, followed as well: where the client is, grown by what openbox draws.
        ASSERT_FALSE(seen.topLevelGeometries.empty()) << seen.describe();
        EXPECT_EQ(seen.topLevelGeometries.back().place,
                  seenFrame(seen.geometries.back().place, frameExtents(id)))
            << seen.describe();
    }
    // The moves and the resize asked for arrived, as the window manager allows them.
    EXPECT_EQ(expected[2].size(), cv::Size(260, 180));
    EXPECT_NE(expected[1].tl(), expected[0].tl());
    EXPECT_NE(expected[3].tl(), expected[2].tl());
}

} // namespace
