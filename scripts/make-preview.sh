#!/usr/bin/env bash
# Draws preview.png again with the project's own pattern tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" >/dev/null
cmake --build "$root/build" --target make_preview >/dev/null
"$root/build/make_preview" "$root/preview.png"
