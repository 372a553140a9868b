#!/usr/bin/env bash
# fieldlink probe against simulated stations whose holes, largest requests,
# write functions, reply delay and rest after a reply are known: the probe
# must find each; its clone, run by the simulator, must give the same
# report; its device file must run; nothing is written without --write-test.
#   cli_probe_test.sh PATH/TO/fieldlink SOURCE_DIR
set -euo pipefail
tool=$1
root=$2
# shellcheck source=tests/e2e/cli_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_support.sh" probe

# A socat pair LINE <-> PEER in $work and the simulator on PEER answering
# from a station file; each waited for up to 20 s.
start_sim() { # LINE PEER STATION_FILE [sim options]
  socat "pty,raw,echo=0,link=$work/$1" "pty,raw,echo=0,link=$work/$2" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 400); do [ -e "$work/$1" ] && [ -e "$work/$2" ] && break; sleep 0.05; done
  : >"$work/$2.log"
  "$tool" sim "$3" --port "$work/$2" "${@:4}" 2>"$work/$2.log" &
  pids+=($!)
  for _ in $(seq 400); do grep -q 'Ctrl-C' "$work/$2.log" && break; sleep 0.05; done
  grep -q 'Ctrl-C' "$work/$2.log" || fail "the station on $2 did not start"
}
# The number after TEXT on the line that has it: number_after 'min ' FILE
number_after() {
  grep -oE -- "$1[0-9.]+" "$2" | head -1 | sed "s/^$1//"
}
at_least() { # VALUE LOWEST WHAT
  awk -v v="$1" -v low="$2" 'BEGIN { exit !(v + 0 >= low + 0) }' || fail "$3: $1 is below $2"
}

"$tool" probe --help >"$work/help.out"
expect_in "Nothing is written without --write-test." "$work/help.out"
# the example meter of the README, and a relay (below), probed meanwhile
start_sim g h "$root/examples/meter-station.json"
# (its register 150 lies in a hole: the write test cannot read it, and writes nothing)
"$tool" probe --port "$work/g" --station 7 --to 599 --write-test 150 >"$work/example.out" 2>&1 &
example=$!
pids+=("$example")
cat >"$work/relay.json" <<'JSON'
{"station": 3, "coils": [{"address": 0, "bits": [1, 0, 1, 1]}],
 "holes": {"coils": [[1234, 1234], [4321, 4325], [8000, 8039]]}}
JSON
start_sim e f "$work/relay.json" --reply-log "$work/relay.log"
"$tool" probe --port "$work/e" --station 3 --table coils >"$work/relay.out" 2>&1 &
relay=$!
pids+=("$relay")
# a station that needs more rest after a reply than the line's frame gap:
# the driver's own second try of a refused write must keep it too
cat >"$work/slow.json" <<'JSON'
{"station": 5, "holding_registers": [{"address": 0, "words": [7, 8, 9]}],
 "write_functions": [16], "request_gap_ms": 60}
JSON
start_sim s t "$work/slow.json" --reply-log "$work/slow.log"
"$tool" probe --port "$work/s" --station 5 --to 9 --write-test 1 >"$work/slow.out" 2>&1 &
slow=$!
pids+=("$slow")

cat >"$work/meter.json" <<'JSON'
{"station": 9,
 "holding_registers": [{"address": 0, "words": [100, 200, 300, 4, 5]},
                       {"address": 10, "float": 21.5, "order": "3412"},
                       {"address": 20, "text": "PUMP-7A", "registers": 4},
                       {"address": 30, "u32": 123456}],
 "input_registers": [{"address": 0, "float": -3.75}],
 "holes": {"holding": [[100, 199], [500, 500], [700, 711]], "input": [[900, 999]]},
 "largest_request": {"holding": 50, "input": 60, "beyond": "silence"},
 "write_functions": [16], "read_functions": [3, 4],
 "reply_delay_ms": 10, "reply_jitter_ms": 4, "request_gap_ms": 20}
JSON
start_sim a b "$work/meter.json"
probe=(probe --station 9 --table holding,input,coils --from 0 --to 999 --write-test 3)
"$tool" "${probe[@]}" --port "$work/a" --trace --save "$work/meter-device.json" \
  --clone "$work/meter-clone.json" >"$work/meter.out" 2>"$work/meter.trace" ||
  { cat "$work/meter.out" "$work/meter.trace" >&2; fail "probe of the meter"; }
cat "$work/meter.out"
while IFS= read -r line; do
  expect_in "$line" "$work/meter.out"
done <<'EXPECTED'
holding 0..999: 4 ranges, 3 holes in
  ranges: 0-99, 200-499, 501-699, 712-999
  holes (exception 2): 100-199, 500, 700-711
  largest request: 50 registers (51 refused: no reply)
input 0..999: 1 range, 1 hole in
  ranges: 0-899
  holes (exception 2): 900-999
  largest request: 60 registers (61 refused: no reply)
