#!/usr/bin/env bash
# Instructions per polling call of the shipped plug-in against the floor of
# the host interface, on three workloads, counted by callgrind (see
# bench/count_poll.cpp). The in-memory station's answers are left out of the
# driver's count. Each workload has a row against the floor and one against a
# fixed count (which the floor itself, on today's in-memory database, may
# already pass over).
#
#   bench/floor_counts.sh BUILD_DIR
#
# FIELDLINK_FLOOR_POLLS (default 2000) polls per counted run. Appends its rows
# to $FIELDLINK_BENCH_SUMMARY when that is set; profiles go to
# $FIELDLINK_BENCH_PROFILES (else a temporary folder).
set -uo pipefail

build=$(cd "${1:?usage: floor_counts.sh BUILD_DIR}" && pwd)
polls=${FIELDLINK_FLOOR_POLLS:-2000}
summary=${FIELDLINK_BENCH_SUMMARY:-}
program=$build/bench/count_poll
source "$(dirname "${BASH_SOURCE[0]}")/callgrind.sh"
profiles=${FIELDLINK_BENCH_PROFILES:-}
if [ -z "$profiles" ]; then
  profiles=$(mktemp -d)
  trap 'rm -rf "$profiles"' EXIT
fi

row() {
  if [ -n "$summary" ]; then
    echo "$1|$2|$3|$4" >>"$summary"
  else
    echo "summary: $1|$2|$3|$4"
  fi
}

if [ ! -x "$program" ] || ! command -v valgrind >/dev/null; then
  echo "count_poll was not built or valgrind is missing"
  row "instructions per polling call against the floor" "not run" "-" "NO"
  exit 1
fi

station_calls=()
for call in SendData RecvData RecvDataByLength ClearBuffer SelectDevice; do
  station_calls+=(--toggle-collect="testbed::MemoryStation::$call(*")
done
digest_of() { awk '/^count_poll: .* digest / { print $NF }' "$1"; }

echo "instructions per polling call (callgrind, $polls polls each):"
status=0
# workload, aim in instructions, what it is
for entry in "mixed 10000 95 mixed channels in 125 registers" "u16 8600 125 x u16" \
  "coils 108000 2000 coils"; do
  read -r workload aim title <<<"$entry"
  out=$profiles/poll-$workload
  driver_ir=$(callgrind_count "$out-driver" --toggle-collect='*Driver::CollectDevData*' \
    "${station_calls[@]}" -- "$program" "$workload" driver "$polls")
  floor_ir=$(callgrind_count "$out-floor" --toggle-collect='*FloorPoll*' -- \
    "$program" "$workload" floor "$polls")
  driver_per=$(per_call "$driver_ir" "$polls")
  floor_per=$(per_call "$floor_ir" "$polls")
  same=$([ "$(digest_of "$out-driver.log")" = "$(digest_of "$out-floor.log")" ] && echo same || echo DIFFERENT)
  echo "$workload: driver $driver_per, floor $floor_per, stored values $same (profile $out-driver.out)"
  [ "$same" = same ] || status=1
  awk -v t="$title" -v d="$driver_per" -v f="$floor_per" -v aim="$aim" -v same="$same" 'BEGIN {
    if (d + 0 <= 0 || f + 0 <= 0) { printf "instructions per polling call, %s (shipped .so)|not counted|-|NO\n", t; exit }
    r = d / f
    printf "instructions per polling call, %s (shipped .so), against the floor|%d (floor %d: %.3f x, values %s)|aim <= 1.1 x floor|%s\n",
      t, d, f, r, same, (r <= 1.1 && same == "same" ? "yes" : "NO")
    printf "instructions per polling call, %s (shipped .so), absolute|%d|aim <= %d|%s\n", t, d, aim, (d <= aim ? "yes" : "NO")
  }' | while IFS= read -r line; do
    if [ -n "$summary" ]; then echo "$line" >>"$summary"; else echo "summary: $line"; fi
  done
done
exit $status
