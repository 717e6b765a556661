#!/usr/bin/env bash
# Installs, through apt-get, whatever greycam needs to build, run, test and benchmark.
# With --windows, also what the Windows build needs: the mingw-w64 cross compiler, Wine, and
# the tools that unpack Debian's source packages. Quiet and quick when everything is there.
# Usage: scripts/install-deps.sh [--windows]
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  ocl-icd-opencl-dev opencl-c-headers opencl-clhpp-headers pocl-opencl-icd clinfo oclgrind
  libopencv-dev libxcb1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool imagemagick
  # The desktops the window tests start, each on a display of its own.
  openbox xfwm4 xfce4-panel mutter kwin-x11 kwin-style-breeze icewm fluxbox weston xwayland
  dbus-x11 x11-utils
)
if [ "${1:-}" = --windows ]; then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 libwine dpkg-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

source "$(dirname "$0")/progress.sh"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
echo "Missing packages: ${missing[*]}" >&2
stage "Reading the package lists (apt-get update)" "${sudo[@]}" apt-get update -qq
# One line per package as it is set up; apt's own warnings and errors go to standard error.
install_missing() {
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" |
    { grep --line-buffered -E '^(Setting up|Need to get|[0-9]+ upgraded)' || true; } |
    sed -u 's/^/    /' >&2
}
stage "Installing ${#missing[@]} packages and what they need" install_missing
