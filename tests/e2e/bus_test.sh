#!/usr/bin/env bash
# A line shared the way a site shares it: one owner of the port, the HTTP
# address refused to a second server.
#   bus_test.sh PATH/TO/fieldlink SOURCE_DIR
set -uo pipefail
tool=$1
root=$2
# shellcheck source=tests/e2e/cli_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_support.sh" bus

# waits up to 20 s for TEXT in FILE
await() { # TEXT FILE
  for _ in $(seq 400); do grep -qF -- "$1" "$2" 2>/dev/null && return 0; sleep 0.05; done
  cat "$2" >&2
  fail "'$1' did not appear in $2"
}

start_station a a.peer
start_station b b.peer

# --- one owner of the port: a second tool is refused before it sends a byte
"$tool" run "$root/examples/demo-device.json" --port "$work/a" --interval 50 >"$work/run.out" \
  2>"$work/run.err" &
owner=$!
pids+=("$owner")
await "cycle 2" "$work/run.out"
run_cases <<CASES
2|read --port @w/a --baud 19200 --ref 0 --trace|err|@w/a is in use (by pid $owner)
2|read --port @w/a --baud 19200 --ref 0 --trace|err|!>
2|run @dev --port @w/a --cycles 1|err|@w/a is in use (by pid $owner)
2|scan --port @w/a --baud 19200 --stations 1|err|in use (by pid $owner)
CASES
kill "$owner"
wait "$owner" 2>/dev/null
# the port is free again once its owner has gone
run_cases <<'CASES'
0|read --port @w/a --baud 19200 --ref 0|out|[0]: 1200
CASES

# --- serve: a second server on a taken address is refused with the reason
"$tool" serve "$root/examples/demo-device.json" --port "$work/a" --http 127.0.0.1:0 \
  >"$work/serve.out" 2>"$work/serve.err" &
pids+=($!)
await "Ctrl-C" "$work/serve.out"
address=$(sed -n 's|.*http://\([0-9.:]*\)/.*|\1|p' "$work/serve.out" | head -1)
[ -n "$address" ] || fail "no address in $(cat "$work/serve.out")"
run_cases <<CASES
2|serve @dev --port @w/b --http $address|err|cannot listen on $address: Address already in use
CASES

# --- a simulated bus: stations 5, 6 and 9 on one line, each with its own
# values (holding register 0 is 100 x the address), 9 silent
for s in 5 6 9; do
  jq ".station=$s | .holding_registers[0].u16=$((s * 100))" "$root/examples/demo-station.json" \
    >"$work/station$s.json"
done
jq '.link.baud=9600' "$work/station6.json" >"$work/station6-9600.json"
echo '{"station": 5, "fault": "loud"}' >"$work/bad-fault.json"
bus=$("$tool" sim "$work/station5.json" "$work/station6.json" "$work/station9.json" \
  --pty "$work/bus" --background --station-fault 9:silent 2>"$work/bus.err") ||
  { cat "$work/bus.err" >&2; fail "sim with three stations"; }
pids+=("$bus")
run_cases <<'CASES'
0|read --port @w/bus --baud 19200 --parity even --station 5 --ref 0|out|[0]: 500
0|read --port @w/bus --baud 19200 --parity even --station 6 --ref 0|out|[0]: 600
1|read --port @w/bus --baud 19200 --parity even --station 9 --ref 0 --timeout 200|err|no reply from station 9
1|read --port @w/bus --baud 19200 --parity even --station 7 --ref 0 --timeout 200|err|no reply from station 7
# several stations in one read, each named on its lines
1|read --port @w/bus --baud 19200 --parity even --station 5,6,9 --ref 0 --timeout 200|out|station 5 [0]: 500
1|read --port @w/bus --baud 19200 --parity even --station 5,6,9 --ref 0 --timeout 200|out|station 6 [0]: 600
1|read --port @w/bus --baud 19200 --parity even --station 5,6,9 --ref 0 --timeout 200|out|station 9 [0]: -
1|read --port @w/bus --baud 19200 --parity even --station 5,6,9 --ref 0 --timeout 200|err|station 9 cycle 1: 1 x 1004
0|read --port @w/bus --baud 19200 --parity even --station 5-6 --ref 0 --csv|out|6,20
0|read --port @w/bus --baud 19200 --parity even --station 5-6 --ref 0 --json|out|"station":6
2|read --port @w/bus --station 5,x --ref 0|err|5,x: give station addresses or ranges within 1..247
2|run @dev --port @w/bus --station 5,6|err|5,6: a station address is 1..247
# stations that cannot share a line are refused before it opens
2|sim @w/station5.json @w/station5.json --pty @w/x|err|@w/station5.json and @w/station5.json are both station 5
2|sim @w/station5.json @w/station6-9600.json --pty @w/x|err|disagree on the baud rate (19200 against 9600)
2|sim @w/station5.json --station-fault 7:silent --pty @w/x|err|no station 7 on this line
2|sim @w/station5.json --station-fault 5:slow --pty @w/x|err|"slow" is not silent
2|sim @w/bad-fault.json --pty @w/x|err|bad-fault.json: fault: "loud" is not
2|sim @w/station5.json @w/station6.json --station 3 --pty @w/x|err|--station names the address of a lone station
CASES

