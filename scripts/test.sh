#!/usr/bin/env bash
# Installs what is missing, builds greycam and its tests twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer), and runs the whole suite on each build
# under a virtual display of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/build.sh" "$root/build"
"$root/scripts/build.sh" "$root/build-sanitize" -DGREYCAM_SANITIZE=ON -DGREYCAM_BENCH=OFF

# Sanitizer settings: report and fail on the first error; leaks owned by the OpenCL runtime,
# its compiler and the window system are listed in the suppressions file.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:exitcode=99"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

xvfb-run --auto-servernum --server-args="-screen 0 1600x1200x24 -nolisten tcp" \
  bash -c "ctest --test-dir '$root/build' -j$jobs --output-on-failure &&
           ctest --test-dir '$root/build-sanitize' -j$jobs --output-on-failure"
