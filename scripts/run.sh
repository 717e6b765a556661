#!/usr/bin/env bash
# Builds greycam alone (scripts/test.sh builds the tests and benchmarks) and runs it from the
# project's root, where it finds src/greyImageFilters.cl and preview.png. Press any key in a
# window to quit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target greycam
cd "$root"
echo "==> Running greycam from $root (press any key in one of its windows to quit)" >&2
exec "$root/build/greycam"