# --- several devices on one line: pump (5), meter (6) and drive (9, silent)
jq '.property.station=5' "$root/examples/demo-device.json" >"$work/pump.json"
jq '.property.station=6' "$root/examples/demo-device.json" >"$work/meter.json"
jq '.property.station=9 | .property.timeout=100' "$root/examples/demo-device.json" \
  >"$work/drive.json"
jq '.property.station=6 | .link.baud=9600' "$root/examples/demo-device.json" >"$work/meter-9600.json"
cp "$work/meter.json" "$work/meter-again.json"
run_cases <<'CASES'
# every row names its device; the silent one is set aside after 3 calls
1|run @w/pump.json @w/meter.json @w/drive.json --port @w/bus --cycles 2 --interval 0|out|  meter         5  setpoint           HR          0  WUB   600              fresh
1|run @w/pump.json @w/meter.json @w/drive.json --port @w/bus --cycles 2 --interval 0|out|  pump          5  setpoint           HR          0  WUB   500              fresh
1|run @w/pump.json @w/meter.json @w/drive.json --port @w/bus --cycles 2 --interval 0|out|  drive (station 9): offline, retrying every 10 cycles
1|run @w/pump.json @w/meter.json @w/drive.json --port @w/bus --cycles 2 --interval 0|err|drive: no reply from station 9 at 19200 8E1 (3 calls): offline, retrying every 10 cycles
1|run @w/pump.json @w/drive.json --port @w/bus --cycles 2 --interval 0 --retry-every 1|out|  drive (station 9): offline, retrying every 1 cycles (tried this cycle)
0|run @w/pump.json @w/meter.json --port @w/bus --cycles 1 --csv|out|,pump.setpoint,
0|run @w/pump.json @w/meter.json --port @w/bus --cycles 1 --csv|out|,meter.setpoint,
# devices that cannot share a line are refused before it opens
2|run @w/pump.json @w/meter-9600.json --port @w/bus --cycles 1|err|@w/pump.json and @w/meter-9600.json disagree on the baud rate (19200 against 9600)
2|run @w/meter.json @w/pump.json @w/meter-again.json --port @w/bus --cycles 1|err|@w/meter.json and @w/meter-again.json are both station 6
2|run @w/pump.json @w/meter.json --port @w/bus --station 3 --cycles 1|err|--station names the station of a lone device
CASES
# a dead station does not starve the others: over 100 cycles the silent one
# is asked at most 3 + ceil(100 / 10) times, the live ones read whole each cycle
"$tool" run "$work/pump.json" "$work/meter.json" "$work/drive.json" --port "$work/bus" \
  --cycles 100 --interval 0 --json >"$work/bus.json" 2>"$work/bus-run.err"
