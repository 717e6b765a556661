#!/usr/bin/env bash
# Installs what is missing, then builds greycam, its tests and benchmarks into build/; with
# --target, only that target (and what it needs), with only what building greycam needs
# installed: scripts/run.sh builds greycam alone.
# Usage: scripts/build.sh [--target NAME] [build-dir [extra cmake options...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/progress.sh"
target=()
what="greycam"
if [ "${1:-}" = --target ]; then
  target=(--target "$2")
  what=$2
  shift 2
fi
if [ ${#target[@]} -eq 0 ]; then
  # (GREYCAM_INSTALL=--quick-tests: scripts/test.sh --quick, the packages its tests use alone)
  "$root/scripts/install-deps.sh" "${GREYCAM_INSTALL:---tests}"
else
  "$root/scripts/install-deps.sh"
fi
dir=${1:-$root/build}
shift || true
build() {
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
    cmake --build "$dir" -j"$(nproc)" "${target[@]}" &&
    test -x "$dir/greycam"
}
stage "Building $what${*:+ ($*)} into $dir" build "$@"
