#!/usr/bin/env bash
# Installs what is missing, builds greycam and its tests three times (plain; with
# AddressSanitizer and UndefinedBehaviorSanitizer; and for Windows with mingw-w64), and runs
# the whole suite: the Linux suites on the two Linux builds, and the Windows build's
# end-to-end, layer and unit tests under Wine. Every test that opens windows starts an X
# server of its own, so the suites run side by side.
# With --quick, the plain Linux build alone and the tests labelled "quick" (every behaviour once:
# not the copies that run the same tests again on rusticl, on Oclgrind, under Wine or with the
# sanitizers, nor the long soak, and the real desktops on one of them, openbox), with only their
# packages installed. Minutes, for a change on its way; the whole suite stays CI's.
# Each suite ends with its counts, its skips and their reasons, and its failures by name, and
# leaves a JUnit file in build/test-results/; the run's last line is "N passed, M failed, K
# skipped". A run that fails says which of its steps it never began.
# Usage: scripts/test.sh [--quick]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Most window tests wait on the windows rather than compute: more of them than cores at once
# (GREYCAM_TEST_JOBS, when set, is the number of tests at once in each Linux suite).
test_jobs=${GREYCAM_TEST_JOBS:-$((jobs * 2))}
source "$root/scripts/progress.sh"
started=$SECONDS
results=$root/build/test-results
quick=false
case ${1:-} in
  --quick) quick=true ;;
  "") ;;
  *) echo "Usage: $0 [--quick]" >&2; exit 64 ;;
esac

# -noreset: an X server that resets when its last client leaves drops a client that connects
# meanwhile, and the tests' own window polls are often that last client.
# Runs a command on an X server of its own; the server picks a free display number itself
# (-displayfd), so that servers started at once never take the same one.
on_display() {
  local number_file server status=0
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$number_file" 2>/dev/null &
  server=$!
  until [ -s "$number_file" ]; do
    kill -0 "$server" 2>/dev/null || { echo "Xvfb ended before it named its display" >&2; return 1; }
    sleep 0.1
  done
  DISPLAY=:$(cat "$number_file") "$@" || status=$?
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -f "$number_file"
  return "$status"
}

totals=$(mktemp /tmp/greycam-totals-XXXXXX)
# The run's end: its counts, and the steps a failure left out; nothing is left running.
finish() {
  local status=$?
  if [ -n "${packages:-}" ] && kill -0 "$packages" 2>/dev/null; then
    echo "Waiting for the desktops' packages: an install stopped halfway breaks dpkg" >&2
    wait "$packages" || true
  fi
  if [ -n "${wine_prefix:-}" ]; then
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$wine_prefix"
  fi
  rm -rf "${logs:-}"
  rm -f "${packages_log:-}"
  [ "$status" -eq 0 ] || steps_left
  [ ! -s "$totals" ] || run_totals "$totals" >&2
  rm -f "$totals"
}
trap finish EXIT
# A suite's counts, whatever its status.
summarised() {
  local what=$1 junit=$2 status=0
  shift 2
  "$@" --output-junit "$junit" || status=$?
  suite_summary "$what" "$junit" "$totals"
  return "$status"
}
mkdir -p "$results"

if $quick; then
  steps_plan "the plain build" "the fuzz build" "the quick tier's suite" "the fuzz targets' corpora"
  step "the plain build"
  # The packages its tests use, not the other desktops'.
  GREYCAM_INSTALL=--quick-tests "$root/scripts/build.sh" "$root/build"
  quick_suite() {
    tiers_labelled "$root/build" &&
      summarised "Linux suite, quick tier" "$results/linux-quick.xml" \
        tests_alive "Linux suite" --test-dir "$root/build" -j"$test_jobs" --output-on-failure \
        -L '^quick$'
  }
  step "the fuzz build"
  "$root/scripts/build-fuzz.sh" "$root/build-fuzz"
  fuzz_corpora() {
    tiers_labelled "$root/build-fuzz" &&
      summarised "Fuzz targets' corpora" "$results/fuzz-quick.xml" tests_alive "Fuzz corpora" \
        --test-dir "$root/build-fuzz" -j"$jobs" --output-on-failure -L '^quick$'
  }
  step "the quick tier's suite"
  stage "Suite of the Linux build, the quick tier (each behaviour once)" on_display quick_suite
  step "the fuzz targets' corpora"
  stage "The fuzz targets' corpora, replayed" fuzz_corpora
  echo "The quick tier passed in $(elapsed "$started")." >&2
  exit
