#pragma once
// What the program settles with the window system before it opens a window: that the display can
// be reached, and the window system opened once for the run, which the setup and the placement
// then share. One definition per window system: x11/ checks the display and keeps its connection;
// win32/ has Windows, always there; none/ has nothing to ask and leaves the GUI library to report
// its failures.
#include "WindowSystem.hpp"

#include <memory>
#include <utility>

// Where the windows are drawn, as the display check found it.
class CheckedDisplay
{
public:
    enum class State {
        // On the build's window system, opened by the check: the setup and the placement ask it.
        onWindowSystem,
        // Where the program has nothing to ask: the build has no window system of its own
        // (none/), or the GUI library is told to draw elsewhere (Qt on another platform than X).
        // The windows are then neither fitted nor placed.
        notOnWindowSystem,
    };

    static CheckedDisplay on(std::shared_ptr<WindowSystem> system)
    {
        return CheckedDisplay(std::move(system));
    }
    static CheckedDisplay notOnWindowSystem() { return CheckedDisplay(nullptr); }

    State state() const { return system ? State::onWindowSystem : State::notOnWindowSystem; }

    // The window system opened, shared; null when notOnWindowSystem. Its connection closes when
    // the last holder lets it go.
    const std::shared_ptr<WindowSystem>& windowSystem() const { return system; }

private:
    explicit CheckedDisplay(std::shared_ptr<WindowSystem> system)
        : system(std::move(system))
    {
    }

    std::shared_ptr<WindowSystem> system;
};

// Ends the run with status 2, in one line, when the display cannot be reached (where the GUI
// library would abort the process instead); else what was found.
CheckedDisplay requireReachableDisplay();
