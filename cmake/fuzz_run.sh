#!/bin/sh
# Runs a fuzz target with a temporary directory of its own, which must be empty when the run ends:
# a target removes what it makes.
# usage: fuzz_run.sh TMPDIR FUZZER ARGS...
tmp="$1"
shift
rm -rf "$tmp" && mkdir -p "$tmp" || exit 1
TMPDIR="$tmp" "$@" || exit $?
left=$(ls -A "$tmp")
if [ -n "$left" ]; then
  echo "left in the temporary directory $tmp: $left"
  exit 1
fi
