#!/usr/bin/env bash
# Time from process start to the first frame shown (both windows mapped), with PoCL's kernel
# cache cold (an empty cache folder) and warm (the same folder again). Runs under its own
# virtual display. Usage: scripts/startup-time.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
"$root/scripts/build.sh" "$root/build" >/dev/null

if [ -z "${GREYCAM_STARTUP_INNER:-}" ]; then
  GREYCAM_STARTUP_INNER=1 exec xvfb-run --auto-servernum --server-args="-screen 0 1600x1200x24" "$0" "$@"
fi

export OPENCV_LOG_LEVEL=ERROR
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
cache=$(mktemp -d)
trap 'rm -rf "$cache" "$XDG_RUNTIME_DIR"' EXIT
cd "$root"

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
