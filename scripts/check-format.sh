#!/usr/bin/env bash
# Checks that the C++ files of src/, tests/, bench/ and tools/ follow .clang-format, with
# clang-format 14 (Debian 12's): prints what clang-format would change, one warning a line, and
# ends with status 1 when a file differs. The files written before the layout was set and not
# reformatted since are listed in tools/format/unformatted.txt and left out (a file that follows
# the layout by now is named, to be taken off the list); every other file is checked, a new one
# included. Status 2 when clang-format is not installed (nothing checked).
# Usage: scripts/check-format.sh [--write-list]
#        (--write-list: writes the files that differ now into the list, its comments kept; after a
#        merge brings files written before the layout, for instance)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
list=tools/format/unformatted.txt
case "${1:-}" in
  "" | --write-list) ;;
  *) echo "Usage: scripts/check-format.sh [--write-list]" >&2; exit 2 ;;
esac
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
mapfile -t unformatted < <(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' "$list")

differs() { ! "$format" --dry-run --Werror "$1" >/dev/null 2>&1; }
if [ "${1:-}" = --write-list ]; then
  comments=$(grep '^#' "$list" || true)
  {
    echo "$comments"
    for file in "${files[@]}"; do
      if differs "$file"; then echo "$file"; fi
    done
  } >"$list.new"
  mv "$list.new" "$list"
  exit 0
fi

status=0
for file in "${files[@]}"; do
  if [[ " ${unformatted[*]} " == *" $file "* ]]; then
    differs "$file" || echo "$file follows the layout now: take it off $list." >&2
  elif differs "$file"; then
    "$format" --dry-run --Werror "$file" || true
    status=1
  fi
done
[ "$status" -eq 0 ] || echo "Reformat those lines (clang-format -i FILE shows the layout)." >&2
exit "$status"
