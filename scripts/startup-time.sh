#!/usr/bin/env bash
# Time from process start to the first frame shown (both windows mapped), with PoCL's kernel
# cache cold (an empty cache folder) and warm (the same folder again). Runs under its own
# virtual display. Usage: scripts/startup-time.sh [runs]
set -euo pipefail
source "$(dirname "$0")/virtual-display.sh" "$0" "$@"
runs=${1:-5}
cache=$(mktemp -d)
trap 'rm -rf "$cache" "$XDG_RUNTIME_DIR"' EXIT

once() { # prints milliseconds from start until "converted" is mapped and shown
  local start end pid
  start=$(date +%s%N)
  POCL_CACHE_DIR=$cache "$root/build/greycam" 2>/dev/null &
  pid=$!
  until xdotool search --onlyvisible --pid "$pid" --name '^converted$' >/dev/null 2>&1; do sleep 0.005; done
  end=$(date +%s%N)
  xdotool key --window "$(xdotool search --pid "$pid" --name '^converted$' | head -1)" x >/dev/null 2>&1 || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo $(( (end - start) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

cold=$(for _ in $(seq "$runs"); do rm -rf "${cache:?}"/*; once; done | median)
warm=$(for _ in $(seq "$runs"); do once; done | median)
echo "start-up to first frame, median of $runs: cold kernel cache ${cold} ms, warm ${warm} ms"
