#!/usr/bin/env bash
# Installs what is missing, then builds greycam, its tests and benchmarks into build/.
# Usage: scripts/build.sh [build-dir [extra cmake options...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/progress.sh"
"$root/scripts/install-deps.sh"
dir=${1:-$root/build}
shift || true
build() {
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
    cmake --build "$dir" -j"$(nproc)" &&
    test -x "$dir/greycam"
}
stage "Building greycam${*:+ ($*)} into $dir" build "$@"
