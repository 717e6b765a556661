#!/usr/bin/env bash
# Runs greycam in fallback mode under a virtual display and saves what a person sees: its two
# windows where greycam itself puts them, cropped to them, in docs/screenshot.png (or the path
# given). With --windows, greycam.exe under Wine (built if missing), in docs/screenshot-win64.png.
# Usage: scripts/screenshot.sh [--windows] [output.png]
set -euo pipefail
source "$(dirname "$0")/virtual-display.sh" "$0" "$@"
windows=
if [ "${1:-}" = --windows ]; then
  windows=1
  shift
fi
if [ -n "$windows" ]; then
  out=${1:-$root/docs/screenshot-win64.png}
  exe=$root/build-windows/greycam-win64/greycam.exe
  [ -x "$exe" ] || "$root/scripts/build-windows.sh" "$root/build-windows" >&2
  WINEPREFIX=$(mktemp -d /tmp/greycam-wine-XXXXXX)
  export WINEPREFIX
  WINEDLLOVERRIDES='mscoree,mshtml=' "$root/scripts/wine-run.sh" wineboot -i >/dev/null 2>&1
  program=("$root/scripts/wine-run.sh" "$exe")
else
  out=${1:-$root/docs/screenshot.png}
  program=("$root/build/greycam")
fi
"${program[@]}" 2>/dev/null &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR" ${WINEPREFIX:+"$WINEPREFIX"}' EXIT
window() { xdotool search --name "^$1\$" 2>/dev/null | head -1; }
until [ -n "$(window preview)" ] && [ -n "$(window converted)" ]; do sleep 0.2; done
sleep 2 # placed and drawn
# The smallest rectangle that holds both windows, with a margin of 4 pixels.
read -r left top right bottom < <(
  for w in "$(window preview)" "$(window converted)"; do xdotool getwindowgeometry --shell "$w"; done |
    awk -F= '/^X=/ {x=$2} /^Y=/ {y=$2} /^WIDTH=/ {w=$2} /^HEIGHT=/ {
               h=$2; if (n++ == 0 || x < l) l = x; if (n == 1 || y < t) t = y
               if (x + w > r) r = x + w; if (y + h > b) b = y + h }
             END { print (l > 4 ? l - 4 : 0), (t > 4 ? t - 4 : 0), r + 4, b + 4 }')
mkdir -p "$(dirname "$out")"
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" "$out"
xdotool windowfocus "$(window converted)" key x
wait $pid || true
echo "screenshot: $out"
