// Where the GUI library reports a display it cannot use itself (an exception, which
// guardWindow turns into the one line): nothing to check first, no screen measured.
#include "DisplayCheck.hpp"

void nameDefaultRuntimeDirectory() {}

cv::Rect requireReachableDisplay()
{
    return {};
}
