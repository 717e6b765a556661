// A GUI library with no key codes of its own known here: every code is a key.
#include "ModifierKeys.hpp"

bool modifierKeys::isModifier(int)
{
    return false;
}
