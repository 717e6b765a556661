// OpenCV's Win32 back end reports a character, or a few special keys as their virtual-key code
// shifted left by 16; it reports no modifier or lock key (none came through under Wine). The X
// keysyms Qt gives would be characters here (U+FFE5 is the fullwidth yen sign).
#include "ModifierKeys.hpp"

bool modifierKeys::isModifier(int)
{
    return false;
}
