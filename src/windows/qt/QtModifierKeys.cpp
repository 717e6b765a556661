// OpenCV's Qt back end reports keys with no ASCII code as their X keysym (measured under Xvfb:
// Shift_L 0xffe1, AltGr's ISO_Level3_Shift 0xfe03, Num_Lock 0xff7f; Control_L not at all).
#include "ModifierKeys.hpp"

bool modifierKeys::isModifier(int keysym)
{
    // Shift, Control, Caps Lock, Shift Lock, Meta, Alt, Super and Hyper, left and right.
    const bool classic = keysym >= 0xffe1 && keysym <= 0xffee;
    // AltGr (ISO_Level3_Shift), level 5, and the group keys a layout switch (Shift+Alt) gives.
    const bool iso = keysym >= 0xfe01 && keysym <= 0xfe13;
    constexpr int modeSwitch = 0xff7e, numLock = 0xff7f;
    return classic || iso || keysym == modeSwitch || keysym == numLock;
}
