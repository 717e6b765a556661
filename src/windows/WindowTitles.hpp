#pragma once
// The titles of the program's two windows: the GUI library names a window by its title, and the
// window systems find the program's windows by it.
namespace windowTitles {

inline constexpr const char* preview = "preview";     // the frame as it came
inline constexpr const char* converted = "converted"; // its grey
// In the placement's order (SideBySidePlan::preview, SideBySidePlan::converted).
inline constexpr const char* inOrder[2] = {preview, converted};

} // namespace windowTitles
