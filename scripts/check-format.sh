#!/usr/bin/env bash
# Checks that every C++ file of src/, tests/, bench/ and tools/ follows .clang-format, with
# clang-format 14 (Debian 12's): prints what clang-format would change, one warning a line, and
# ends with status 1 when a file differs. The few lines whose text a failure report quotes are
# fenced in the files themselves (clang-format off/on). Status 2 when clang-format is not
# installed (nothing checked).
# Usage: scripts/check-format.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ $# -eq 0 ] || { echo "Usage: scripts/check-format.sh" >&2; exit 2; }
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "clang-format is not installed, so the layout was not checked: install it with" \
    "\"sudo apt-get install clang-format\"." >&2
  exit 2
fi

# The tracked files in a clone; every file of those folders elsewhere (an unpacked copy).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
    'bench/*.cpp' 'bench/*.hpp' 'tools/*.cpp' 'tools/*.hpp')
else
  mapfile -t files < <(find src tests bench tools -name '*.cpp' -o -name '*.hpp' | sort)
fi

status=0
for file in "${files[@]}"; do
  if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
    "$format" --dry-run --Werror "$file" || true
    status=1
  fi
done
[ "$status" -eq 0 ] || echo "Reformat those lines (clang-format -i FILE shows the layout)." >&2
exit "$status"
