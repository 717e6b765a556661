# Sourced by the set-up scripts: says what they are doing, stage by stage, as it happens, and
# how long each stage took. Plain lines on standard error, terminal or not (a CI log reads the
# same); a stage's own warnings and errors pass through as they come.
#   stage "what" command args...   runs the command as one stage
#   percent_of "what"              filters a build's output to a line per tenth done
#   elapsed START                  the time since $SECONDS was START, e.g. "2 min 05 s"
#   tests_alive "what" ctest-args  runs CTest, and says how far it is every minute
#   tiers_labelled build-dir       fails, naming them, where tests carry no tier label
#   suite_summary, run_totals      a suite's counts and skips from its JUnit file; the run's
#   steps_plan, step, steps_left   which steps a run that ended early never began

steps_planned=()

elapsed() {
  local s=$((SECONDS - $1))
  if [ "$s" -ge 60 ]; then printf '%d min %02d s' $((s / 60)) $((s % 60)); else printf '%d s' "$s"; fi
}

stage() {
  local what=$1 start=$SECONDS status=0
  shift
  echo "==> $what" >&2
  "$@" || status=$?
  if [ "$status" -eq 0 ]; then
    echo "<== $what: done in $(elapsed "$start")" >&2
  else
    echo "<== $what: FAILED after $(elapsed "$start") (status $status)" >&2
  fi
  return "$status"
}

# mawk, Debian's awk, reads a pipe a block at a time: -W interactive has it take each line as it
# comes, so that a build's progress shows as it happens rather than in bursts.
line_by_line=()
! awk -W version 2>&1 | grep -q mawk || line_by_line=(-W interactive)

# CMake's Makefile builds start their lines with "[ 42%]": one line per tenth done, and every
# line that reports an error (a dependency's own warnings are many, and not ours to act on).
percent_of() {
  awk "${line_by_line[@]}" -v what="$1" '
    match($0, /^\[ *[0-9]+%\]/) {
      p = substr($0, RSTART + 1, RLENGTH - 3) + 0
      if (p >= next_mark) { printf "    %s: %d%%\n", what, p; fflush(); next_mark = p - p % 10 + 10 }
      next
    }
    /error:/ { print; fflush() }' >&2
}

# CTest with these arguments, its lines on standard output as they come; on standard error, every
# minute (GREYCAM_PROGRESS_EVERY seconds), how far it is: the tests done of how many, and the one
# running longest. A suite whose own lines go to a log, or whose slowest tests take minutes, is
# seen to move. CTest's own status is returned.
tests_alive() {
  local what=$1 every=${GREYCAM_PROGRESS_EVERY:-60} total status_file status
  shift
  total=$(ctest -N "$@" | sed -n 's/^Total Tests: *//p') || total=
  status_file=$(mktemp)
  # The tests' lines, and a tick every second to look at the time on: CTest's "Start N: name"
  # lines say when each test starts, its "K/N Test #N: name" lines when it ends.
  {
    { ctest "$@"; echo $? >"$status_file"; } &
    local run=$!
    while kill -0 "$run" 2>/dev/null; do echo "@tick"; sleep 1; done &
    wait "$run"
  } | {
    local line words started=$SECONDS shown=$SECONDS done=0 name longest
    local -A since=()
    while IFS= read -r line; do
      if [ "$line" = @tick ]; then
        [ $((SECONDS - shown)) -ge "$every" ] || continue
        shown=$SECONDS
        longest=
        for name in "${!since[@]}"; do
          [ -n "$longest" ] && [ "${since[$name]}" -ge "${since[$longest]}" ] || longest=$name
        done
        line="    $what: $done of ${total:-?} tests done after $(elapsed "$started")"
        [ -z "$longest" ] || line+=", ${#since[@]} running, the longest $longest for"
        [ -z "$longest" ] || line+=" $(elapsed "${since[$longest]}")"
        echo "$line" >&2
        continue
      fi
      echo "$line"
      read -r -a words <<<"$line"
      if [ "${words[0]:-}" = Start ] && [[ ${words[1]:-} =~ ^[0-9]+:$ ]]; then
        since[${words[2]}]=$SECONDS
      elif [[ ${words[0]:-} =~ ^[0-9]+/[0-9]+$ ]] && [ "${words[1]:-}" = Test ]; then
        done=$((done + 1))
        unset "since[${words[3]}]"
      fi
    done
  }
  status=$(cat "$status_file")
  rm -f "$status_file"
  return "${status:-1}"
}

