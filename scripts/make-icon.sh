#!/usr/bin/env bash
# Draws greycam's icon again (src/windows/GreycamIcon.hpp) into the Windows program's icon file
# and the documents' picture of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build" >/dev/null
cmake --build "$root/build" --target make_icon >/dev/null
"$root/build/make_icon" "$root/src/greycam.ico" "$root/docs/icon.png"
