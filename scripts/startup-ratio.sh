#!/usr/bin/env bash
# greycam's start against a plain program's (bench/PlainStart.cpp: the same OpenCL start, camera
# probe, frame and two OpenCV windows, nothing placed), from the process's start to both windows
# steady (no change for a second), as a client watching the root's map and configure events sees
# it (greycam_windows_seen). Warm: each program runs once first (PoCL's kernel cache, the disk).
# The runs alternate, on a 1920 x 1080 virtual display of their own, bare or with --openbox.
# Prints the medians, their ratio, and the plain program's parts.
# Usage: scripts/startup-ratio.sh [--openbox] [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${GREYCAM_UNDER_XVFB:-}" ]; then
  "$root/scripts/build.sh" "$root/build" >/dev/null
  GREYCAM_UNDER_XVFB=1 exec xvfb-run --auto-servernum \
    --server-args="-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
desktop="a bare display"
manager=
if [ "${1:-}" = --openbox ]; then
  shift
  desktop="openbox"
  openbox >/dev/null 2>&1 &
  manager=$!
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do sleep 0.1; done
  sleep 1
fi
trap '[ -z "$manager" ] || kill "$manager"; rm -rf "$XDG_RUNTIME_DIR"' EXIT
runs=${1:-7}
cd "$root"
seen=$root/build/bench/greycam_windows_seen
once() { "$seen" -- "$@" | tee -a "$XDG_RUNTIME_DIR/log" | sed -n 's/^steady_ms=//p'; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
once build/greycam >/dev/null
once build/bench/greycam_plain_start >/dev/null
: >"$XDG_RUNTIME_DIR/greycam"
: >"$XDG_RUNTIME_DIR/plain"
for _ in $(seq "$runs"); do
  once build/greycam >>"$XDG_RUNTIME_DIR/greycam"
  once build/bench/greycam_plain_start >>"$XDG_RUNTIME_DIR/plain"
done
greycam=$(median <"$XDG_RUNTIME_DIR/greycam")
plain=$(median <"$XDG_RUNTIME_DIR/plain")
echo "on $desktop, warm, median of $runs: greycam ${greycam} ms, plain program ${plain} ms," \
  "ratio $(awk -v g="$greycam" -v p="$plain" 'BEGIN {printf "%.2f", g / p}')"
echo "greycam runs: $(tr '\n' ' ' <"$XDG_RUNTIME_DIR/greycam")"
echo "plain runs: $(tr '\n' ' ' <"$XDG_RUNTIME_DIR/plain")"
echo "plain program's parts (ms from main), each run:"
grep '^opencl_ms=' "$XDG_RUNTIME_DIR/log" | tail -n "$runs"
