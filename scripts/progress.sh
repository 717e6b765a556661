# Sourced by the set-up scripts: says what they are doing, stage by stage, as it happens, and
# how long each stage took. Plain lines on standard error, terminal or not (a CI log reads the
# same); a stage's own warnings and errors pass through as they come.
#   stage "what" command args...   runs the command as one stage
#   percent_of "what"              filters a build's output to a line per tenth done
#   elapsed START                  the time since $SECONDS was START, e.g. "2 min 05 s"
#   tests_alive "what" ctest-args  runs CTest, and says how far it is every minute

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

# CMake's Makefile builds start their lines with "[ 42%]": one line per tenth done, and every
# line that reports an error (a dependency's own warnings are many, and not ours to act on).
percent_of() {
  awk -v what="$1" '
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
  # The tests' lines, and a tick every second with the time: CTest's "Start N: name" lines
  # say when each test started, its "k/N Test #N: name" lines when it ended.
  {
    { ctest "$@"; echo $? >"$status_file"; } &
    local run=$!
    while kill -0 "$run" 2>/dev/null; do echo "@tick $SECONDS"; sleep 1; done &
    wait "$run"
  } | awk -v what="$what" -v every="$every" -v total="${total:-?}" -v now="$SECONDS" '
    function duration(s) { return s >= 60 ? sprintf("%d min %02d s", s / 60, s % 60) : s " s" }
    BEGIN { started = now; shown = now }
    /^@tick / {
      now = $2
      if (now - shown < every) next
      shown = now
      longest = ""
      running = 0
      for (name in since) {
        running++
        if (longest == "" || since[name] < since[longest]) longest = name
      }
      line = "    " what ": " done + 0 " of " total " tests done after " duration(now - started)
      if (running > 0)
        line = line ", " running " running, the longest " longest " for " duration(now - since[longest])
      print line > "/dev/stderr"
      fflush("/dev/stderr")
      next
    }
    { print; fflush() }
    /^ *Start +[0-9]+: / { name = $0; sub(/^ *Start +[0-9]+: /, "", name); since[name] = now }
    /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
      done++
      name = $0
      sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", name)
      sub(/ .*/, "", name)
      delete since[name]
    }'
  status=$(cat "$status_file")
  rm -f "$status_file"
  return "${status:-1}"
}
