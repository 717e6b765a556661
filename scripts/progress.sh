# Sourced by the set-up scripts: says what they are doing, stage by stage, as it happens, and
# how long each stage took. Plain lines on standard error, terminal or not (a CI log reads the
# same); a stage's own warnings and errors pass through as they come.
#   stage "what" command args...   runs the command as one stage
#   percent_of "what"              filters a build's output to a line per tenth done
#   elapsed START                  the time since $SECONDS was START, e.g. "2 min 05 s"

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
