#!/usr/bin/env bash
# Puts the picture of the build's targets and folders, as configure writes it
# (cmake/Structure.cmake), into docs/design.md between its two structure markers. The picture
# is of the plain Linux build with its tests and benchmarks (scripts/build.sh makes one).
# Usage: scripts/draw-structure.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
picture=${1:-$root/build}/structure.md
design=$root/docs/design.md
[ -s "$picture" ] || { echo "No $picture: configure the build first (scripts/build.sh)." >&2; exit 2; }
begin='<!-- The structure, written by scripts/draw-structure.sh: -->'
end='<!-- End of the structure. -->'
grep -qxF "$begin" "$design" && grep -qxF "$end" "$design" ||
  { echo "$design has no structure markers ($begin ... $end)." >&2; exit 2; }
awk -v begin="$begin" -v end="$end" -v picture="$picture" '
  $0 == begin { print; while ((getline line < picture) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip' "$design" >"$design.new"
mv "$design.new" "$design"
