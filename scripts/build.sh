#!/usr/bin/env bash
# Installs what is missing, then builds greycam, its tests and benchmarks into build/: there a
# package of the test set that is still missing stops configure. With --target, only that
# target of greycam's own (and what it needs), with only what building greycam needs installed,
# and the tests and benchmarks not configured at all: scripts/run.sh builds greycam alone.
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
# Both set at every configure, the folder's cache whatever it held: a folder that scripts/run.sh
# configured without the tests gets them back at the next whole build, and the other way round.
if [ ${#target[@]} -eq 0 ]; then
  # (GREYCAM_INSTALL=--quick-tests: scripts/test.sh --quick, the packages its tests use alone)
  "$root/scripts/install-deps.sh" "${GREYCAM_INSTALL:---tests}"
  parts=(-DGREYCAM_TESTS=ON -DGREYCAM_BENCH=ON -DGREYCAM_REQUIRE_TESTS=ON)
else
  "$root/scripts/install-deps.sh"
  parts=(-DGREYCAM_TESTS=OFF -DGREYCAM_BENCH=OFF)
fi
dir=${1:-$root/build}
shift || true
build() {
  # (The options given come last: test.sh's sanitizer build turns the benchmarks off.)
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${parts[@]}" "$@" >/dev/null &&
    cmake --build "$dir" -j"$(nproc)" "${target[@]}" &&
    test -x "$dir/greycam"
}
stage "Building $what${*:+ ($*)} into $dir" build "$@"
