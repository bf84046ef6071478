#!/usr/bin/env bash
# One misbehaving player or client (qarn-hostile) against online-toy players and a lobby service of
# their own on loopback: the other side and the service must hold. Prints one line of figures
# (peak memory in KB and CPU time in ms of the other side and of the service) and exits 1 when a
# check fails, 77 (skipped) when a check cannot be made on this host. The time of a loop's pass that
# a check bounds is the program's own (see measured_pass), not the wall clock's, which a busy machine
# stretches.
# Usage: hostile.sh BIN_DIR SCENARIO
#   trickle        the peer plays one frame every 10 s: the match ends with the disconnect text
#                  within 15 s
#   offer-storm    the host repeats its Offer without end: one Accept a pass at most
#   channel-flood  the peer floods one-byte packets on a channel the game never reads, before and
#                  during the match: the match plays its frames at speed within 64 MB
#   big-packets    a client floods the host's lobby with packets up to 1 MiB, then 256 KiB-8 MiB:
#                  the host is never cut (the sender is), and then plays a match with an honest player
#   reconnect      the service restarts under a waiting host: its next lobby goes to the new one
#   idle           556 connections held idle or one byte a second: an honest match plays
#   list-flood     a lobby full of data and list requests without end, with connections holding
#                  16 MiB messages: an honest match plays, the service stays under 256 MB
#   floods [PAIRS] PAIRS (4) flooders at once, each hosting a room with an honest joiner and, once
#                  their match runs, flooding it with 16 KiB packets 64 a pass: every flooder is cut,
#                  no honest joiner is, and each joiner's match ends only with its flooder's cut
#                  (each run, not on average)
#   turned-away    a third connection from an address the service holds two for: the client is told
#                  why, says so, and shows the game's text for a refused request; one line in the log
#   big-offer      the host offers its state in an Offer larger than a packet may be: the joiner
#                  refuses it as any bad Offer, and both sides see the room end
#   news           a lobby of 250 members with 64 values of 8 KiB, 249 of them (16 connections from
#                  each of 16 addresses) never reading, its owner changing a value a second, beside
#                  an honest match in another lobby: the pair plays out and is never cut
#   list-hold      8 lobbies with 64 values of 8 KiB and 240 connections that ask for the room list
#                  once and never read, beside an honest match: the pair plays out
#   search         the joiner's search finds 8 rooms of the game full of data besides the host's:
#                  the joiner takes the answer in over several passes (no pass of its meeting holds
#                  half the meeting's own time), and plays
#   news-waits     with no pool, members of a lobby full of data that read all they are sent:
#                  though their news never goes, the service does not take them for non-readers
#   fill           62 clients that never read, each owning a lobby full of data, with tens of
#                  thousands of small answers queued, 16 holding half of a 1 MiB message: the
#                  service's peak memory stays within what --help states for its limits
#   invite         an account neither player knows invites both six seconds into their match: the
#                  match plays out, and each side says it dropped the invitation
#   silent-service a service that welcomes the host, drops it and then answers nothing: the host's
#                  loop is never held 50 ms or more of its own time while it asks again and again
#   full-lobbies   with a 4 KiB reserve and no pool, 200 clients that read own a lobby full of data
#                  whose news can never fit: an honest match plays beside them, and the service spends
#                  less than half a core meanwhile (its own CPU time)
#   open-files     a service with an open-file limit of 1024 asked for 4,096 clients says what it
#                  holds; 1,100 connections at once are each served or told that every slot is taken;
#                  with its limit lowered under what it holds, 50 more are told so too; it never spins
#   fragment       with a 4 KiB reserve, no pool and 1 MiB of incomplete messages, 256 clients each
#                  make a lobby, set 64 values of 4,000 B in turn across the lobbies, raise them all
#                  to 8 KiB (the even lobbies first) and hold half of a message: the service's peak
#                  memory stays within what --help states for its limits
# Each ends with the honest clients cut, the attackers cut and the service's peak memory.
set -u
bin=$1
scenario=$2
pairs=${3:-4}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
failed=0
check() {  # check DESCRIPTION CONDITION...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failed=1
  fi
}

