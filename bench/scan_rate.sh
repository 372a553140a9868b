#!/usr/bin/env bash
# Scan rate of the driver against a plain libmodbus master on one virtual
# serial line: both poll the same 100 holding registers of the same station
# (the tools' libmodbus simulator, or bench/modbus_station when that is not
# built), at the same baud rate setting, in alternating runs.
#   (a) the driver through `fieldlink run` (one block, so one request per call)
#   (a') bench/scan_driver: the same driver and serial line in a bare polling
#        loop, which tells the driver's share from the command line's
#   (b) bench/libmodbus_master (modbus_read_registers in a loop)
#
#   bench/scan_rate.sh BUILD_DIR
#
# FIELDLINK_SCAN_SECONDS (default 2) per run, FIELDLINK_SCAN_ROUNDS (default 5)
# runs of each. Appends its rows to $FIELDLINK_BENCH_SUMMARY when that is set.
set -uo pipefail

build=$(cd "${1:?usage: scan_rate.sh BUILD_DIR}" && pwd)
seconds=${FIELDLINK_SCAN_SECONDS:-2}
rounds=${FIELDLINK_SCAN_ROUNDS:-5}
baud=115200
registers=100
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
echo "CPU: microseconds per transaction, total = user (u) + system (s)"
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

# A polling loop's rate and its CPU per transaction, from its last two lines.
loop_rate() { # program, arguments after PORT BAUD SECONDS...
  "$1" "$dir/a" "$baud" "$seconds" "${@:2}" >"$dir/loop.log" 2>&1
  awk '/ CPU / { u = $8; sub(/,/, "", u); k = $10; sub(/\)/, "", k); cpu = $3 "=" u "u+" k "s" }
    / transactions, / { rate = $(NF-1) }
    END { print (rate == "" ? 0 : rate), (cpu == "" ? "-" : cpu) }' "$dir/loop.log"
}

