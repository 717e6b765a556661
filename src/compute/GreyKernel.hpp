#pragma once
// The grey kernel as greycam runs it: the file it is read from (relative to the folder the program
// starts in), the kernel's name there, and the bytes per pixel it reads (8-bit BGR) and writes
// (8-bit grey). The kernel checker and the benchmarks build the same kernel by these.
#include <cstdint>

namespace greyKernel {

inline constexpr const char* file = "src/greyImageFilters.cl";
inline constexpr const char* name = "grey";
inline constexpr std::int32_t bytesPerPixelIn = 3;
inline constexpr std::int32_t bytesPerPixelOut = 1;

} // namespace greyKernel
