# Sourced by the scripts that run greycam for a picture or a measurement: builds it, re-runs
# the calling script under a virtual X display of its own; greycam keeps the libraries quiet itself.
# Usage: source scripts/virtual-display.sh "$0" "$@"   (sets $root)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -z "${GREYCAM_UNDER_XVFB:-}" ]; then
  "$root/scripts/build.sh" "$root/build" >/dev/null
  GREYCAM_UNDER_XVFB=1 exec xvfb-run --auto-servernum --server-args="-screen 0 1600x1200x24 -noreset" "$@"
fi
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
chmod 700 "$XDG_RUNTIME_DIR"
cd "$root"