[ "$(wc -l <"$work/bus.json")" -eq 100 ] || fail "$(wc -l <"$work/bus.json") cycles, not 100"
asked=$(jq -s '[.[].devices[] | select(.device == "drive") | .calls] | add' "$work/bus.json")
[ "$asked" -ge 3 ] && [ "$asked" -le 13 ] || fail "the silent station was asked $asked times"
stale=$(jq -s '[.[].devices[] | select(.device != "drive") | .values[] | select(.fresh | not)]
  | length' "$work/bus.json")
[ "$stale" -eq 0 ] || fail "$stale values of the live stations not fresh in their cycle"
jq -e -s 'all(.[].devices[] | select(.device != "drive"); .state == "online")' "$work/bus.json" \
  >/dev/null || fail "a live station went offline"
jq -e -s 'all(.[].devices[].values[]; has("device"))' "$work/bus.json" >/dev/null ||
  fail "a value without its device"

# --- the line comes back: the station's line removed for 2 s after 3 s
"$tool" sim "$root/examples/demo-station.json" --pty "$work/usb" --unplug-after 3000 \
  --unplug-for 2000 >/dev/null 2>"$work/usb.log" &
pids+=($!)
await "Ctrl-C" "$work/usb.log"
# --interval 0: while the line is away the tool waits for it (a few tries in
# 2 s, where a spinning loop made thousands of cycles)
"$tool" run "$root/examples/demo-device.json" --port "$work/usb" --interval 0 --json \
  >"$work/lost.out" 2>"$work/lost.err" &
lost_run=$!
pids+=("$lost_run")
await "line lost: " "$work/lost.err"
await "line back after" "$work/lost.err"
# a fresh value in a cycle after the last one without the line
fresh_after_down() {
  awk '/"line":"down"/ { down = NR } down && NR > down && /"fresh":true/ { found = 1 }
       END { exit !found }' "$1"
}
for _ in $(seq 400); do
  cp "$work/lost.out" "$work/lost.seen"
  fresh_after_down "$work/lost.seen" && break
  sleep 0.05
done
kill "$lost_run"
fresh_after_down "$work/lost.seen" || fail "no fresh value after the line came back"
# lost once, every value stale while it was away
[ "$(grep -c 'line lost' "$work/lost.err")" -eq 1 ] || fail "$(cat "$work/lost.err")"
grep '"line":"down"' "$work/lost.seen" | head -1 >"$work/down.line"
expect_in '"fresh":false' "$work/down.line"
if grep -q '"fresh":true' "$work/down.line"; then fail "a fresh value while the line was away"; fi
down=$(grep -c '"line":"down"' "$work/lost.seen")
[ "$down" -ge 1 ] && [ "$down" -le 50 ] || fail "$down cycles while the line was away"

# --- serve: the page's values go stale while the line is away and fresh
# again after, with no restart
"$tool" sim "$root/examples/demo-station.json" --pty "$work/served" --unplug-after 2000 \
  --unplug-for 1500 >/dev/null 2>"$work/served.log" &
pids+=($!)
await "Ctrl-C" "$work/served.log"
"$tool" serve "$root/examples/demo-device.json" --port "$work/served" --interval 100 \
  --http 127.0.0.1:0 >"$work/served.out" 2>"$work/served.err" &
pids+=($!)
await "Ctrl-C" "$work/served.out"
page=$(sed -n 's|.*\(http://[0-9.:]*/\).*|\1|p' "$work/served.out" | head -1)
# waits up to 20 s for the page's stats to say the line is WHAT
await_line() { # WHAT
  for _ in $(seq 400); do
    curl -s --max-time 2 "${page}api/stats" | grep -q "\"line\":\"$1\"" && return 0
    sleep 0.05
  done
  fail "serve's line never $1: $(cat "$work/served.err")"
}
await_line down
curl -s --max-time 2 "${page}api/channels" >"$work/down.json"
jq -e 'all(.[]; .state != "fresh")' "$work/down.json" >/dev/null ||
  fail "a fresh value while the line was away: $(cat "$work/down.json")"
await_line up
for _ in $(seq 400); do
  curl -s --max-time 2 "${page}api/channels" | jq -e 'all(.[]; .state == "fresh")' \
    >/dev/null 2>&1 && break
  sleep 0.05
done
curl -s --max-time 2 "${page}api/channels" | jq -e 'all(.[]; .state == "fresh")' >/dev/null ||
  fail "serve's values not fresh after the line came back"
expect_in "line lost: " "$work/served.err"
expect_in "line back after" "$work/served.err"

# --- twenty losses leave the descriptors as they were
"$tool" sim "$root/examples/demo-station.json" --pty "$work/flaky" --unplug-after 300 \
  --unplug-for 200 >/dev/null 2>"$work/flaky.log" &
pids+=($!)
await "Ctrl-C" "$work/flaky.log"
"$tool" run "$root/examples/demo-device.json" --port "$work/flaky" --interval 20 \
  >"$work/flaky.out" 2>"$work/flaky.err" &
flaky_run=$!
pids+=("$flaky_run")
await "cycle 1:" "$work/flaky.out"
# the run's descriptors other than its line's; of the line's, one at most
other_fds() {
  local line
  line=$(ls -l "/proc/$1/fd" | grep -c ' -> /dev/pts/')
  [ "$line" -le 1 ] || fail "$line descriptors on terminals"
  ls -l "/proc/$1/fd" | tail -n +2 | grep -vc ' -> /dev/pts/'
}
fds_before=$(other_fds "$flaky_run")
for _ in $(seq 1200); do
  [ "$(grep -c 'line back after' "$work/flaky.err")" -ge 20 ] && break
  sleep 0.05
done
[ "$(grep -c 'line back after' "$work/flaky.err")" -ge 20 ] ||
  fail "the line came back $(grep -c 'line back after' "$work/flaky.err") times, not 20"
fds_after=$(other_fds "$flaky_run")
[ "$fds_after" -eq "$fds_before" ] || fail "$fds_before descriptors before, $fds_after after"
if ls -l "/proc/$flaky_run/fd" | grep -q deleted; then fail "a descriptor on a deleted node"; fi

echo "bus: all good"
