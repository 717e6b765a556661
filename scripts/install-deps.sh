#!/usr/bin/env bash
# Installs, through apt-get, what greycam needs to build and run: the compiler and CMake,
# OpenCV's development files, the OpenCL headers and loader, and a CPU OpenCL driver (PoCL)
# when no OpenCL driver is installed. With --oclgrind, also the OpenCL simulator that
# scripts/check-kernel.sh runs kernels on. With --quick-tests, also what the quick tier of the
# tests (scripts/test.sh --quick) runs: its one real desktop is openbox; with --tests, what every
# test and benchmark needs, every desktop the suite starts among them.
# Mesa's OpenCL (rusticl and Clover) is then unpacked into a cache folder, not installed: its
# package would add two platforms to the system's vendors folder, and every run that does not
# name its own implementations would see them. Its libraries' dependencies come from apt as usual.
# With --windows, also what the Windows build needs: the mingw-w64 cross compiler, Wine, and
# the tools that unpack Debian's source packages. Quiet and quick when everything is there.
# Not as root, apt-get runs through sudo; where sudo would have to ask for the password and has
# no terminal to ask on (a run in the background, under timeout), one line says what to install,
# and the status is 2.
# Usage: scripts/install-deps.sh [--oclgrind] [--quick-tests] [--tests] [--windows]
set -euo pipefail

# Building and running greycam. xcb: greycam checks that the X display answers before it opens
# its windows. Qt 5 Widgets, as OpenCV's windows use it: greycam makes the Qt application itself.
run_packages=(
  g++ cmake make
  ocl-icd-opencl-dev opencl-c-headers opencl-clhpp-headers
  libopencv-dev libxcb1-dev qtbase5-dev
)
# The quick tier's tests and the benchmarks, besides the above: one list, in groups.
quick_test_packages=(
  # The OpenCL implementations the suites run on (PoCL, Oclgrind; Mesa's libraries' needs).
  pocl-opencl-icd clinfo oclgrind
  libclc-15 libllvmspirvlib15 libclang-cpp15 libllvm15 libdrm-amdgpu1 libdrm-nouveau2
  libdrm-radeon1 libdrm2 libelf1 libexpat1 libsensors5 libzstd1
  libgtest-dev libgmock-dev libbenchmark-dev
  # Virtual displays, keys, window pictures and properties.
  xvfb xauth xdotool imagemagick libxcb-record0-dev x11-utils x11-xserver-utils x11-xkb-utils
  # The one real desktop of the quick tier.
  openbox
  # The C++ files' layout (scripts/check-format.sh).
  clang-format
  # The Windows build's zip, opened as a person opens it (the script tests).
  unzip
  # The fuzz targets' compiler and its libFuzzer (scripts/build-fuzz.sh, tests/fuzz/).
  clang-14 libclang-rt-14-dev
)
# The whole suite's, besides the quick tier's.
test_packages=(
  # The other desktops the window tests start, each on a display of its own.
  xfwm4 xfce4-panel mutter kwin-x11 kwin-style-breeze icewm fluxbox weston xwayland dbus-x11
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
    --oclgrind) packages+=(oclgrind) ;;
    --quick-tests) tests=true; packages+=("${quick_test_packages[@]}") ;;
    --tests) tests=true; packages+=("${quick_test_packages[@]}" "${test_packages[@]}") ;;
    --windows) packages+=("${windows_packages[@]}") ;;
    *) echo "Usage: $0 [--oclgrind] [--quick-tests] [--tests] [--windows]" >&2; exit 64 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " != *" $p "* ]] || continue # named by two options
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Mesa's OpenCL, the version apt would install, unpacked where cmake/TestPackages.cmake looks
# for it. Once there it is kept (asking apt for the version costs a second at every build);
# remove the folder to have it unpacked again.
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
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -eq 0 ]; then
  stage "Unpacking Mesa's OpenCL into $mesa" unpack_mesa
  exit
fi

# True when this process is in the foreground of its terminal, where sudo can ask for the
# password; in the background (timeout's own process group, a job with &) sudo's prompt would
# be stopped by the terminal, and without a terminal sudo cannot ask at all.
in_the_foreground_of_a_terminal() {
  local stat pgrp tpgid
  stat=$(</proc/$$/stat) || return 1
  read -r _ _ pgrp _ _ tpgid _ <<<"${stat##*) }"
  [ "$tpgid" -gt 0 ] && [ "$tpgid" -eq "$pgrp" ]
}
# Not as root, through sudo: when it needs no password (cached, or not asked for), or can ask
# for one here. Else one line names the packages and the command, and nothing waits.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing packages, and not root, with no sudo to install them: as root, run" \
      "apt-get install ${missing[*]}" >&2
    exit 2
  fi
  # (-n where it cannot ask: should the credential lapse meanwhile, sudo fails, not waits.)
  if in_the_foreground_of_a_terminal; then
    as_root=(sudo)
  elif sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "Missing packages, and sudo cannot ask for the password here (no terminal): run" \
      "sudo apt-get install ${missing[*]} at a terminal, then this again." >&2
    exit 2
  fi
fi

echo "Missing packages: ${missing[*]}" >&2
# A line for each list apt reads, then, as the packages come, a line for each twentieth
# downloaded and each tenth unpacked (with the package's name), and one for each package set
# up: a long install is seen to move. apt's own warnings and errors go to standard error.
update_lists() {
  "${as_root[@]}" apt-get update -q | { grep --line-buffered -E '^(Get|Fetched)' || true; } |
    sed -u 's/^/    /' >&2
}
stage "Reading the package lists (apt-get update)" update_lists
# True when COUNT is the first of TOTAL in a new STEPSth.
first_of_a_step() {
  local steps=$1 count=$2 total=$(($3 > 0 ? $3 : 1))
  [ $((steps * count / total)) -ne $((steps * (count - 1) / total)) ]
}
install_missing() {
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" | {
    local line words total=0 got=0 unpacked=0
    while IFS= read -r line; do
      read -r -a words <<<"$line"
      case $line in
        [0-9]*" upgraded, "*) total=$((words[0] + words[2])); echo "    $line" ;;
        "Need to get "* | "Fetched "*) echo "    $line" ;;
        Get:[0-9]*)
          got=$((got + 1))
          ! first_of_a_step 20 "$got" "$total" ||
            echo "    downloaded $got of $total: ${words[4]}" ;;
        "Unpacking "*)
          unpacked=$((unpacked + 1))
          ! first_of_a_step 10 "$unpacked" "$total" ||
            echo "    unpacked $unpacked of $total: ${words[1]%%:*}" ;;
        "Setting up "*) echo "    $line" ;;
      esac
    done
  } >&2
}
noun=packages
[ ${#missing[@]} -ne 1 ] || noun=package
stage "Installing ${#missing[@]} $noun and what they need" install_missing
mesa_ready || stage "Unpacking Mesa's OpenCL into $mesa" unpack_mesa
