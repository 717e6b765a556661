// The map watcher against windows whose story the test writes itself, under a window manager
// that frames them (openbox): the class it reports at the first map is the one set before the
// map request, never one set later; the geometries it records are the ones xwininfo reads.
#include "Desktop.hpp"
#include "Greycam.hpp"
#include "MapWatcher.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A top-level window of a client of the test's own.
class TestWindow
{
public:
    explicit TestWindow(const cv::Rect& place) : connection(xcb_connect(nullptr, nullptr))
    {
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
    void map()
    {
        xcb_map_window(connection, id);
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
};

// One openbox for the file: starting it takes longer than the cases.
class MapWatcherOnDesktop : public testing::Test
{
protected:
    static void SetUpTestSuite() { desktop = startDesktop(desktopKind("Openbox")); }
    static void TearDownTestSuite() { desktop.reset(); }
    void SetUp() override { ASSERT_TRUE(desktop->ready()) << desktop->failure(); }

    // The watched story of window, once mapped and at the place xwininfo gives.
    static WatchedWindow watchedAt(const MapWatcher& watcher, const TestWindow& window)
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

    static std::unique_ptr<Desktop> desktop;
};
std::unique_ptr<Desktop> MapWatcherOnDesktop::desktop;

constexpr char bothNames[] = "watched\0Watched";
const WindowClass watchedClass{"watched", "Watched"};

struct ClassCase
{
    const char* name;
    bool beforeMap, afterMap;          // when the test sets the class
    std::optional<WindowClass> atMap;  // what was there at the map
};

class ClassAtTheFirstMap : public MapWatcherOnDesktop,
                           public testing::WithParamInterface<ClassCase>
{
};

TEST_P(ClassAtTheFirstMap, IsTheOneSetBeforeTheMapRequest)
{
    const ClassCase& c = GetParam();
    const MapWatcher watcher;
    TestWindow window({100, 100, 200, 150});
    ASSERT_TRUE(watcher.waitUntilFollowed(window.id, 10s));
    if (c.beforeMap)
        window.setClass(bothNames, sizeof bothNames);
    window.map();
    // After the map is made: the window manager has answered the request once xwininfo sees it
    // viewable.
    ASSERT_TRUE(watcher.waitFor(
        [&](const std::vector<WatchedWindow>& all) {
            for (const WatchedWindow& one : all)
                if (one.id == window.id)
                    return true;
            return false;
        },
        10s));
    if (c.afterMap)
        window.setClass(bothNames, sizeof bothNames);
    const WatchedWindow seen = watchedAt(watcher, window);
    EXPECT_TRUE(seen.classAtMapKnown) << seen.describe();
    EXPECT_EQ(seen.classAtMap, c.atMap) << seen.describe();
    EXPECT_EQ(seen.title, "map-watcher-test");
}

INSTANTIATE_TEST_SUITE_P(
    DesktopMapWatcher, ClassAtTheFirstMap,
    testing::Values(ClassCase{"SetBeforeTheMap", true, false, watchedClass},
                    ClassCase{"SetOnlyAfterTheMap", false, true, std::nullopt},
                    ClassCase{"NeverSet", false, false, std::nullopt}),
    [](const testing::TestParamInfo<ClassCase>& info) { return info.param.name; });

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
    for (const std::string& change : {"windowmove " + id + " 300 200",
                                      "windowsize " + id + " 260 180",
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
    }
    // The moves and the resize asked for arrived, as the window manager allows them.
    EXPECT_EQ(expected[2].size(), cv::Size(260, 180));
    EXPECT_NE(expected[1].tl(), expected[0].tl());
    EXPECT_NE(expected[3].tl(), expected[2].tl());
}

} // namespace
