# Sourced by scripts/test.sh: an install run in the background beside other work, its lines
# kept in a log and shown when it is joined.
#   beside_start LOG command args...   starts it (its process number in $beside_pid); the log's
#                                      last line says how many seconds it took
#   beside_join WHAT LOG command args... waits for it: its stage lines then, or all its lines
#                                      where it failed; where it ended with status 2 (sudo could
#                                      not ask for the password in the background), the command
#                                      runs again here, in the foreground

beside_start() {
  local log=$1
  shift
  (
    started=$SECONDS status=0
    "$@" </dev/null || status=$?
    echo "took $((SECONDS - started))"
    exit "$status"
  ) >"$log" 2>&1 &
  beside_pid=$!
}

beside_join() {
  local what=$1 log=$2 status=0 took
  shift 2
  wait "$beside_pid" || status=$?
  took=$(sed -n 's/^took //p' "$log")
  took=${took:-0}
  if [ "$status" -eq 0 ]; then
    grep -E '^(==>|<==|Missing packages)' "$log" | sed 's/^/    /' >&2 || true
    echo "<== $what, beside the builds: done in $(elapsed $((SECONDS - took)))" >&2
  elif [ "$status" -eq 2 ]; then
    echo "<== $what: sudo could not ask for the password beside the builds; installing them here" >&2
    "$@"
  else
    sed '/^took /d; s/^/    /' "$log" >&2
    echo "<== $what, beside the builds: FAILED after $(elapsed $((SECONDS - took))) (status $status)" >&2
    return "$status"
  fi
}
