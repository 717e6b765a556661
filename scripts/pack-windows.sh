#!/usr/bin/env bash
# Zips an installed folder (what `cmake --install` lays out: greycam.exe, src/greyImageFilters.cl,
# preview.png, LICENSE) into FOLDER.zip beside it, its one top folder the folder's name. A zip,
# not a tar named .zip: Windows opens zips itself (Explorer, "Extract all"), and nothing else.
# scripts/build-windows.sh packs its build with it.
# Usage: scripts/pack-windows.sh FOLDER
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "Usage: $0 FOLDER (an installed folder)" >&2
  exit 64
fi
folder=$(cd "$1" && pwd)
name=$(basename "$folder")
rm -f "$folder.zip"
(cd "$(dirname "$folder")" && cmake -E tar cf "$name.zip" --format=zip "$name")
