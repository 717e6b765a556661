#!/usr/bin/env bash
# Runs a Windows program under Wine, quietly: Wine's own diagnostics off, the program's exit
# status passed on. The caller's WINEPREFIX is used (scripts/test.sh makes one per run).
set -euo pipefail
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null 2>&1 && wine=$(command -v wine64)
export WINEDEBUG=${WINEDEBUG:--all}
exec "$wine" "$@"
