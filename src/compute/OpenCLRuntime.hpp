#pragma once
// Whether the OpenCL runtime itself can be loaded. On Windows OpenCL.dll comes with a GPU
// driver or another OpenCL runtime, and greycam.exe loads it at its first OpenCL call
// (delay-loaded), so a machine without one gets a message rather than a program that will not
// start. Elsewhere the program is linked to the loader library and runs only where it is.
#include "Win32.hpp"

inline bool openclRuntimeLoadable()
{
#ifdef _WIN32
    // Kept loaded: the first OpenCL call uses this very module.
    return LoadLibraryA("OpenCL.dll") != nullptr;
#else
    return true;
#endif
}
