# Sourced by the online scripts: starts a lobby service of the script's own on loopback and points
# the stand-in client at it. Needs $bin and $work.
# start_lobby PORT [FLAGS...]: sets $lobby (its pid) and $lobby_port; port 0 takes a free one. A
# command in $lobby_wrapper (one that ends by running its arguments in its own process, such as
# prlimit) runs the service.
start_lobby() {
  local port=$1
  shift
  ${lobby_wrapper:-} "$bin/qarn-lobby" --port "$port" "$@" > "$work/lobby.out" 2>&1 &
  lobby=$!
  for _ in $(seq 1200); do  # up to a minute on a loaded machine; done as soon as it listens
    grep -q "^listening on " "$work/lobby.out" && break
    sleep 0.05
  done
  lobby_port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$work/lobby.out" | head -1)
  [ -n "$lobby_port" ] || { echo "lobby service did not start"; exit 1; }
  export QARN_LOBBY=127.0.0.1:$lobby_port
}
