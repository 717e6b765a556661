// A GUI library that wants nothing of the environment before it starts.
#include "WindowSetup.hpp"

void nameDefaultRuntimeDirectory() {}