fi

steps_plan "the Windows build" "the plain build" "the sanitizer build" "the fuzz build" \
  "the desktops' packages" "a Wine prefix" "the Linux suite" "the Windows build's unit tests" \
  "the sanitizer suite" "the fuzz suite"

# What the three builds need first, in one apt run; each script's own install then finds it
# there. The desktops only the suites start (most of the packages) are installed beside the two
# Linux builds, which do not use them: much of an install is dpkg waiting on the disk, and a
# build takes that time. Started after the Windows build, whose dependencies come from apt's
# source packages: while it runs, no command here asks apt for anything.
"$root/scripts/install-deps.sh" --quick-tests --windows
# Each script says what it builds, stage by stage.
step "the Windows build"
"$root/scripts/build-windows.sh" "$root/build-windows"
exe=$root/build-windows/greycam-win64/greycam.exe
packages_log=$(mktemp /tmp/greycam-packages-XXXXXX)
source "$root/scripts/beside.sh"
echo "==> The desktops' packages, beside the builds (their lines when the builds end)" >&2
beside_start "$packages_log" "$root/scripts/install-deps.sh" --tests
packages=$beside_pid
# (An install is never cut short, whatever ends this script: finish waits for it.)
step "the plain build"
GREYCAM_INSTALL=--quick-tests "$root/scripts/build.sh" "$root/build" -DGREYCAM_WINDOWS_EXE="$exe"
# The sanitizer build at -O1, as the sanitizers' own advice has it: it compiled in half the
# processor time of -O3 (341 s against 686 s), and its suite took the same (1,590 s, 1,620 s).
step "the sanitizer build"
GREYCAM_INSTALL=--quick-tests "$root/scripts/build.sh" "$root/build-sanitize" \
  -DGREYCAM_SANITIZE=ON -DGREYCAM_BENCH=OFF -DCMAKE_CXX_FLAGS_RELEASE=-O1
step "the fuzz build"
GREYCAM_INSTALL=--quick-tests "$root/scripts/build-fuzz.sh" "$root/build-fuzz"
step "the desktops' packages"
beside_join "The desktops' packages" "$packages_log" "$root/scripts/install-deps.sh" --tests
rm -f "$packages_log"

# Sanitizer settings: report and fail on the first error; leaks owned by the OpenCL runtime,
# its compiler and the window system are listed in the suppressions file. Allocation stacks are
# unwound the sanitizer's default, fast way (by frame pointers): the owning library's frame is
# the first above the allocator, and a greycam start under Qt took a third of the processor
# time of the slow, exact way (18 window tests: 64 processor-seconds, against 143). The one
# leak it could not name was that of the camera probe's USB port driver (libgphoto2_port's,
# unloaded before the leak check): the probe runs without port drivers here (IOLIBS names an
# empty folder), as no test has a camera it could reach.
sanitizer_options() {
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=99"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  mkdir -p "$logs/no-port-drivers"
  export IOLIBS=$logs/no-port-drivers
}

# One Wine prefix for this run, made once (Wine's first start in a new prefix takes seconds).
# Each end-to-end test process under Wine runs in a linked copy of it with a server of its own
# (GREYCAM_WINE_PREFIX); the Windows build's unit tests run in it directly.
wine_prefix=$(mktemp -d /tmp/greycam-wine-XXXXXX)
export WINEPREFIX=$wine_prefix GREYCAM_WINE_PREFIX=$wine_prefix
wineserver=/usr/lib/wine/wineserver64
export GREYCAM_WINESERVER=$wineserver
logs=$(mktemp -d /tmp/greycam-suites-XXXXXX)

