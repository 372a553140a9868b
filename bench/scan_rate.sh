#!/usr/bin/env bash
# Scan rate of the driver against a plain libmodbus master on one virtual
# serial line: both poll the same 100 holding registers of the same station
# (the tools' libmodbus simulator, or bench/modbus_station when that is not
# built), at the same baud rate setting, in alternating runs.
#   (a) the driver through `fieldlink run` (one block, so one request per call)
#   (b) bench/libmodbus_master (modbus_read_registers in a loop)
#
#   bench/scan_rate.sh BUILD_DIR
#
# FIELDLINK_SCAN_SECONDS (default 3) per run, FIELDLINK_SCAN_ROUNDS (default 4)
# runs of each. Appends its rows to $FIELDLINK_BENCH_SUMMARY when that is set.
set -uo pipefail

build=$(cd "${1:?usage: scan_rate.sh BUILD_DIR}" && pwd)
seconds=${FIELDLINK_SCAN_SECONDS:-3}
rounds=${FIELDLINK_SCAN_ROUNDS:-4}
baud=115200
registers=100
summary=${FIELDLINK_BENCH_SUMMARY:-/dev/stdout}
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

row() { echo "$1|$2|$3|$4" >>"$summary"; }

if [ ! -x "$master" ]; then
  echo "libmodbus_master was not built (libmodbus-dev missing?)"
  row "driver/libmodbus scan rate" "not run: no libmodbus master" "aim >= 1.0" "NO"
  exit 1
fi
if ! command -v socat >/dev/null; then
  echo "socat is not installed"
  row "driver/libmodbus scan rate" "not run: no socat" "aim >= 1.0" "NO"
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
  row "driver/libmodbus scan rate" "not run: no pty pair" "aim >= 1.0" "NO"
  exit 1
fi

# The station: the tools' simulator when it is there, else the bench's own.
printf '{"station": 1}\n' >"$dir/station.json"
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
  row "driver/libmodbus scan rate" "not run: station did not start" "aim >= 1.0" "NO"
  exit 1
fi
echo "station: $station_name on $dir/b; masters on $dir/a; $baud baud setting; $registers" \
  "holding registers per request; $rounds runs of ${seconds} s each, alternating"

# The driver's device file, in the tools' own format: decoded from a blob.
driver_ready=0
if [ -x "$fieldlink" ] && "$fieldlink" run --help >/dev/null 2>&1 &&
  "$build/bench/scan_device_blob" "$dir/device.blob" &&
  "$fieldlink" blob decode "$dir/device.blob" >"$dir/device.json" 2>"$dir/decode.log"; then
  driver_ready=1
else
  echo "fieldlink run is not built yet: only the libmodbus master runs"
fi

libmodbus_rate() {
  "$master" "$dir/a" "$baud" "$seconds" 0 "$registers" | tee -a "$dir/master.log" |
    awk '/^libmodbus_master:/ { print $(NF-1) }'
}

# Transactions per second of `fieldlink run` over the time its polling calls
# took (the tool's cycle_ms; printing the values is left out), and over the
# whole run's wall clock for comparison.
driver_rate() { # cycles
  local start end
  start=$(date +%s%N)
  "$fieldlink" run "$dir/device.json" --port "$dir/a" --baud "$baud" --cycles "$1" \
    --interval 0 --json >"$dir/run.json" 2>"$dir/run.log"
  end=$(date +%s%N)
  awk -v wall="$(((end - start) / 1000))e-6" '
    { if (match($0, /"cycle_ms":[0-9.eE+-]+/)) { total += substr($0, RSTART + 11, RLENGTH - 11); ++n } }
    /"errors":\{"/ { ++failed }
    END {
      if (n == 0 || total <= 0) { print "0 0 0"; exit }
      printf "%.1f %.1f %d\n", n / (total / 1000), (wall > 0 ? n / wall : 0), failed
    }' "$dir/run.json"
}

ratios=()
cycles=0
for round in $(seq "$rounds"); do
  lib=$(libmodbus_rate)
  [ -n "$lib" ] || lib=0
  if [ "$driver_ready" = 1 ]; then
    if [ "$cycles" = 0 ]; then
      # size the driver's runs to about the same duration as the master's
      cycles=$(awk -v r="$lib" -v s="$seconds" 'BEGIN { c = int(r * s); print c < 50 ? 50 : c }')
    fi
    read -r drv drv_wall drv_failed <<<"$(driver_rate "$cycles")"
    ratio=$(awk -v d="$drv" -v l="$lib" 'BEGIN { printf "%.3f", (l > 0 ? d / l : 0) }')
    ratios+=("$ratio")
    printf 'run %d: libmodbus %8.1f /s   driver %8.1f /s (wall clock incl. start-up and printing %8.1f /s, %s failed cycles)   ratio %s\n' \
      "$round" "$lib" "$drv" "$drv_wall" "$drv_failed" "$ratio"
  else
    printf 'run %d: libmodbus %8.1f /s\n' "$round" "$lib"
  fi
done

# per transaction: 8-byte request and 205-byte reply through two pty hops
echo
echo "What bounds both: no baud rate applies on a pty, so neither side waits for"
echo "bits. Every transaction is a request through socat to the station and a reply"
echo "back: four pty transfers, two socat wake-ups, the station's libmodbus receive"
echo "(select, then reads until the frame is complete) and reply, and the master's"
echo "select/read until the expected length has arrived. Both masters pay the same"
echo "round trip; what differs is only their own CPU per transaction (microseconds"
echo "against a round trip of tens to hundreds of microseconds). On a real line at"
echo "$baud baud the same transaction takes $(awk -v b="$baud" -v r="$registers" \
  'BEGIN { printf "%.1f", (8 + 5 + 2 * r + 7) * 11 / b * 1000 }') ms of wire time, far above either."

if [ ${#ratios[@]} -gt 0 ]; then
  stats=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '
    { v[++n] = $1 }
    END { m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2; printf "%.3f %.3f %.3f", v[1], m, v[n] }')
  read -r low median high <<<"$stats"
  echo
  echo "driver/libmodbus: min $low, median $median, max $high (station: $station_name)"
  met=$(awk -v m="$median" 'BEGIN { print (m >= 1.0 ? "yes" : "NO") }')
  row "driver/libmodbus scan rate ($station_name)" "median $median (min $low, max $high)" \
    "aim >= 1.0" "$met"
else
  last=$(tail -n 1 "$dir/master.log" | awk '{ print $(NF-1) }')
  row "libmodbus master scan rate on a pty ($station_name)" "${last:-0} /s" "-" "-"
  row "driver/libmodbus scan rate" "not run: fieldlink run not built" "aim >= 1.0" "NO"
fi
exit 0
