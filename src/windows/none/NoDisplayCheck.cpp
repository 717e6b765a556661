// No window system to ask: nothing to check first (the GUI library reports a display it cannot
// use itself, an exception that guardWindow turns into the one line), and nothing to place the
// windows by.
#include "DisplayCheck.hpp"

CheckedDisplay requireReachableDisplay()
{
    return CheckedDisplay::notOnWindowSystem();
}
