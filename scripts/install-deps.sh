#!/usr/bin/env bash
# Installs, through apt-get, what greycam needs to build and run: the compiler and CMake,
# OpenCV's development files, the OpenCL headers and loader, and a CPU OpenCL driver (PoCL)
# when no OpenCL driver is installed. With --tests, also what the tests and benchmarks need.
# Mesa's OpenCL (rusticl and Clover) is then unpacked into a cache folder, not installed: its
# package would add two platforms to the system's vendors folder, and every run that does not
# name its own implementations would see them. Its libraries' dependencies come from apt as usual.
# With --windows, also what the Windows build needs: the mingw-w64 cross compiler, Wine, and
# the tools that unpack Debian's source packages. Quiet and quick when everything is there.
# Usage: scripts/install-deps.sh [--tests] [--windows]
set -euo pipefail

# Building and running greycam. xcb: greycam checks that the X display answers before it opens
# its windows. Qt 5 Widgets, as OpenCV's windows use it: greycam makes the Qt application itself.
run_packages=(
  g++ cmake make
  ocl-icd-opencl-dev opencl-c-headers opencl-clhpp-headers
  libopencv-dev libxcb1-dev qtbase5-dev
)
# The tests and benchmarks, besides the above: one list, in groups.
test_packages=(
  # The OpenCL implementations the suites run on (PoCL, Oclgrind; Mesa's libraries' needs).
  pocl-opencl-icd clinfo oclgrind
  libclc-15 libllvmspirvlib15 libclang-cpp15 libllvm15 libdrm-amdgpu1 libdrm-nouveau2
  libdrm-radeon1 libdrm2 libelf1 libexpat1 libsensors5 libzstd1
  libgtest-dev libgmock-dev libbenchmark-dev
  # Virtual displays, keys and window pictures.
  xvfb xauth xdotool imagemagick libxcb-record0-dev
  # The desktops the window tests start, each on a display of its own.
  openbox xfwm4 xfce4-panel mutter kwin-x11 kwin-style-breeze icewm fluxbox weston xwayland
  dbus-x11 x11-utils
  # The full desktop sessions the desktop tests start (GNOME Shell on X11 and Wayland, KDE Plasma on
  # kwin_x11 and kwin_wayland), and what the tests reach them with (gdbus, a session bus).
  gnome-shell kwin-wayland plasma-workspace plasma-desktop qtwayland5 gnome-screenshot
  libglib2.0-bin dbus-daemon dbus-bin
)
# The Windows build; GoogleTest's sources (libgtest-dev) are built with the cross compiler too.
windows_packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine64 libwine dpkg-dev
  libgtest-dev libgmock-dev)

packages=("${run_packages[@]}")
# Any installed driver will do for running greycam; PoCL gives a CPU device where there is none.
compgen -G "/etc/OpenCL/vendors/*.icd" >/dev/null || packages+=(pocl-opencl-icd)
tests=false
for option in "$@"; do
  case $option in
    --tests) tests=true; packages+=("${test_packages[@]}") ;;
    --windows) packages+=("${windows_packages[@]}") ;;
    *) echo "Usage: $0 [--tests] [--windows]" >&2; exit 64 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Mesa's OpenCL, the version apt would install, unpacked where tests/CMakeLists.txt looks for it.
# Once there it is kept (asking apt for the version costs a second at every build); remove the
# folder to have it unpacked again.
mesa=${XDG_CACHE_HOME:-$HOME/.cache}/greycam/mesa-opencl-icd
mesa_ready() { ! $tests || [ -s "$mesa/version" ]; }
unpack_mesa() {
  local version tmp
  version=$(apt-cache show --no-all-versions mesa-opencl-icd 2>/dev/null | sed -n 's/^Version: //p')
  [ -n "$version" ] || { echo "apt knows no package mesa-opencl-icd" >&2; return 1; }
  tmp=$(mktemp -d)
  # (As root apt would hand the download to its own user, who cannot write to this folder.)
  (cd "$tmp" && apt-get download -q -o APT::Sandbox::User="$(id -un)" mesa-opencl-icd >/dev/null) &&
    rm -rf "$mesa" && mkdir -p "$mesa" && dpkg -x "$tmp"/mesa-opencl-icd_*.deb "$mesa" &&
    echo "$version" >"$mesa/version" # written last: a folder without it is unpacked again
  local status=$?
  rm -rf "$tmp"
  return $status
}

[ ${#missing[@]} -eq 0 ] && mesa_ready && exit 0

source "$(dirname "$0")/progress.sh"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -eq 0 ]; then
  stage "Unpacking Mesa's OpenCL into $mesa" unpack_mesa
  exit
fi
echo "Missing packages: ${missing[*]}" >&2
stage "Reading the package lists (apt-get update)" "${sudo[@]}" apt-get update -qq
# One line per package as it is set up; apt's own warnings and errors go to standard error.
install_missing() {
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" |
    { grep --line-buffered -E '^(Setting up|Need to get|[0-9]+ upgraded)' || true; } |
    sed -u 's/^/    /' >&2
}
stage "Installing ${#missing[@]} packages and what they need" install_missing
mesa_ready || stage "Unpacking Mesa's OpenCL into $mesa" unpack_mesa