# Every test carries its tier's label, "quick" or "full", where it is declared
# (tests/CMakeLists.txt): one with neither would be left out of the quick tier unseen.
tiers_labelled() {
  local unlabelled
  unlabelled=$(ctest --test-dir "$1" -N -LE '^(quick|full)$' | sed -n 's/^ *Test *#[0-9]*: /    /p')
  [ -n "$unlabelled" ] || return 0
  echo "Tests with no tier label (LABELS quick or full where they are declared):" >&2
  echo "$unlabelled" >&2
  return 1
}

# What a suite's JUnit file (ctest --output-junit) says, in a few lines on standard error: how
# many tests ran, passed, failed and were skipped, each skip with its reason (the message of
# GoogleTest's GTEST_SKIP) and each failure by name. With a third argument, the suite's three
# counts are added to that file, for the run's last line (run_totals).
#   suite_summary "what" junit-file [totals-file]
suite_summary() {
  local what=$1 junit=$2 totals=${3:-} counts
  if [ ! -s "$junit" ]; then
    echo "$what: no results (CTest wrote no $junit)" >&2
    [ -z "$totals" ] || echo "0 1 0" >>"$totals"
    return
  fi
  counts=$(awk -v what="$what" '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'"'"'", s)
      gsub(/&amp;/, "\\&", s)
      return s
    }
    function attribute(line, key,    at, rest) {
      at = index(line, " " key "=\"")
      if (!at) return ""
      rest = substr(line, at + length(key) + 3)
      return substr(rest, 1, index(rest, "\"") - 1)
    }
    /^[ \t]*<testcase / { name = unescape(attribute($0, "name")); status = attribute($0, "status")
                          skipped = 0; reason = ""; after_skip = 0; next }
    /^[ \t]*<skipped/ { skipped = 1; next }
    after_skip { if (reason == "") reason = unescape($0); after_skip = 0 }
    /: Skipped$/ { after_skip = 1 }
    /^[ \t]*<\/testcase>/ {
      if (status == "run") passed++
      else if (skipped || status == "disabled") {
        skips++
        lines[++shown] = "    skipped " name ": " (reason != "" ? reason : (status == "disabled" ? "disabled" : "no reason given"))
      } else { failed++; lines[++shown] = "    FAILED  " name }
    }
    END {
      printf "%s: %d tests, %d passed, %d failed, %d skipped\n", what, passed + failed + skips,
        passed, failed, skips > "/dev/stderr"
      for (i = 1; i <= shown; i++) print lines[i] > "/dev/stderr"
      printf "%d %d %d\n", passed, failed, skips
    }' "$junit")
  [ -z "$totals" ] || echo "$counts" >>"$totals"
}

# The counts of every suite_summary into the totals file, as one line: "N passed, M failed, K
# skipped".
run_totals() {
  awk '{ p += $1; f += $2; s += $3 } END { printf "%d passed, %d failed, %d skipped\n", p, f, s }' \
    "$1"
}

# The steps a script means to take, in order: steps_plan "a" "b" ...; step "a" as each begins;
# steps_left, where the script ends early, says which never began.
steps_plan() { steps_planned=("$@"); }
step() {
  local kept=() s
  for s in "${steps_planned[@]}"; do [ "$s" = "$1" ] || kept+=("$s"); done
  steps_planned=("${kept[@]}")
}
steps_left() {
  [ "${#steps_planned[@]}" -gt 0 ] || return 0
  local IFS=';'
  echo "Not run after the failure: ${steps_planned[*]}" | sed 's/;/; /g' >&2
}
