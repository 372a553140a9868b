#!/usr/bin/env bash
# The fieldlink command line end to end: help of every command, blob round
# trips of the examples, a faulty simulated station seen through 'run', and
# the demo itself with its values.
#   cli_test.sh PATH/TO/fieldlink SOURCE_DIR
set -euo pipefail
tool=$1
root=$2
build=$(cd "$(dirname "$tool")/.." && pwd)
# shellcheck source=tests/e2e/cli_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_support.sh" cli

for command in run write exec plan "blob decode" "blob encode" sim; do
  # shellcheck disable=SC2086
  "$tool" $command --help >"$work/help" || fail "$command --help"
  expect_in "Usage:" "$work/help"
done

for example in demo-device demo-device-swapped; do
  "$tool" blob encode "$root/examples/$example.json" -o "$work/$example.bin"
  "$tool" blob decode "$work/$example.bin" >"$work/$example.json"
  "$tool" blob encode "$work/$example.json" -o "$work/$example.again.bin"
  cmp "$work/$example.bin" "$work/$example.again.bin" || fail "$example does not round-trip"
done
head -c 25 "$work/demo-device.bin" >"$work/short.bin"
if "$tool" blob decode "$work/short.bin" 2>"$work/short.err"; then fail "a short blob decoded"; fi
expect_in "3004" "$work/short.err"

# the simulator names a bad setting, exit status 2, before it opens the port
while IFS='|' read -r options message; do
  # shellcheck disable=SC2086
  if "$tool" sim "$root/examples/demo-station.json" --port "$work/none" $options 2>"$work/sim.err"; then
    fail "sim $options started"
  else
    status=$?
  fi
  [ "$status" -eq 2 ] || fail "sim $options: exit status $status"
  expect_in "$message" "$work/sim.err"
done <<'CASES'
--station 300|--station 300: a station address is 1..247
--station 0|--station 0: a station address is 1..247
--drop-every -1|--drop-every -1: a request count is 0..
--noise-bytes 0|--noise-bytes 0: a burst of noise is 1..256
--foreign-station 248|--foreign-station 248: a station address is 0..247
--delay -5|--delay -5: a delay in ms is 0..
--exception 2@9-1|--exception "2@9-1": code 1..255
--fault-rate 1.5|--fault-rate 1.5: a share is 0..1
--master-timeout 0|--master-timeout 0: a time-out in ms is 1..
--classes bad_crc,late|--classes "late" is not a fault class
CASES

# a station that leaves every second request unanswered
start_station a b --drop-every 2
if "$tool" run "$root/examples/demo-device-swapped.json" --port "$work/a" --cycles 2 \
  --interval 0 --json >"$work/run.json"; then
  fail "run reported success although requests went unanswered"
fi
expect_in '"cycle":1,"requests":1,"errors":{}' "$work/run.json"
expect_in '"cycle":2,"requests":1,"errors":{"1004":1}' "$work/run.json"
expect_in '"name":"float_3412","value":-1.25' "$work/run.json"
# a clean cycle's line, made while the next request is out, shows that cycle
"$tool" run "$root/examples/demo-device-swapped.json" --port "$work/a" --cycles 4 \
  --interval 0 --json >"$work/run4.json" || true
jq -se 'length == 4 and ([.[0], .[2]] | all(.values | all(.fresh and .age_cycles == 0)))
  and (.[1].values | all(.fresh == false and .age_cycles == 1))' "$work/run4.json" >/dev/null ||
  { cat "$work/run4.json" >&2; fail "the ages of run's lines"; }

"$root/tools/demo.sh" "$build" >"$work/demo.out" 2>&1 || { cat "$work/demo.out" >&2; fail "demo"; }
for text in '"泵站 A1"' '"Pumpe Ü"' 'setpoint = 1500: 0 done' 'label = Station B2: 0 done' \
  '"Station B2"' 'b = -20' 'table = "3000000000,-123456"' 'baud = 19200'; do
  expect_in "$text" "$work/demo.out"
done
echo "cli: all good"
