#!/usr/bin/env bash
# Two online-toy programs against a lobby service of their own on loopback: they find each other,
# play FRAMES frames and must agree. With DROP, the host's stand-in client loses that share of the
# unreliable packets it sends and receives: the link loses it both ways.
# Usage: two_programs.sh BIN_DIR FRAMES SEED [DROP]
set -u
bin=$1
frames=$2
seed=$3
drop=${4:-0}
work=$(mktemp -d)
trap 'kill "$lobby" 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/lobby.sh"
start_lobby 0

QARN_DROP_UNRELIABLE=$drop QARN_ACCOUNT=76561190000000101 QARN_PERSONA=Ana QARN_FRIENDS=76561190000000202 \
  timeout 150 "$bin/online-toy" --host --frames "$frames" --seed "$seed" > "$work/host.out" 2> "$work/host.err" &
host=$!
QARN_ACCOUNT=76561190000000202 QARN_PERSONA=Bia QARN_FRIENDS=76561190000000101 \
  timeout 150 "$bin/online-toy" --join --frames "$frames" --seed "$seed" > "$work/join.out" 2> "$work/join.err"
join_status=$?
wait "$host"
host_status=$?

echo "host: $(cat "$work/host.out") (exit $host_status)"
echo "join: $(cat "$work/join.out") (exit $join_status)"
if [ "$host_status" -ne 0 ] || [ "$join_status" -ne 0 ]; then
  tail -n 20 "$work/host.err" "$work/join.err"
  exit 1
fi
grep -q "^frames=$frames desyncs=0 " "$work/host.out" && grep -q "^frames=$frames desyncs=0 " "$work/join.out"
