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
