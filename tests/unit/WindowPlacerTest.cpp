// The driver between the plan and the windows, on the simulated window system: what the plan
// asks reaches the windows, and the window system's readings reach the plan.
#include "SimulatedDesktop.hpp"
#include "WindowPlacer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

int windowTitled(const std::string& title)
{
    return title == "preview" ? 0 : 1;
}

class SimulatedWindowSystem : public WindowSystem
{
public:
    SimulatedWindowSystem(SimulatedDesktop& desktop, cv::Rect area)
        : desktop(desktop),
          area(area)
    {
    }
    cv::Rect workArea() override { return area; }
    WindowReading read(const std::string& title, cv::Size image) override
    {
        return desktop.read(windowTitled(title), image);
    }

private:
    SimulatedDesktop& desktop;
    cv::Rect area;
};

// The GUI library's calls go to the simulated windows too.
class SimulatedPlacer : public WindowPlacer
{
public:
    SimulatedPlacer(SimulatedDesktop& desktop, cv::Size frame, const CheckedDisplay& display)
        : WindowPlacer(frame, display, std::nullopt),
          desktop(desktop)
    {
    }

protected:
    cv::Size imageSize(const char* title) override
    {
        return desktop.imageReading(windowTitled(title));
    }
    void resize(const char* title, cv::Size size) override
    {
        desktop.resize(windowTitled(title), size);
    }
    void move(const char* title, cv::Point place) override
    {
        desktop.move(windowTitled(title), place);
    }

private:
    SimulatedDesktop& desktop;
};

void placeOn(SimulatedDesktop& desktop, WindowPlacer& placer)
{
    for (int pass = 0; pass < 1000 && !placer.placed(); ++pass) {
        placer.step();
        desktop.tick();
    }
}

const cv::Rect fullHd(0, 0, 1920, 1080);

// A window manager that places new windows itself and honours later moves: the moves that
// correct the places, sent without a resize, reach the windows.
TEST(WindowPlacer, CorrectionMovesReachTheWindows)
{
    Behaviour how;
    how.border = openboxLike;
    how.movesIgnoredFirst = 2; // the moves sent with both resizes: only a correction places it
    SimulatedDesktop desktop(how, {640, 480}, fullHd.size());
    SimulatedPlacer placer(
        desktop, {640, 480},
        CheckedDisplay::on(std::make_shared<SimulatedWindowSystem>(desktop, fullHd)));
    placeOn(desktop, placer);
    ASSERT_TRUE(placer.placed());
    EXPECT_EQ(desktop.outer(0).tl(), fullHd.tl());
    EXPECT_EQ(desktop.outer(1).x - desktop.outer(0).br().x, windowGap)
        << "the gap between the windows' frames";
    EXPECT_EQ(desktop.image(0), cv::Size(640, 480));
}

// No window system to ask (Qt drawing elsewhere than on X): nothing is asked of the windows.
TEST(WindowPlacer, NotOnAWindowSystemPlacesNothing)
{
    SimulatedDesktop desktop(Behaviour{}, {640, 480}, fullHd.size());
    SimulatedPlacer placer(desktop, {640, 480}, CheckedDisplay::notOnWindowSystem());
    EXPECT_TRUE(placer.placed());
    placer.step();
    EXPECT_EQ(desktop.requests(), 0);
}

} // namespace
