#!/usr/bin/env bash
# Mutation run, by hand and not in CI (it is slow: a build and a suite run per mutant).
# universalmutator (from PyPI, in a virtual environment of its own) makes one-line mutants of
# src/; each is built in a private copy of the project and put to the plain test suite.
# Survivors are listed, and those in tools/mutation/mutation-harmless.txt are marked with their
# reason; the status is 1 when a survivor is not listed there.
# Usage: scripts/mutation-test.sh [--sample N] [--seed S] [--workers K] [--work DIR] [src/FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
if ! python3 -c 'import venv, ensurepip' 2>/dev/null; then
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y -qq python3-venv >/dev/null
fi
venv=${XDG_CACHE_HOME:-$HOME/.cache}/greycam/mutation-venv
if [ ! -x "$venv/bin/mutate" ]; then
  echo "Installing universalmutator into $venv"
  python3 -m venv "$venv"
  "$venv/bin/pip" install -q 'universalmutator==1.14.1'
fi
exec python3 "$root/tools/mutation/mutation_run.py" --mutate "$venv/bin/mutate" "$@"
