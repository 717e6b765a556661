#!/usr/bin/env bash
# Runs greycam in fallback mode under a virtual display, places "preview" and "converted"
# side by side and saves a screenshot of both to docs/screenshot.png (or the path given).
set -euo pipefail
source "$(dirname "$0")/virtual-display.sh" "$0" "$@"
out=${1:-$root/docs/screenshot.png}
"$root/build/greycam" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
until [ -n "$(xdotool search --all --pid $pid --name '^converted$' 2>/dev/null)" ] &&
      [ -n "$(xdotool search --all --pid $pid --name '^preview$' 2>/dev/null)" ]; do sleep 0.1; done
preview=$(xdotool search --all --pid $pid --name '^preview$' | head -1)
converted=$(xdotool search --all --pid $pid --name '^converted$' | head -1)
xdotool windowsize --sync "$preview" 660 540 windowmove --sync "$preview" 10 10
xdotool windowsize --sync "$converted" 660 540 windowmove --sync "$converted" 700 10
sleep 1
mkdir -p "$(dirname "$out")"
import -window root -crop 1370x560+0+0 "$out"
xdotool windowfocus "$converted" key x
wait $pid
echo "screenshot: $out"
