#!/usr/bin/env bash
# Checks kernel files before greycam runs them: reads and builds each as greycam does, converts
# frames of many shapes with it (smaller frames after larger ones among them, one work-item per
# pixel of each frame) on Oclgrind, an OpenCL device simulator, with every check the simulator
# has (memory, uninitialised values, data races, API use), under the work-group sizes real
# devices pick (worked out by the checker; PoCL's own added where installed) and, on frames up to
# 640 x 480, the one left to the device, and prints each problem found with its frame,
# work-group size and source line, and each frame whose output the launch leaves partly unwritten.
# A run far slower than greycam's kernel on its frame is stopped and named, and the check as a
# whole is bounded in time; a check with a run stopped is never called clean.
# Besides random bytes, the frames hold the colours that faults hide behind (black, white, every
# grey, the saturated ones, each side of each rounding step). A build's warnings are shown once
# and are not problems. Last it says whether the output equals greycam's own grey on every pixel
# run, or where and by how much it differs: information, not a problem.
# Status 0 when every file is clean, 1 when not, or when a file cannot be read or built; 2 when
# an option is wrong or a frame too large to check here, or when Oclgrind is not installed and
# cannot be (then nothing is checked). It installs Oclgrind when it is missing, and, to build
# the checker, what building greycam needs; not the test suite's packages.
# Usage: scripts/check-kernel.sh [--frames WxH,WxH,...] [--patience TIMES] [KERNEL_FILE...]
#        (default: src/greyImageFilters.cl; --frames replaces the list of frames; --patience
#        multiplies every time limit: 3 for a kernel costly on purpose, 0.5 for a check that
#        must end sooner)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="Usage: scripts/check-kernel.sh [--frames WxH,WxH,...] [--patience TIMES] [KERNEL_FILE...]"
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --frames | --patience)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      options+=("$1" "$2")
      shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
kernels=("$@")
[ ${#kernels[@]} -gt 0 ] || kernels=("$root/src/greyImageFilters.cl")

# GREYCAM_KERNEL_CHECKER names a checker already built (the test suite's); else it is built
# once into build/ (configured only when build/ has not been configured yet). Oclgrind's
# library (GREYCAM_OCLGRIND_LIBRARY: another path to look for it at) is installed when missing.
oclgrind=${GREYCAM_OCLGRIND_LIBRARY:-/usr/lib/oclgrind/liboclgrind-rt-icd.so}
checker=${GREYCAM_KERNEL_CHECKER:-}
if [ -z "$checker" ] || [ ! -e "$oclgrind" ]; then
  "$root/scripts/install-deps.sh" --oclgrind || exit
fi
if [ -z "$checker" ]; then
  checker=$root/build/greycam_check_kernel
  if [ ! -f "$root/build/CMakeCache.txt" ]; then
    echo "Building the kernel checker into $root/build ..." >&2
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$root/build" -j"$(nproc)" --target greycam_check_kernel >/dev/null
fi

# The simulator, through a vendors folder of this run's own (nothing system-wide changes), with
# PoCL beside it when installed, asked only which work-group sizes it picks. No simulator
# setting is inherited: the checker makes every one it relies on.
vendors=$(mktemp -d)
trap 'rm -rf "$vendors"' EXIT
echo "$oclgrind" >"$vendors/oclgrind.icd"
[ ! -r /etc/OpenCL/vendors/pocl.icd ] || cp /etc/OpenCL/vendors/pocl.icd "$vendors/"
while read -r name; do unset "$name"; done < <(compgen -e | grep '^OCLGRIND_' || true)

# A wrong option's value is named before any file is looked at.
[ ${#options[@]} -eq 0 ] || "$checker" --check-options "${options[@]}" || exit

status=0
for kernel in "${kernels[@]}"; do
  if [ ! -r "$kernel" ] || [ -d "$kernel" ]; then
    echo "Cannot read the kernel file $kernel." >&2
    status=1
    continue
  fi
  # (The checker's 2: nothing could be checked here, Oclgrind missing: so for every file.)
  checked=0
  OCL_ICD_VENDORS=$vendors "$checker" "${options[@]}" "$kernel" || checked=$?
  [ "$checked" -ne 2 ] || exit 2
  [ "$checked" -eq 0 ] || status=1
done
exit "$status"
