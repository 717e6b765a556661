#!/usr/bin/env bash
# Checks a kernel file before greycam runs it: reads and builds it as greycam does, converts
# frames of many shapes with it (smaller frames after larger ones among them) on Oclgrind, an
# OpenCL device simulator, with every check the simulator has (memory, uninitialised values,
# data races, API use), and prints each problem found with its frame size and source line.
# It checks that the kernel is safe to run, not that its result is grey.
# Status 0 when clean, 1 when not, or when the file cannot be read or built.
# Usage: scripts/check-kernel.sh [KERNEL_FILE]   (default: src/greyImageFilters.cl)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kernel=${1:-$root/src/greyImageFilters.cl}
if [ ! -r "$kernel" ] || [ -d "$kernel" ]; then
  echo "Cannot read the kernel file $kernel." >&2
  exit 1
fi

# GREYCAM_KERNEL_CHECKER names a checker already built (the test suite's); else it is built.
checker=${GREYCAM_KERNEL_CHECKER:-}
if [ -z "$checker" ]; then
  "$root/scripts/install-deps.sh"
  echo "Building the kernel checker into $root/build ..." >&2
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j"$(nproc)" --target greycam_check_kernel >/dev/null
  checker=$root/build/greycam_check_kernel
fi

# The simulator alone, through a vendors folder of this run's own: nothing system-wide changes.
vendors=$(mktemp -d)
trap 'rm -rf "$vendors"' EXIT
echo /usr/lib/oclgrind/liboclgrind-rt-icd.so >"$vendors/oclgrind.icd"
status=0
OCL_ICD_VENDORS=$vendors "$checker" "$kernel" || status=$?
exit "$status"
