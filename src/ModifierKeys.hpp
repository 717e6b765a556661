#pragma once
// Which codes of cv::waitKeyEx are a modifier or lock key pressed alone: Shift, Control, Alt,
// AltGr, Super, Meta, Hyper, Caps Lock, Num Lock. A person presses one on the way to something
// else (Alt+Tab to another window, Shift for a capital letter), not to end the program.

namespace modifierKeys {

#ifdef _WIN32
// OpenCV's Win32 back end reports a character, or a few special keys as their virtual-key code
// shifted left by 16; it reports no modifier or lock key (none came through under Wine). The
// X keysyms below would be characters here (U+FFE5 is the fullwidth yen sign).
inline bool isModifier(int) { return false; }
#else
// OpenCV's Qt back end reports keys with no ASCII code as their X keysym (measured under Xvfb:
// Shift_L 0xffe1, AltGr's ISO_Level3_Shift 0xfe03, Num_Lock 0xff7f; Control_L not at all).
inline bool isModifier(int keysym)
{
    // Shift, Control, Caps Lock, Shift Lock, Meta, Alt, Super and Hyper, left and right.
    const bool classic = keysym >= 0xffe1 && keysym <= 0xffee;
    // AltGr (ISO_Level3_Shift), level 5, and the group keys a layout switch (Shift+Alt) gives.
    const bool iso = keysym >= 0xfe01 && keysym <= 0xfe13;
    constexpr int modeSwitch = 0xff7e, numLock = 0xff7f;
    return classic || iso || keysym == modeSwitch || keysym == numLock;
}
#endif

} // namespace modifierKeys