# Transactions per second of `fieldlink run` over the time its polling calls
# took (the tool's cycle_ms: its printing between cycles is left out), and
# over the whole run's wall clock for comparison.
run_rate() { # cycles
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

ratio() { awk -v d="$1" -v l="$2" 'BEGIN { printf "%.3f", (l > 0 ? d / l : 0) }'; }

# min, median and max of the numbers on standard input
spread() {
  sort -n | awk '{ v[++n] = $1 }
    END { m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2; printf "%.3f %.3f %.3f", v[1], m, v[n] }'
}

have_loop=0
[ "$driver_ready" = 1 ] && [ -x "$build/bench/scan_driver" ] && have_loop=1
run_ratios=()
loop_ratios=()
cycles=0
for round in $(seq "$rounds"); do
  read -r lib lib_cpu <<<"$(loop_rate "$master" 0 "$registers")"
  line=$(printf 'run %d: libmodbus %7.1f /s (CPU %s us)' "$round" "$lib" "$lib_cpu")
  if [ "$driver_ready" = 1 ]; then
    if [ "$cycles" = 0 ]; then
      # about as long as the master's runs
      cycles=$(awk -v r="$lib" -v s="$seconds" 'BEGIN { c = int(r * s); print (c < 50 ? 50 : c) }')
    fi
    read -r drv drv_wall drv_failed <<<"$(run_rate "$cycles")"
    run_ratios+=("$(ratio "$drv" "$lib")")
    line+=$(printf ' | fieldlink run %7.1f /s (wall clock %7.1f /s, %s failed) ratio %s' \
      "$drv" "$drv_wall" "$drv_failed" "${run_ratios[-1]}")
  fi
  if [ "$have_loop" = 1 ]; then
    read -r own own_cpu <<<"$(loop_rate "$build/bench/scan_driver")"
    loop_ratios+=("$(ratio "$own" "$lib")")
    line+=$(printf ' | driver loop %7.1f /s (CPU %s us) ratio %s' "$own" "$own_cpu" \
      "${loop_ratios[-1]}")
  fi
  echo "$line"
done

echo
echo "What bounds both: no baud rate applies on a pty, so nobody waits for bits."
echo "Each transaction is the request through socat to the station and the reply"
echo "back: four pty transfers, two socat wake-ups, the station's libmodbus receive"
echo "and reply, and the master's wait until the expected length has arrived. That"
echo "round trip is the same for every master and takes most of each transaction"
echo "(1/rate above). What differs is the master's own CPU per transaction: libmodbus"
echo "only copies 100 registers out; the driver also flushes and drains the tty"
echo "(tcflush, tcdrain), checks the CRC, decodes 100 values and stores"
echo "each into the database; fieldlink run adds its JSON printing between calls."
echo "On a real line at $baud baud the transaction is $(awk -v b="$baud" -v r="$registers" \
  'BEGIN { printf "%.1f", (8 + 5 + 2 * r + 7) * 11 / b * 1000 }') ms of wire time, which dwarfs all of it."
echo
if [ ${#run_ratios[@]} -gt 0 ]; then
  read -r low median high <<<"$(printf '%s\n' "${run_ratios[@]}" | spread)"
  echo "driver (fieldlink run)/libmodbus: min $low, median $median, max $high"
  row "driver/libmodbus scan rate, fieldlink run" "median $median (min $low, max $high)" \
    "aim >= 0.9" "$(awk -v m="$median" 'BEGIN { print (m >= 0.9 ? "yes" : "NO") }')"
else
  row "driver/libmodbus scan rate" "not run: fieldlink run not built" "aim >= 1.0" "NO"
fi
if [ ${#loop_ratios[@]} -gt 0 ]; then
  read -r low median high <<<"$(printf '%s\n' "${loop_ratios[@]}" | spread)"
  echo "driver (plain polling loop)/libmodbus: min $low, median $median, max $high"
  row "driver/libmodbus scan rate, polling loop without the CLI" \
    "median $median (min $low, max $high)" "aim >= 1.0" \
    "$(awk -v m="$median" 'BEGIN { print (m >= 1.0 ? "yes" : "NO") }')"
fi
row "libmodbus master on the pty" "$lib /s (last run)" "-" "-"
echo "station: $station_name"

# Instructions per transaction, counted by callgrind inside the polling call
# (the driver with its serial line and database) and inside
# modbus_read_registers (libmodbus with its own line handling), on the same
# line, station and 100 registers.
source "$(dirname "${BASH_SOURCE[0]}")/callgrind.sh"
calls_of() { # log file: transactions + errors of its last line
  awk '/ transactions, / { n = $2 + $4 } END { print n + 0 }' "$1"
}
if ! command -v valgrind >/dev/null; then
  row "instructions per polling call, 100-register loop" "not run: no valgrind" "aim <= 15000" "NO"
  exit 0
fi
echo
echo "instruction counts (callgrind, ${seconds} s each):"
lib_ir=$(callgrind_count "$dir/cg-libmodbus" --toggle-collect='modbus_read_registers' -- \
  "$master" "$dir/a" "$baud" "$seconds" 0 "$registers")
lib_per=$(per_call "$lib_ir" "$(calls_of "$dir/cg-libmodbus.log")")
echo "libmodbus_master: $lib_per instructions per modbus_read_registers ($(tail -n 1 "$dir/cg-libmodbus.log"))"
row "instructions per call, libmodbus, 100 registers on the pty" "$lib_per" "-" "-"
if [ "$have_loop" = 1 ]; then
  drv_ir=$(callgrind_count "$dir/cg-driver" --toggle-collect='*Driver::CollectDevData*' -- \
    "$build/bench/scan_driver" "$dir/a" "$baud" "$seconds")
  drv_per=$(per_call "$drv_ir" "$(calls_of "$dir/cg-driver.log")")
  echo "scan_driver: $drv_per instructions per polling call ($(tail -n 1 "$dir/cg-driver.log"))"
  row "instructions per polling call, 100-register loop on the pty" "$drv_per" "aim <= 15000" \
    "$(awk -v n="$drv_per" 'BEGIN { print (n + 0 > 0 && n <= 15000 ? "yes" : "NO") }')"
  ratio_ir=$(awk -v d="$drv_per" -v l="$lib_per" 'BEGIN { if (d + 0 > 0 && l + 0 > 0) printf "%.2f", d / l; else print "-" }')
  row "instructions driver/libmodbus, 100 registers" "$ratio_ir" "aim <= 4" \
    "$(awk -v r="$ratio_ir" 'BEGIN { print (r + 0 > 0 && r <= 4 ? "yes" : "NO") }')"
  if [ -n "${FIELDLINK_BENCH_PROFILES:-}" ]; then
    cp "$dir/cg-driver.out" "$dir/cg-libmodbus.out" "$FIELDLINK_BENCH_PROFILES/"
  fi
fi
exit 0
