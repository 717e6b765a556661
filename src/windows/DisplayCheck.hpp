#pragma once
// What the program settles with the window system before it opens a window. One definition per
// window system: x11/ checks the display; none/ leaves the GUI library to report its failures.
#include <opencv2/core.hpp>

// Qt wants a private runtime folder (XDG_RUNTIME_DIR): where the variable is unset, the folder
// Qt would fall back to is named before Qt looks, so that it does not warn on every run.
void nameDefaultRuntimeDirectory();

// Ends the run with status 2, in one line, when the display cannot be reached (where the GUI
// library would abort the process instead). Returns the screen's area when it was measured,
// else an empty one.
cv::Rect requireReachableDisplay();
