#!/usr/bin/env bash
# Installs what is missing, then builds the fuzz targets alone (tests/fuzz/, GREYCAM_FUZZ) with
# clang 14 and libFuzzer into a folder of their own (a build folder keeps the compiler it was
# configured with): build-fuzz/ unless named. Their tests: ctest --test-dir build-fuzz
# (-L quick replays each corpus; -L full fuzzes each target for a minute).
# Usage: scripts/build-fuzz.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/progress.sh"
# (clang 14 and its libFuzzer are in the quick tier's packages)
"$root/scripts/install-deps.sh" "${GREYCAM_INSTALL:---quick-tests}"
dir=${1:-$root/build-fuzz}
build() {
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DGREYCAM_FUZZ=ON >/dev/null &&
    cmake --build "$dir" -j"$(nproc)"
}
stage "Building the fuzz targets into $dir" build
