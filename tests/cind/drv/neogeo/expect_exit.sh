#!/bin/sh
# expect_exit.sh CODE TEXT COMMAND...: passes when COMMAND exits with CODE and prints TEXT.
code=$1
text=$2
shift 2
out=$("$@" 2>&1)
rc=$?
if [ "$rc" != "$code" ]; then
  echo "exit $rc, expected $code: $out"
  exit 1
fi
case "$out" in
  *"$text"*) exit 0 ;;
esac
echo "no \"$text\" in: $out"
exit 1