coils 0..999: 0 ranges, 0 holes in 1 requests
  stopped: exception 1 (illegal function) at 0
write test at holding 3 (its own value 4): function 6 refused: exception 1 (illegal function), function 16 taken
  suggested write_code 16, register_multi_write 1
  pair 10-11: float 21.5 in order 3412  (also one register on: check the address base, 0 or 1)
  pair 30-31: u32 123456 in order 1234
  text 20-23: "PUMP-7A"
  pair 0-1: float -3.75 in order 1234
EXPECTED
# the station waits 10 ms at least before each reply, and needs 20 ms after
# one (a busy machine may wake either side late by a few ms)
at_least "$(number_after 'min ' "$work/meter.out")" 8 "shortest reply time"
at_least "$(number_after 'answered ' "$work/meter.out")" 10 "gap answered"
# every request on the line is in the trace, as many as the report counts
requests=$(number_after 'requests: ' "$work/meter.out")
sent=$(grep -c '^[0-9:.]* >' "$work/meter.trace")
[ "$requests" -eq "$sent" ] || fail "$requests requests reported, $sent in the trace"
# the station still holds what the write test wrote back
"$tool" read --port "$work/a" --station 9 --ref 3 --count 1 >"$work/read.out"
expect_in "[3]: 4" "$work/read.out"

# the device file runs as it is
"$tool" plan "$work/meter-device.json" >"$work/plan.out" || fail "plan of the probed device"
expect_in "HR" "$work/plan.out"
# three cycles: a loaded machine may stall one request past the learnt
# time-out (exit 1), never refuse the file (exit 2)
run_status=0
"$tool" run "$work/meter-device.json" --port "$work/a" --cycles 3 >"$work/run.out" 2>&1 ||
  run_status=$?
[ "$run_status" -le 1 ] ||
  { head -30 "$work/run.out" >&2; fail "run of the probed device: exit $run_status"; }
# its reply_delay keeps the rest the station needs: a cycle with no request unheard
grep -q " requests, 0 errors," "$work/run.out" ||
  { grep -v "^ *[0-9]" "$work/run.out" >&2; fail "run of the probed device: no cycle without errors"; }
expect_in "input_0_float" "$work/run.out"
expect_in "-3.75" "$work/run.out"

# the clone answers as the meter did: the same report, timing aside
start_sim c d "$work/meter-clone.json"
"$tool" "${probe[@]}" --port "$work/c" >"$work/clone.out" ||
  { cat "$work/clone.out" >&2; fail "probe of the clone"; }
findings() { grep -vE '^(turnaround|  suggested time-out|inter-frame gap|requests:)' "$1"; }
diff <(findings "$work/meter.out") <(findings "$work/clone.out") ||
  fail "the clone gives other findings"
at_least "$(number_after 'min ' "$work/clone.out")" 8 "the clone's shortest reply time"
at_least "$(number_after 'answered ' "$work/clone.out")" 10 "the clone's gap"

wait "$example" || { cat "$work/example.out" >&2; fail "probe of the example meter"; }
expect_in "  holes (exception 2): 100-199, 500" "$work/example.out"
expect_in "function 6 not tried (reading it gave exception 2 (illegal data address))" \
  "$work/example.out"
expect_in "  nothing written; write_code stays 16, untested" "$work/example.out"

wait "$slow" || { cat "$work/slow.out" >&2; fail "probe of the slow station"; }
expect_in "function 6 refused: exception 1 (illegal function), function 16 taken" \
  "$work/slow.out"
if grep -E '"request":"05 (06|10) [^"]*","ignored":true' "$work/slow.log"; then
  fail "a write went out before the station's rest was over"
fi
grep -q '"request":"05 06 ' "$work/slow.log" || fail "the reply log shows no write"

# 0..9999 of coils with three holes: far fewer requests than addresses
wait "$relay" || { cat "$work/relay.out" >&2; fail "probe of the relay"; }
expect_in "coils 0..9999: 4 ranges, 3 holes in" "$work/relay.out"
expect_in "  holes (exception 2): 1234, 4321-4325, 8000-8039" "$work/relay.out"
# a station that needs no rest after a reply is found to need none
expect_in "inter-frame gap: answered at once" "$work/relay.out"
map_requests=$(grep -oE 'holes in [0-9]+ requests' "$work/relay.out" | grep -oE '[0-9]+')
echo "coils 0..9999 with 3 holes mapped in $map_requests requests"
[ "$map_requests" -lt 60 ] || fail "$map_requests requests to map 0..9999"
# without --write-test nothing is written: no function 5, 6, 15 or 16
expect_in "write test: none (nothing is written without --write-test)" "$work/relay.out"
if grep -E '"request":"03 (05|06|0F|10) ' "$work/relay.log"; then
  fail "a probe without --write-test wrote"
fi
grep -q '"request":"03 01 ' "$work/relay.log" || fail "the reply log shows no reads"
echo "probe: all checks passed"
