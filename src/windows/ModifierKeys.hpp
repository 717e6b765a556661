#pragma once
// Which codes of cv::waitKeyEx are a modifier or lock key pressed alone: Shift, Control, Alt,
// AltGr, Super, Meta, Hyper, Caps Lock, Num Lock. A person presses one on the way to something
// else (Alt+Tab to another window, Shift for a capital letter), not to end the program. The
// codes are the GUI library's: one definition per GUI library (qt/, win32/, none/).

namespace modifierKeys {

bool isModifier(int code);

} // namespace modifierKeys
