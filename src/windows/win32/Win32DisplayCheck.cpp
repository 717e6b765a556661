// Windows is always there to ask: nothing to check before the first window (OpenCV's Win32
// windows report a failure as an exception, which guardWindow turns into the one line).
#include "DisplayCheck.hpp"
#include "Win32Desktop.hpp"

#include <memory>

CheckedDisplay requireReachableDisplay()
{
    return CheckedDisplay::on(std::make_shared<Win32Desktop>());
}
