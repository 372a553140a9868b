#!/usr/bin/env bash
# The plug-in's own instructions per polling call on ARMv5, counted under
# qemu user mode, beside the same count on x86 by callgrind, on the workloads
# of bench/count_poll.cpp; and the calls of the soft-float integer-to-double
# conversion per poll, which an integer store must not make.
#
#   bench/arm_counts.sh X86_BUILD_DIR ARM_BUILD_DIR
#
# ARM_BUILD_DIR holds count_poll and the plug-in cross-built for ARMv5
# (bench/run.sh makes it). qemu runs one instruction a block and logs every
# block it runs (-singlestep -d nochain,exec); bench/trace_count keeps the
# instructions inside the plug-in's code. Two runs of different lengths are
# counted and their difference divided by the polls between them, so the
# set-up drops out. GCONV_PATH should name the target's iconv modules (the
# mixed workload's text). Appends rows to $FIELDLINK_BENCH_SUMMARY when set.
set -uo pipefail

x86=$(cd "${1:?usage: arm_counts.sh X86_BUILD_DIR ARM_BUILD_DIR}" && pwd)
arm=$(cd "${2:?usage: arm_counts.sh X86_BUILD_DIR ARM_BUILD_DIR}" && pwd)
summary=${FIELDLINK_BENCH_SUMMARY:-}
source "$(dirname "${BASH_SOURCE[0]}")/callgrind.sh"
sysroot=/usr/arm-linux-gnueabi
plugin=$(ls "$arm"/plugin/libfieldlink*.so 2>/dev/null | head -n 1)
counter=$x86/bench/trace_count
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

row() {
  if [ -n "$summary" ]; then echo "$1|$2|$3|$4" >>"$summary"; else echo "summary: $1|$2|$3|$4"; fi
}

if ! command -v qemu-arm >/dev/null || [ ! -x "$arm/bench/count_poll" ] || [ -z "$plugin" ] ||
  [ ! -x "$counter" ] || ! command -v valgrind >/dev/null; then
  echo "no qemu-arm, ARMv5 count_poll, trace_count or valgrind"
  row "ARMv5 instructions per polling call" "not run" "-" "NO"
  exit 1
fi

# instructions in the plug-in's code and conversion calls of one run
arm_run() { # workload, polls -> "instructions calls"
  local out=$work/run.txt
  FIELDLINK_WARM_UP_POLLS=1 qemu-arm -L "$sysroot" "$arm/bench/count_poll" "$1" driver 0 "$plugin" >"$out"
  local low high convert
  read -r low high < <(awk '/plug-in code/ { print $4, $5 }' "$out")
  convert=$(awk '/__aeabi_i2d/ { print $3 }' "$out")
  mkfifo "$work/log"
  "$counter" "$low" "$high" ${convert:+"$convert"} <"$work/log" >"$work/count.txt" &
  local reader=$!
  FIELDLINK_WARM_UP_POLLS=1 qemu-arm -L "$sysroot" -singlestep -d nochain,exec -D "$work/log" \
    "$arm/bench/count_poll" "$1" driver "$2" "$plugin" >"$work/poll.txt"
  wait "$reader"
  rm -f "$work/log"
  awk '/^in-range/ { n = $2 } /^entry/ { c = $3 } END { print n + 0, c + 0 }' "$work/count.txt"
}

# self instructions of the plug-in's functions inside CollectDevData, less
# the in-memory station's answers (whose CRC is the plug-in's function too)
station_calls=()
for call in SendData RecvData RecvDataByLength ClearBuffer SelectDevice; do
  station_calls+=(--toggle-collect="testbed::MemoryStation::$call(*")
done
x86_per_poll() { # workload, polls
  callgrind_count "$work/x86-$1" --toggle-collect='*Driver::CollectDevData*' "${station_calls[@]}" -- \
    "$x86/bench/count_poll" "$1" driver "$2" >/dev/null || return 1
  # summed by object from the profile itself: callgrind_annotate files code
  # inlined from a header under that header, without the object's name
  awk -v polls="$2" '
    /^c?ob=/ {
      key = $1; sub(/^c?ob=/, "", key)
      if (NF > 1) names[key] = $2
      if ($0 ~ /^ob=/) object = names[key]
      next
    }
    /^calls=/ { inclusive = 1; next }
    /^[-+*0-9]/ {
      if (inclusive) { inclusive = 0; next }
      if (object ~ /libfieldlink[^\/]*\.so$/) n += $NF
    }
    END { printf "%.0f\n", n / polls }' "$work/x86-$1.out"
}

echo "the plug-in's own instructions per polling call, ARMv5 under qemu and x86 under callgrind:"
status=0
for entry in "mixed 2 12" "u16 2 12" "coils 1 4"; do
  read -r workload short long <<<"$entry"
  read -r arm_short calls_short < <(arm_run "$workload" "$short")
  read -r arm_long calls_long < <(arm_run "$workload" "$long")
  x86_per=$(x86_per_poll "$workload" 200)
  line=$(awk -v w="$workload" -v a="$arm_long" -v b="$arm_short" -v ca="$calls_long" -v cb="$calls_short" \
    -v polls="$((long - short))" -v x="$x86_per" 'BEGIN {
      per = (a - b) / polls; calls = (ca - cb) / polls
      if (per <= 0 || x + 0 <= 0) { printf "%s|not counted|-|NO\n", w; exit }
      r = per / x
      printf "%s|%.0f (x86 %d: %.2f x; __aeabi_i2d %.1f a poll)|aim <= 1.3 x x86, no __aeabi_i2d|%s\n",
        w, per, x, r, calls, (r <= 1.3 && calls == 0 ? "yes" : "NO")
    }')
  echo "$workload: $line"
  IFS='|' read -r name value aim met <<<"$line"
  [ "$met" = yes ] || status=1
  row "ARMv5 (qemu) plug-in instructions per polling call, $name" "$value" "$aim" "$met"
done
exit $status
