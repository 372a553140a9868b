#!/usr/bin/env bash
# Instructions per transaction of the driver against a plain libmodbus
# master on one virtual serial line, counted by callgrind: the same station
# (the tools' libmodbus simulator, or bench/modbus_station when that is not
# built) and the same 125 holding registers, one request per call:
#   bench/scan_driver: the shipped plug-in, loaded with dlopen, polling the
#        mixed workload (95 channels: a text, BCD, three byte orders) after
#        a warm-up, counted inside CollectDevData
#   bench/libmodbus_master: modbus_read_registers of the 125 registers,
#        counted inside it (reading only: no decoding, no database)
#   bench/libmodbus_same_work: the same read, then the driver's work done by
#        hand: every channel decoded and stored into the same database
# The rates by wall clock, with the tools, are bench/tool_rate.py's.
#
#   bench/scan_rate.sh BUILD_DIR
#
# FIELDLINK_SCAN_SECONDS (default 2) per counted run. Appends its rows to
# $FIELDLINK_BENCH_SUMMARY when that is set.
set -uo pipefail

build=$(cd "${1:?usage: scan_rate.sh BUILD_DIR}" && pwd)
seconds=${FIELDLINK_SCAN_SECONDS:-2}
baud=115200
registers=125
summary=${FIELDLINK_BENCH_SUMMARY:-}
fieldlink=$build/tools/fieldlink
master=$build/bench/libmodbus_master

dir=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  rm -rf "$dir"
}
trap cleanup EXIT

row() {
  if [ -n "$summary" ]; then
    echo "$1|$2|$3|$4" >>"$summary"
  else
    echo "summary: $1|$2|$3|$4"
  fi
}

if [ ! -x "$master" ]; then
  echo "libmodbus_master was not built (libmodbus-dev missing?)"
  row "instructions per call on the pty" "not run: no libmodbus master" "-" "NO"
  exit 1
fi
if ! command -v socat >/dev/null; then
  echo "socat is not installed"
  row "instructions per call on the pty" "not run: no socat" "-" "NO"
  exit 1
fi

socat -d -d "pty,raw,echo=0,link=$dir/a" "pty,raw,echo=0,link=$dir/b" 2>"$dir/socat.log" &
pids+=($!)
for _ in $(seq 50); do
  [ -e "$dir/a" ] && [ -e "$dir/b" ] && break
  sleep 0.1
done
if [ ! -e "$dir/a" ] || [ ! -e "$dir/b" ]; then
  echo "socat made no pty pair:"
  cat "$dir/socat.log"
  row "instructions per call on the pty" "not run: no pty pair" "-" "NO"
  exit 1
fi

# The station: the tools' simulator when it is there, else the bench's own.
# a text, then BCD digits in every nibble: every value of the workload decodes
python3 -c '
import json, sys
text = b"Pump station 7, north side - ok."
words = ["0x%02x%02x" % (text[2 * i], text[2 * i + 1]) for i in range(16)]
words += ["0x%x%x%x%x" % (i * 7 % 10, i * 3 % 10, (i + 1) % 10, i * 9 % 10) for i in range(16, 125)]
json.dump({"station": 1, "holding_registers": [{"address": 0, "words": words}]}, sys.stdout)
' >"$dir/station.json"
if [ -x "$fieldlink" ] && "$fieldlink" sim --help >/dev/null 2>&1; then
  station_name="fieldlink sim (libmodbus)"
  "$fieldlink" sim "$dir/station.json" --port "$dir/b" --baud "$baud" >"$dir/station.log" 2>&1 &
else
  station_name="bench/modbus_station (libmodbus)"
  "$build/bench/modbus_station" "$dir/b" "$baud" >"$dir/station.log" 2>&1 &
fi
station_pid=$!
pids+=($station_pid)
sleep 0.5
if ! kill -0 "$station_pid" 2>/dev/null; then
  echo "the station ($station_name) did not start:"
  cat "$dir/station.log"
  row "instructions per call on the pty" "not run: station did not start" "-" "NO"
  exit 1
fi
have_loop=0
[ -x "$build/bench/scan_driver" ] && have_loop=1
source "$(dirname "${BASH_SOURCE[0]}")/callgrind.sh"
calls_of() { # log file: transactions + errors of its last line
  awk '/ transactions, / { n = $2 + $4 } END { print n + 0 }' "$1"
}
if ! command -v valgrind >/dev/null; then
  row "instructions per call on the pty" "not run: no valgrind" "aim <= 15000" "NO"
  exit 0
fi
echo
echo "instruction counts (callgrind, ${seconds} s each):"
lib_ir=$(callgrind_count "$dir/cg-libmodbus" --toggle-collect='modbus_read_registers' -- \
  "$master" "$dir/a" "$baud" "$seconds" 0 "$registers")
lib_per=$(per_call "$lib_ir" "$(calls_of "$dir/cg-libmodbus.log")")
echo "libmodbus_master: $lib_per instructions per modbus_read_registers ($(tail -n 1 "$dir/cg-libmodbus.log"))"
row "instructions per call on the pty, libmodbus reading the 125 registers" "$lib_per" "-" "-"
same_per="-"
if [ -x "$build/bench/libmodbus_same_work" ]; then
  same_ir=$(callgrind_count "$dir/cg-same" --toggle-collect='ReadAndStore*' -- \
    "$build/bench/libmodbus_same_work" "$dir/a" "$baud" "$seconds")
  same_per=$(per_call "$same_ir" "$(calls_of "$dir/cg-same.log")")
  echo "libmodbus_same_work: $same_per instructions per read, decode and stores ($(tail -n 1 "$dir/cg-same.log"))"
  row "instructions per call on the pty, libmodbus doing the same work (read, decode, stores)" \
    "$same_per" "-" "-"
fi
if [ "$have_loop" = 1 ]; then
  drv_ir=$(callgrind_count "$dir/cg-driver" --toggle-collect='*Driver::CollectDevData*' -- \
    "$build/bench/scan_driver" "$dir/a" "$baud" "$seconds")
  drv_per=$(per_call "$drv_ir" "$(calls_of "$dir/cg-driver.log")")
  echo "scan_driver: $drv_per instructions per polling call ($(tail -n 1 "$dir/cg-driver.log"))"
  row "instructions per polling call on the pty, 95 mixed channels (shipped .so)" \
    "$drv_per (libmodbus same work: $same_per, reading only: $lib_per)" "aim <= 15000" \
    "$(awk -v n="$drv_per" 'BEGIN { print (n + 0 > 0 && n <= 15000 ? "yes" : "NO") }')"
  ratio_ir=$(awk -v d="$drv_per" -v l="$lib_per" 'BEGIN { if (d + 0 > 0 && l + 0 > 0) printf "%.2f", d / l; else print "-" }')
  row "instructions driver (95 mixed channels)/libmodbus (reading), 125 registers" "$ratio_ir" "aim <= 4" \
    "$(awk -v r="$ratio_ir" 'BEGIN { print (r + 0 > 0 && r <= 4 ? "yes" : "NO") }')"
  if [ -n "${FIELDLINK_BENCH_PROFILES:-}" ]; then
    cp "$dir/cg-driver.out" "$dir/cg-libmodbus.out" "$FIELDLINK_BENCH_PROFILES/"
  fi
fi
exit 0
