#!/usr/bin/env bash
# Builds greycam.exe for Windows x86-64 on this Debian machine with mingw-w64, and packs it:
#   build-windows/greycam-win64/      greycam.exe, src/greyImageFilters.cl, preview.png, LICENSE
#   build-windows/greycam-win64.zip   the same folder, zipped
# Installs what is missing and builds the Windows dependencies once (scripts/build-windows-deps.sh
# caches them); later runs only rebuild what changed. The cross-built unit tests are built
# beside it, in build-windows/build/, to be run under Wine (scripts/test.sh does).
# Usage: scripts/build-windows.sh [output-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-windows}
triplet=x86_64-w64-mingw32
source "$root/scripts/progress.sh"

prefix=$(stage "Windows dependencies (mingw-w64, Wine, libpng, OpenCV, GoogleTest)" \
  "$root/scripts/build-windows-deps.sh")
export GREYCAM_WIN64_PREFIX=$prefix
configure() {
  cmake -S "$root" -B "$out/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DGREYCAM_BENCH=OFF \
    -DOpenCV_DIR="$prefix" -DGTest_DIR="$prefix/lib/cmake/GTest" \
    -DOpenCL_INCLUDE_DIR="$prefix/include" -DOpenCL_LIBRARY="$prefix/lib/libOpenCL.a" >/dev/null &&
    cmake --build "$out/build" -j"$(nproc)"
}
stage "Building greycam.exe and its unit tests into $out/build" configure

# Everything greycam.exe imports must come with Windows, or be OpenCL.dll, which the GPU
# driver (or another OpenCL runtime) installs.
exe=$out/build/greycam.exe
imports=$("$triplet-objdump" -p "$exe" | awk '/DLL Name:/ {print $3}' | sort -u)
for dll in $imports; do
  case "${dll,,}" in
    opencl.dll|kernel32.dll|user32.dll|gdi32.dll|comdlg32.dll|advapi32.dll|ole32.dll|\
    oleaut32.dll|shell32.dll|msvcrt.dll|comctl32.dll|uuid.dll|ws2_32.dll|winmm.dll|\
    api-ms-win-*) ;;
    *) echo "greycam.exe needs $dll, which Windows does not provide" >&2; exit 1 ;;
  esac
done

package=$out/greycam-win64
rm -rf "$package" "$package.zip"
# The zip holds what the install rule lays out: the folder greycam.exe runs from.
cmake --install "$out/build" --prefix "$package" >/dev/null
"$root/scripts/pack-windows.sh" "$package"
echo "Windows build: $package.zip (greycam.exe imports: $(echo $imports))"
