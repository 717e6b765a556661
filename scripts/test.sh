#!/usr/bin/env bash
# Installs what is missing, builds greycam and its tests three times (plain; with
# AddressSanitizer and UndefinedBehaviorSanitizer; and for Windows with mingw-w64), and runs
# the whole suite under a virtual X display of its own: the Linux suites on the two Linux
# builds, and the Windows build's end-to-end, layer and unit tests under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
source "$root/scripts/progress.sh"
started=$SECONDS

# Each script says what it builds, stage by stage.
"$root/scripts/build-windows.sh" "$root/build-windows"
exe=$root/build-windows/greycam-win64/greycam.exe
"$root/scripts/build.sh" "$root/build" -DGREYCAM_WINDOWS_EXE="$exe"
"$root/scripts/build.sh" "$root/build-sanitize" -DGREYCAM_SANITIZE=ON -DGREYCAM_BENCH=OFF

# Sanitizer settings: report and fail on the first error; leaks owned by the OpenCL runtime,
# its compiler and the window system are listed in the suppressions file.
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:exitcode=99"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# One Wine prefix for this run, made once (Wine's first start in a new prefix takes seconds),
# on the virtual display: Wine's desktop process, started with the prefix, draws every window
# of the session, so it must not start without a display. Its server is then let go, so that
# the tests start from a clean one.
WINEPREFIX=$(mktemp -d /tmp/greycam-wine-XXXXXX)
export WINEPREFIX
wineserver=/usr/lib/wine/wineserver64
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT

# -noreset: an X server that resets when its last client leaves drops a client that connects
# meanwhile, and the tests' own window polls are often that last client.
suites() {
  stage "A Wine prefix for this run" bash -c \
    "WINEDLLOVERRIDES='mscoree,mshtml=' '$root/scripts/wine-run.sh' wineboot -i >/dev/null 2>&1 &&
     '$wineserver' -w" || return
  # One Wine session for all the suites: a console that waits on a pipe nobody writes to keeps
  # the server and its desktop process alive, on this display. Without it the server shuts
  # down whenever the tests leave Wine idle for its few seconds, and a test that starts just
  # then can find a server whose desktop has gone: every window after it fails to open.
  local pipe
  pipe=$(mktemp -u)
  mkfifo "$pipe"
  exec 8<>"$pipe"
  rm -f "$pipe"
  "$root/scripts/wine-run.sh" cmd <&8 >/dev/null 2>&1 &
  stage "Suite of the Linux build (win64.* run greycam.exe under Wine)" \
    ctest --test-dir "$root/build" -j"$jobs" --output-on-failure &&
  stage "Unit tests of the Windows build, under Wine" \
    ctest --test-dir "$root/build-windows/build" -j"$jobs" --output-on-failure &&
  stage "Suite of the sanitizer build" \
    ctest --test-dir "$root/build-sanitize" -j"$jobs" --output-on-failure
}
# xvfb-run is a POSIX shell script, which drops exported bash functions: they go as text.
export root jobs wineserver
echo "==> A virtual X display (Xvfb, 1600 x 1200) for the suites" >&2
xvfb-run --auto-servernum --server-args="-screen 0 1600x1200x24 -nolisten tcp -noreset" \
  bash -c "set -euo pipefail; $(declare -f elapsed stage suites); suites"
echo "All builds and suites passed in $(elapsed "$started")." >&2
