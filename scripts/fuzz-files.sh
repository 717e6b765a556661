#!/usr/bin/env bash
# Runs the built greycam on many mutated copies of the two files it opens, its kernel file and
# "preview.png" (tests/fuzz-files/FileFuzzTest.cpp, the test suite's few dozen a kind made many), in
# parallel, each process of the fuzz tests on an X server of its own. Every run must end as the
# README's table "What it prints and what to do" says; the figures at the end say how each run
# ended, kind by kind. A run that did not is named with its seed, and its file kept in the
# output folder. Status 0 when every run ended as the table says, 1 when not.
# Usage: scripts/fuzz-files.sh [--runs N] [--jobs J] [--first SEED] [--kinds preview,kernel]
#                              [--build DIR] [--out DIR]
#   (defaults: 10000 runs a kind from seed 0, 8 processes at once, build/, a fresh folder
#   under /tmp for the tallies and kept files)
# One seed again: scripts/fuzz-files.sh --runs 1 --first SEED --kinds kernel
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/progress.sh"
runs=10000 jobs=8 first=0 kinds=preview,kernel build=$root/build out=
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2 ;;
    --jobs) jobs=$2 ;;
    --first) first=$2 ;;
    --kinds) kinds=$2 ;;
    --build) build=$2 ;;
    --out) out=$2 ;;
    *) sed -n 's/^# Usage: //p; s/^#  *\[/  [/p' "$0" >&2; exit 2 ;;
  esac
  shift 2
done
program=$build/tests/fuzz-files/greycam_fuzz_tests
[ -x "$program" ] || { echo "No $program: build first (scripts/build.sh)." >&2; exit 2; }
out=${out:-$(mktemp -d /tmp/greycam-fuzz.XXXXXX)}
mkdir -p "$out/kept" "$out/tallies" "$out/logs"
# A process per chunk of seeds: each starts its own X server, so a chunk is a few hundred runs.
chunk=$(( runs < 250 ? runs : 250 ))

fuzz_kind() {
  local kind=$1 Kind
  Kind=$(tr '[:lower:]' '[:upper:]' <<<"${kind:0:1}")${kind:1}
  local start
  for ((start = first; start < first + runs; start += chunk)); do
    echo "$start $(( start + chunk <= first + runs ? chunk : first + runs - start ))"
  done | xargs -P "$jobs" -L 1 bash -c '
    GREYCAM_FUZZ_FIRST_SEED=$0 GREYCAM_FUZZ_RUNS=$1 \
      GREYCAM_FUZZ_TALLY='"$out"'/tallies/'"$kind"'-$0 GREYCAM_FUZZ_KEEP='"$out"'/kept \
      '"$program"' --gtest_filter="Files/FuzzedFile.*/'"$Kind"'0" \
      >'"$out"'/logs/'"$kind"'-$0.txt 2>&1 || true'
}

# A sanitized build reports as the suite's sanitizer run has it: the first error ends the run.
if grep -q '^GREYCAM_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=99"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  mkdir -p "$out/no-port-drivers"
  export IOLIBS=$out/no-port-drivers
fi

status=0
for kind in ${kinds//,/ }; do
  started=$SECONDS
  stage "$runs $kind runs from seed $first, $jobs at once" fuzz_kind "$kind"
  done_runs=$(cat "$out/tallies/$kind"-*[0-9] 2>/dev/null | wc -l)
  echo "$kind: $done_runs runs in $(elapsed "$started"), seeds $first to $((first + runs - 1)):"
  cat "$out/tallies/$kind"-*[0-9] 2>/dev/null | cut -d' ' -f3- | sort | uniq -c | sort -rn
  echo "$kind: the libraries' own lines among them (libpng's, the compiler's count), the most frequent:"
  cat "$out/tallies/$kind"-*.lines 2>/dev/null | sort | uniq -c | sort -rn >"$out/$kind-lines.txt"
  head -n 12 "$out/$kind-lines.txt"
  echo "  ($(wc -l <"$out/$kind-lines.txt") distinct lines in all: $out/$kind-lines.txt)"
  faults=$(cat "$out/tallies/$kind"-*[0-9] 2>/dev/null | grep -v ' [0-9]: ' | grep -c . || true)
  if [ "$done_runs" -ne "$runs" ] || [ "$faults" -ne 0 ] ||
    grep -l "converted wrong" "$out/tallies/$kind"-*[0-9] >/dev/null 2>&1; then
    echo "$kind: FAILED: $faults runs not as the README says, $done_runs of $runs runs tallied" \
      "(their seeds above in $out/tallies, files in $out/kept, messages in $out/logs)"
    status=1
  fi
done
echo "Tallies, kept files and logs: $out"
exit "$status"