# Wine's desktop process, started with the prefix, draws on the display it starts on: the
# prefix and the Windows unit tests get a display of their own.
# What Wine said is shown when it fails (scripts/wine-run.sh adds its own messages then).
make_prefix() {
  local said
  said=$(WINEDLLOVERRIDES='mscoree,mshtml=' on_display "$root/scripts/wine-run.sh" wineboot -i \
    2>&1 >/dev/null) || { echo "$said" >&2; return 1; }
  "$wineserver" -w
}
step "a Wine prefix"
stage "A Wine prefix for this run" make_prefix

# The Linux suite and the Windows unit tests at once, the tests' lines of each into a log of its
# own shown when it ends (its stage's lines, and every minute how far it is, as they come; its
# counts, skips and failures when it ends): their
# tests wait on windows and Wine more than they compute. The sanitizer suite comes
# after, one test per core: a sanitized greycam takes many times the processor time to open its
# windows, and with more of them than cores they missed their deadlines.
suite() {
  local name=$1 junit=$2 status=0
  shift 2
  stage "$name" "$@" --output-junit "$junit" >"$logs/$name.log" || status=$?
  [ "$status" -eq 0 ] || cat "$logs/$name.log" >&2
  suite_summary "$name" "$junit" "$totals"
  return "$status"
}
# The tests without windows of their own share one display per suite.
linux_suite() {
  tiers_labelled "$root/build" &&
    on_display tests_alive "Linux suite" --test-dir "$root/build" -j"$test_jobs" \
      --output-on-failure "$@"
}
# Its server kept up on that display throughout: when the tests left Wine idle for its few
# seconds, a test starting just as the server shut down could find Wine's desktop process gone,
# and every window after it failed to open ("Frame window can not be created"). Wine's own
# processes, which live as long as the server, are started first with no output of the tests'
# to hold: CTest waits for the end of a test's output (their standard error is wine-run.sh's
# own pipe, which ends with it; what Wine said shows if that start fails).
windows_unit_suite() {
  on_display bash -c '"$1" -p && "$2" cmd /c exit >/dev/null </dev/null && shift 2 && exec "$@"' \
    - "$wineserver" "$root/scripts/wine-run.sh" \
    ctest --test-dir "$root/build-windows/build" -j"$jobs" --output-on-failure "$@"
}
sanitizer_suite() {
  sanitizer_options
  tiers_labelled "$root/build-sanitize" &&
    on_display tests_alive "Sanitizer suite" --test-dir "$root/build-sanitize" \
      -j"${GREYCAM_TEST_JOBS:-$jobs}" --output-on-failure "$@"
}
step "the Linux suite"
step "the Windows build's unit tests"
suite "Suite of the Linux build (win64.* run greycam.exe under Wine)" "$results/linux.xml" \
  linux_suite & linux=$!
suite "Unit tests of the Windows build, under Wine" "$results/windows-unit.xml" \
  windows_unit_suite & windows=$!
failed=0
for pid in $linux $windows; do wait "$pid" || failed=1; done
# The fuzz targets' corpora, and each target for a minute (tests/fuzz/).
fuzz_suite() {
  tiers_labelled "$root/build-fuzz" &&
    tests_alive "Fuzz suite" --test-dir "$root/build-fuzz" -j"$jobs" --output-on-failure "$@"
}
step "the sanitizer suite"
suite "Suite of the sanitizer build" "$results/sanitizer.xml" sanitizer_suite || failed=1
step "the fuzz suite"
suite "Fuzz targets: their corpora, and a minute each" "$results/fuzz.xml" fuzz_suite || failed=1
[ "$failed" -eq 0 ] || { echo "A suite FAILED after $(elapsed "$started")." >&2; exit 1; }
echo "All builds and suites passed in $(elapsed "$started"); JUnit files in $results." >&2