# measured_pass DESCRIPTION LONGEST BOUND: a program's loop never held BOUND ms, LONGEST being its
# longest pass on the clock of its own time (online-toy's longest_pass_ms), which a busy machine
# does not stretch. A kernel that keeps no account of that time leaves it "unmeasured": the check
# cannot be made there, and the scenario says so and is skipped, unless another check failed.
unmeasured=""
measured_pass() {
  if [ "$2" = unmeasured ]; then
    unmeasured="$1: not measured, this kernel keeps no per-thread account of the time spent waiting for a processor"
    return
  fi
  check "$1 (${2:-none})" test -n "$2" -a "${2:-$3}" -lt "$3"
}

# Peak resident memory (KB) and CPU time (ms) of a running process.
usage_of() {
  local hwm ticks
  hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$1/status" 2>/dev/null)
  ticks=$(awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null)
  echo "peak_kb=${hwm:-0} cpu_ms=$(( ${ticks:-0} * 1000 / $(getconf CLK_TCK) ))"
}
field() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" "$1" | head -1; }

. "$(dirname "$0")/lobby.sh"
stop_lobby() {
  lobby_usage=$(usage_of "$lobby")
  kill "$lobby" 2>/dev/null
  wait "$lobby" 2>/dev/null
}

ana() { QARN_ACCOUNT=76561190000000101 QARN_PERSONA=Ana "$@"; }
bia() { QARN_ACCOUNT=76561190000000202 QARN_PERSONA=Bia "$@"; }
# online-toy in the background, its output in $work/NAME.out and .err.
toy() {  # toy NAME ROLE ARGS...
  local name=$1 role=$2
  shift 2
  timeout 60 "$bin/online-toy" "$role" --fps 60 "$@" > "$work/$name.out" 2> "$work/$name.err" &
  pids+=($!)
  eval "${name}_pid=$!"
}
finished() {  # finished NAME: waits for it; its exit status
  local pid
  pid=$(eval echo "\$${1}_pid")
  wait "$pid"
}
played() { grep -q "^frames=$2 desyncs=0 " "$work/$1.out"; }
honest_match() {  # honest_match [FRAMES [HOST ARGS...]]: Ana hosts, Bia joins, both must play FRAMES (180)
  local frames=${1:-180}
  shift
  ana toy host --host --frames "$frames" "$@"
  bia toy join --join --frames "$frames"
  finished host
  finished join
  check "an honest match plays" played host "$frames"
  check "to its end" played join "$frames"
}
# The clients the service dropped: honest (Ana and Bia) and others.
count_cuts() {
  honest_cut=$(grep -c "^dropped client .*(account 7656119000000\(0101\|0202\))" "$work/lobby.out")
  others_cut=$(grep "^dropped client " "$work/lobby.out" | grep -vc "(account 7656119000000\(0101\|0202\))")
}
under() { [ "${1:-0}" -gt 0 ] && [ "$1" -lt "$2" ]; }
# beside_match FRAMES SECONDS COMMAND...: an attacker (COMMAND, its output in hostile.out) that
# sets up for SECONDS, then an honest match of FRAMES beside it; the cuts counted once both end.
beside_match() {
  local frames=$1 settle=$2
  shift 2
  "$@" > "$work/hostile.out" 2>&1 &
  pids+=($!)
  local attacker=$!
  sleep "$settle"
  honest_match "$frames"
  wait "$attacker"
  count_cuts
  figures="honest_cut=$honest_cut attackers_cut=$others_cut frames=$(field "$work/host.out" frames)/$(field "$work/join.out" frames) $(cat "$work/hostile.out")"
}

service_flags=(--first-message-ms 2000 --idle-ms 30000)
[ "$scenario" = turned-away ] && service_flags+=(--per-address 2)
# No pool: news larger than a reserve waits for ever.
[ "$scenario" = news-waits ] && service_flags=(--first-message-ms 2000 --idle-ms 3000 --pool 0)
# Limits a quarter of the default's, for a fill that takes seconds.
[ "$scenario" = fill ] && service_flags+=(--max-clients 64 --reserve 1048576 --pool 16777216 --max-incomplete 16777216)
# News that cannot fit: the smallest reserve and no pool.
[ "$scenario" = full-lobbies ] && service_flags+=(--reserve 4096 --pool 0)
# More clients than the open-file limit holds.
if [ "$scenario" = open-files ]; then
  service_flags+=(--max-clients 4096)
  lobby_wrapper="prlimit --nofile=1024:1024"
fi
# Clients wait their turn for minutes on a slow service.
[ "$scenario" = fragment ] && service_flags=(--first-message-ms 2000 --idle-ms 600000 --reserve 4096 --pool 0 --max-incomplete 1048576)
# The service's own CPU time in ms.
lobby_cpu_ms() { usage_of "$1" | sed -n 's/.*cpu_ms=\([0-9]*\).*/\1/p'; }
# span_begin, then span_end: sets service_cpu, the service's CPU time in between, and wall_ms.
span_begin() {
  cpu_before=$(lobby_cpu_ms "$lobby")
  start_ns=$(date +%s%N)
}
span_end() {
  service_cpu=$(($(lobby_cpu_ms "$lobby") - cpu_before))
  wall_ms=$((($(date +%s%N) - start_ns) / 1000000))
}
await_line() {  # await_line FILE PATTERN: up to a minute
  for _ in $(seq 1200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  return 1
}
start_lobby 0 "${service_flags[@]}"
pids+=("$lobby")
case $scenario in
  trickle)
    ana toy host --host --frames 600
    bia timeout 40 "$bin/qarn-hostile" trickle --seconds 30 > "$work/hostile.out" 2> "$work/hostile.err" &
    pids+=($!)
    finished host
    kill "${pids[-1]}" 2>/dev/null
    check "the host ends with the disconnect text" grep -q "\[Netplay\] O outro jogador desconectou." "$work/host.err"
    check "within 15 s" under "$(field "$work/host.out" match_ms)" 15000
    other=$(field "$work/host.out" peak_kb)
    figures="match_ms=$(field "$work/host.out" match_ms) peak_kb=$other cpu_ms=$(field "$work/host.out" cpu_ms)"
    ;;
  offer-storm)
    bia toy join --join --frames 600
    ana timeout 20 "$bin/qarn-hostile" offer-storm --seconds 3 > "$work/hostile.out" 2> "$work/hostile.err"
    finished join
    figures="$(sed 's/.*\(peak_kb=.*\)/\1/' "$work/join.out") $(cat "$work/hostile.out")"
    offers=$(field "$work/hostile.out" offers)
    accepts=$(field "$work/hostile.out" accepts)
    # About 180 passes in 3 s at 60 a second.
    check "one Accept a pass at most ($accepts for $offers Offers)" under "$accepts" 300
    check "the storm was one" test "${offers:-0}" -ge 3000
    ;;
  channel-flood)
    ana toy host --host --frames 180 --start-after-ms 2000
    bia timeout 40 "$bin/qarn-hostile" channel-flood --seconds 30 --per-pass 1000 > "$work/hostile.out" 2> "$work/hostile.err" &
    pids+=($!)
    finished host
    check "the host plays its frames" played host 180
    check "at speed" awk -v f="$(field "$work/host.out" fps)" 'BEGIN {exit !(f >= 30)}'
    check "within 64 MB" under "$(field "$work/host.out" peak_kb)" 65536
    wait "${pids[-1]}"
    figures="$(sed 's/.*\(fps=.*\)/\1/' "$work/host.out") $(grep -o "flood_packets=[0-9]*" "$work/hostile.out")"
    ;;
  big-packets)
    ana toy host --host --frames 180 --start-after-ms 4000
    # Packets the service takes, as fast as they go (cut when the host falls behind by more than the
    # service holds for it, which depends on the machine); then, from another account (the service
    # may still be reading the first one's backlog), packets larger than any a client may send,
    # always cut.
    timeout 30 "$bin/qarn-hostile" big-packets --seconds 1 --size 1048576 > "$work/fitting.out" 2> "$work/fitting.err"
    timeout 30 "$bin/qarn-hostile" big-packets --seconds 2 --account 67465492 > "$work/oversized.out" 2> "$work/oversized.err"
    bia toy join --join --frames 180
    finished host
    host_status=$?
    finished join
    check "the host plays a match after the flood" test "$host_status" -eq 0
    check "with an honest player" played join 180
    check "the host stays in its lobby" bash -c "! grep -q 'Sala encerrada' '$work/host.err'"
    for run in fitting oversized; do
      check "the $run flooder joins the host's lobby" grep -q "met=1" "$work/$run.out"
    done
    check "the sender of packets too large is cut" grep -q "met=1 .*cut=1" "$work/oversized.out"
    check "the host within 64 MB" under "$(field "$work/host.out" peak_kb)" 65536
    figures="host_$(sed 's/.*\(peak_kb=.*\)/\1/' "$work/host.out") $(cat "$work/fitting.out") $(cat "$work/oversized.out")"
    ;;
  reconnect)
    ana toy host --host --frames 180 --start-after-ms 500
    sleep 1
    port=$lobby_port
    stop_lobby
    start_lobby "$port"
    pids+=("$lobby")
    bia toy join --join --frames 180
    finished host
    host_status=$?
    check "the host's next lobby reaches the service again" test "$host_status" -eq 0
    finished join
    check "and a match plays in it" played join 180
    figures="$(sed 's/.*\(fps=.*\)/\1/' "$work/host.out")"
    ;;
  idle)
    timeout 20 "$bin/qarn-hostile" idle --seconds 8 --connections 300 --bind 127.0.0.2 > "$work/silent.out" 2>&1 &
    pids+=($!)
    sleep 1
    timeout 20 "$bin/qarn-hostile" idle --seconds 8 --connections 256 --bind 127.0.0.3 --byte-every-ms 1000 --size 100 \
      > "$work/trickling.out" 2>&1 &
    pids+=($!)
    sleep 1
    honest_match
    wait "${pids[@]:1:2}"
    # Past 16 an address, connections are closed as soon as they are taken; the others are dropped
    # for saying nothing (a byte a second of a message that never ends says nothing either).
    for held in silent trickling; do
      check "$held connections all closed" test "$(field "$work/$held.out" closed)" -eq "$(field "$work/$held.out" connected)"
    done
    figures="host_$(sed 's/.*\(peak_kb=.*\)/\1/' "$work/host.out") silent: $(cat "$work/silent.out") trickling: $(cat "$work/trickling.out")"
    ;;
  list-flood)
    timeout 20 "$bin/qarn-hostile" list-flood --seconds 4 > "$work/hostile.out" 2>&1 &
    pids+=($!)
    timeout 20 "$bin/qarn-hostile" partial --seconds 4 --connections 48 --addresses 3 --bind 127.0.0.4 \
      > "$work/partial.out" 2>&1 &
    pids+=($!)
    honest_match 180 --start-after-ms 1000
    wait "${pids[@]:1:2}"
    check "the flooder is cut" grep -q "cut=1" "$work/hostile.out"
    figures="$(cat "$work/hostile.out") $(cat "$work/partial.out")"
    ;;
  floods)
    flooders=()
    for i in $(seq "$pairs"); do
      QARN_ACCOUNT=$((76561190000000300 + i)) QARN_PERSONA=Flooder$i timeout 60 "$bin/qarn-hostile" match-flood \
        --seconds 30 --size 16384 --per-pass 64 > "$work/flooder$i.out" 2> "$work/flooder$i.err" &
      pids+=($!)
      flooders+=($!)
    done
    for i in $(seq "$pairs"); do
      QARN_ACCOUNT=$((76561190000000400 + i)) QARN_PERSONA=Joiner$i \
        toy "joiner$i" --join --frames 3600
    done
    wait "${flooders[@]}"
    for i in $(seq "$pairs"); do finished "joiner$i"; done
    flooders_cut=0
    honest_cut=0
    honest_lost=0
    for i in $(seq "$pairs"); do
      check "flooder $i floods a match" grep -q "^mode=match-flood frames=[1-9].* flood_mb=[1-9]" "$work/flooder$i.out"
      cut=0
      grep -q "(account $((76561190000000300 + i))) from .*: floods a client that reads less" "$work/lobby.out" && cut=1
      flooders_cut=$((flooders_cut + cut))
      if grep -q "(account $((76561190000000400 + i))) from" "$work/lobby.out" ||
        grep -q "Sala encerrada" "$work/joiner$i.err"; then
        honest_cut=$((honest_cut + 1))
      fi
      check "joiner $i plays with its flooder" grep -q "^frames=[1-9]" "$work/joiner$i.out"
      # The joiner's match ends only because the service cut its flooder, which leaves the room
      # then. Any other end is a match the flood took from an honest player, whatever the counts
      # say: the joiner cut or its lobby lost, a desync, giving up on a flooder still in the room,
      # or the flooder leaving uncut.
      ended=$(sed -n 's/.* ended="\(.*\)"$/\1/p' "$work/joiner$i.out")
      if ! [ "$cut" -eq 1 ] || ! [ "$ended" = "O outro jogador saiu da sala." ] ||
        ! grep -q "^frames=[1-9][0-9]* desyncs=0 " "$work/joiner$i.out"; then
        honest_lost=$((honest_lost + 1))
        echo "FAILED: honest joiner $i lost its match: it ended with \"${ended:-?}\", its flooder $([ "$cut" -eq 1 ] || echo "not ")cut by the service"
        failed=1
      fi
    done
    check "every flooder cut ($flooders_cut of $pairs)" test "$flooders_cut" -eq "$pairs"
    check "no honest joiner cut ($honest_cut of $pairs)" test "$honest_cut" -eq 0
    figures="pairs=$pairs flooders_cut=$flooders_cut honest_cut=$honest_cut honest_lost=$honest_lost; $(cat "$work"/flooder*.out | tr '\n' ' ')"
    ;;
  turned-away)
    # An honest pair holds the two connections while the third asks.
    ana toy host --host --frames 300
    bia toy join --join --frames 300
    for _ in $(seq 600); do grep -q "Amigo conectado" "$work/host.err" 2>/dev/null && break; sleep 0.05; done
    # The third connection from 127.0.0.1, asking again every 200 ms for 3 s.
    QARN_ACCOUNT=76561190000000303 QARN_PERSONA=Caio timeout 3 "$bin/online-toy" --host --fps 60 \
      > "$work/third.out" 2> "$work/third.err"
    finished host
    finished join
    check "the honest pair plays its match" played host 300
    check "to its end" played join 300
    check "the third client is told why" \
      grep -q "^\[Steam stand-in\] the lobby service turned this client away: its address holds 2 connections$" "$work/third.err"
    check "once" test "$(grep -c "turned this client away" "$work/third.err")" -eq 1
    check "its requests are refused" grep -q "\[Steam\] A Steam recusou o pedido." "$work/third.err"
    check "it does not ask to open Steam" bash -c "! grep -q 'Abra a Steam' '$work/third.err'"
    refusals=$(grep -c "^turning away clients from 127.0.0.1: its address holds 2 connections$" "$work/lobby.out")
    tries=$(grep -c "A Steam recusou o pedido" "$work/third.err")
    check "one line in the service's log for $tries refusals" test "$refusals" -eq 1 -a "$tries" -ge 2
    figures="refused_requests=$tries service_lines=$refusals"
    ;;
  big-offer)
    bia toy join --join --frames 180
    ana timeout 30 "$bin/qarn-hostile" big-offer --seconds 10 --size 65537 > "$work/hostile.out" 2> "$work/hostile.err"
    kill "$join_pid" 2>/dev/null
    finished join
    check "the joiner refuses the Offer" \
      grep -q "\[Netplay\] Versões do jogo, BIOS ou disco diferentes. Sala recusada." "$work/join.err"
    check "and leaves the room, which the host sees" grep -q "met=1 .*peer_left=1" "$work/hostile.out"
    figures="$(cat "$work/hostile.out")"
    ;;
  news)
    # The members join and the lobby fills before the match; a value changes every second of it.
    beside_match 600 4 timeout 40 "$bin/qarn-hostile" news-members --seconds 22 --connections 249 --addresses 16 \
      --bind 127.0.0.10
    check "the members met the service" grep -q "^mode=news-members met=1 connections=249 " "$work/hostile.out"
    check "no honest player cut ($honest_cut)" test "$honest_cut" -eq 0
    check "the room stays open" bash -c "! grep -q 'Sala encerrada' '$work/host.err' '$work/join.err'"
    ;;
  list-hold)
    beside_match 300 4 timeout 40 "$bin/qarn-hostile" list-hold --seconds 16 --connections 240 --addresses 16 \
      --bind 127.0.0.30
    check "the askers met the service" grep -q "^mode=list-hold met=1 connections=240 " "$work/hostile.out"
    check "no honest player cut ($honest_cut)" test "$honest_cut" -eq 0
    ;;
  search)
    # The host's room comes first, so that the joiner's search lists it first; then 8 rooms of the
    # game full of data make the joiner's search answer about 4 MiB.
    ana toy host --host --frames 180
    for _ in $(seq 1200); do grep -q "Sala criada" "$work/host.err" 2>/dev/null && break; sleep 0.05; done
    timeout 40 "$bin/qarn-hostile" game-lobbies --seconds 20 --lobbies 8 --bind 127.0.0.40 \
      > "$work/hostile.out" 2> "$work/hostile.err" &
    pids+=($!)
    for _ in $(seq 1200); do grep -q "^lobbies ready" "$work/hostile.err" 2>/dev/null && break; sleep 0.05; done
    bia toy join --join --frames 180
    finished host
    finished join
    kill "${pids[-1]}" 2>/dev/null
    check "the host plays" played host 180
    check "with the joiner that searched" played join 180
    # A pass takes in at most 1 MiB of the answer, so the meeting's work spreads over several
    # passes: its longest pass holds 13-16% of the meeting's own time here, the whole answer taken
    # in one pass 92-94%. A ratio of the program's own time holds on a slow machine as on a busy one.
    longest=$(field "$work/join.out" meeting_longest_us)
    total=$(field "$work/join.out" meeting_own_us)
    if [ "$longest" = unmeasured ]; then
      measured_pass "the joiner's search spread over its passes" unmeasured 0
    else
      check "no pass of the joiner's meeting held half its work (${longest:-none} of ${total:-none} us)" \
        test -n "$longest" -a -n "$total" -a "$((2 * ${longest:-1}))" -lt "${total:-1}"
    fi
    figures="joiner $(sed 's/.*\(longest_pass_ms=.*\)/\1/' "$work/join.out")"
    ;;
  news-waits)
    # Members of a lobby full of data that read all they are sent: their news waits for room that
    # never comes, for more than twice the time a client may leave what it is sent unread.
    timeout 40 "$bin/qarn-hostile" news-members --seconds 8 --connections 4 --reading 1 --bind 127.0.0.60 \
      > "$work/hostile.out" 2> "$work/hostile.err"
    check "the members met the service" grep -q "^mode=news-members met=1 connections=4 " "$work/hostile.out"
    check "no member is cut" grep -q " cut=0$" "$work/hostile.out"
    check "nor taken for one that does not read" bash -c "! grep -q 'reads nothing' '$work/lobby.out'"
    figures="$(cat "$work/hostile.out")"
    ;;
  fill)
    # 62 clients that never read, each owning a lobby full of data with "peer failed" answers queued
    # for it: 17,000 each (as many as fill every reserve and the pool when each costs 64 bytes
    # besides its own), then 60,000 each (past the pool: clients are cut). The first 16 hold half of
    # a 1 MiB message besides.
    stated=$("$bin/qarn-lobby" "${service_flags[@]}" --help | sed -n 's/.*at most \([0-9]*\) MiB.*/\1/p')
    for wave in 17000:1000 60000:2000; do
      timeout 40 "$bin/qarn-hostile" fill --seconds 4 --connections 62 --addresses 4 --bind 127.0.0.50 \
        --packets "${wave%:*}" --account "${wave#*:}" --partial 16 --size 1048576 >> "$work/hostile.out" 2>> "$work/hostile.err"
    done
    check "both waves met the service" test "$(grep -c "^mode=fill met=1 connections=62 " "$work/hostile.out")" -eq 2
    peak_kb=$(usage_of "$lobby" | sed -n 's/peak_kb=\([0-9]*\).*/\1/p')
    check "the service within the ${stated:-?} MiB it states (peak ${peak_kb:-?} KB)" under "$peak_kb" $((${stated:-0} * 1024))
    figures="stated_mib=${stated:-none} $(tr '\n' ' ' < "$work/hostile.out")"
    ;;
  invite)
    beside_match 600 0 timeout 40 "$bin/qarn-hostile" invite --seconds 16 --after-ms 7000 \
      --invitees 76561190000000101,76561190000000202
    check "the stranger invited both" grep -q "^mode=invite met=1 invited=2" "$work/hostile.out"
    for side in host join; do
      check "the $side dropped the invitation" \
        grep -q "^\[Steam stand-in\] invitation from account [0-9]* dropped: not a friend$" "$work/$side.err"
    done
    ;;
  silent-service)
    timeout 20 "$bin/qarn-hostile" silent-service --seconds 12 --welcome-ms 1000 > "$work/silent.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 1200); do grep -q "^listening on " "$work/silent.out" && break; sleep 0.05; done
    silent_port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$work/silent.out" | head -1)
    QARN_LOBBY=127.0.0.1:$silent_port QARN_ACCOUNT=76561190000000101 QARN_PERSONA=Ana timeout 30 "$bin/online-toy" --host --fps 60 --setup-seconds 9 \
      > "$work/host.out" 2> "$work/host.err"
    wait "${pids[-1]}"
    longest=$(sed -n 's/.*longest_pass_ms=\([^ ]*\).*/\1/p' "$work/host.err" | tail -1)
    wall=$(sed -n 's/.*longest_pass_wall_ms=\([^ ]*\).*/\1/p' "$work/host.err" | tail -1)
    connections=$(field "$work/silent.out" connections)
    check "the host gave up on its own" grep -q "online-toy: nobody to play with" "$work/host.err"
    check "after asking again and again ($connections connections)" test "${connections:-0}" -ge 3
    measured_pass "its loop never held 50 ms" "$longest" 50
    figures="longest_pass_ms=${longest:-none} longest_pass_wall_ms=${wall:-none} connections=${connections:-0}"
    ;;
  full-lobbies)
    timeout 90 "$bin/qarn-hostile" full-lobbies --seconds 60 --connections 200 --addresses 16 --bind 127.0.0.70 \
      > "$work/hostile.out" 2> "$work/hostile.err" &
    pids+=($!)
    attacker=$!
    check "the lobbies were made" await_line "$work/hostile.err" "^lobbies ready"
    span_begin
    honest_match 600
    span_end
    kill "$attacker" 2>/dev/null
    wait "$attacker" 2>/dev/null
    # 2-5% of a core here, a core whole when each pass builds the news again: half a core holds on
    # a machine several times slower.
    check "the service below half a core ($service_cpu ms of CPU in $wall_ms ms)" \
      test "$((service_cpu * 2))" -lt "$wall_ms"
    check "no lobby owner cut" bash -c "! grep -q '^dropped client' '$work/lobby.out'"
    figures="service_cpu_ms=$service_cpu wall_ms=$wall_ms frames=$(field "$work/host.out" frames)/$(field "$work/join.out" frames)"
    ;;
  open-files)
    check "the service says what it holds of --max-clients 4096 under the limit of 1024" \
      grep -q "^qarn-lobby: --max-clients 4096 needs more open files than the limit of 1024 allows: holding [0-9]* clients" \
      "$work/lobby.out"
    held=$(sed -n 's/.*: holding \([0-9]*\) clients.*/\1/p' "$work/lobby.out")
    # 1,100 connections at once, 16 an address.
    timeout 60 "$bin/qarn-hostile" connections --seconds 6 --connections 1100 --addresses 70 --bind 127.0.1.1 \
      > "$work/first.out" 2> "$work/first.err" &
    pids+=($!)
    first=$!
    check "the first connections were answered" await_line "$work/first.err" "^answered"
    span_begin
    # The OS refuses the service descriptors now: its soft limit falls just below the descriptors it
    # holds (but not below the connections it polls).
    prlimit --pid "$lobby" --nofile=$(( ${held:-0} + 1 )):1024
    timeout 60 "$bin/qarn-hostile" connections --seconds 1 --connections 50 --addresses 4 --bind 127.0.2.1 \
      > "$work/second.out" 2> "$work/second.err"
    sleep 2
    span_end
    wait "$first"
    check "the first 1,100 all answered: $(cat "$work/first.out")" \
      grep -q "welcomed=${held:-x} refused=$((1100 - ${held:-0})) closed_unanswered=0 unanswered=0 not_connected=0 \"every slot is taken\"=$((1100 - ${held:-0}))$" "$work/first.out"
    check "the 50 past the OS's limit all told that every slot is taken: $(cat "$work/second.out")" \
      grep -q "welcomed=0 refused=50 closed_unanswered=0 unanswered=0 not_connected=0 \"every slot is taken\"=50$" "$work/second.out"
    check "the service says the system gives it no more descriptors" \
      grep -q "^the system gives no more descriptors (Too many open files): connections are turned away$" "$work/lobby.out"
    check "the service does not spin ($service_cpu ms of CPU in $wall_ms ms)" test "$((service_cpu * 10))" -lt "$wall_ms"
    # A flag refused for its relation to another says which.
    "$bin/qarn-lobby" --max-clients 8 > "$work/eight.out" 2>&1
    eight=$?
    check "--max-clients 8 is refused, naming --per-address: $(head -1 "$work/eight.out")" \
      bash -c "[ $eight -eq 2 ] && grep -q -- '--max-clients 8 is below --per-address 16' '$work/eight.out'"
    figures="held=${held:-none} service_cpu_ms=$service_cpu wall_ms=$wall_ms first: $(cat "$work/first.out") second: $(cat "$work/second.out")"
    ;;
  fragment)
    stated=$("$bin/qarn-lobby" "${service_flags[@]}" --help | sed -n 's/.*at most \([0-9]*\) MiB.*/\1/p')
    timeout 110 "$bin/qarn-hostile" fragment --seconds 3 --connections 256 --addresses 16 --bind 127.0.0.80 \
      --size 200000 > "$work/hostile.out" 2> "$work/hostile.err"
    check "the fragmenting clients met the service" grep -q "^mode=fragment met=1 connections=256 refused=0 cut=0$" "$work/hostile.out"
    peak_kb=$(usage_of "$lobby" | sed -n 's/peak_kb=\([0-9]*\).*/\1/p')
    check "the service within the ${stated:-?} MiB it states (peak ${peak_kb:-?} KB)" under "$peak_kb" $((${stated:-0} * 1024))
    figures="stated_mib=${stated:-none} peak_kb=${peak_kb:-none} $(cat "$work/hostile.out")"
    ;;
  *)
    echo "unknown scenario $scenario"
    exit 2
    ;;
esac
stop_lobby
lobby_kb=$(echo "$lobby_usage" | sed -n 's/peak_kb=\([0-9]*\).*/\1/p')
check "the service within 256 MB" under "$lobby_kb" 262144
echo "$scenario: other side $figures; service $lobby_usage"
if [ "$failed" -ne 0 ]; then
  tail -n 15 "$work"/*.err "$work/lobby.out" 2>/dev/null
  exit 1
fi
if [ -n "$unmeasured" ]; then
  echo "SKIP: $unmeasured"
  exit 77
fi
