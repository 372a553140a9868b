#!/usr/bin/env bash
# Runs every benchmark of the project and prints one summary table at the end.
# Figures are printed, never asserted: the exit status is 0 unless a benchmark
# could not run at all.
#
#   bench/run.sh BUILD_DIR      (./dev bench builds build/bench and calls this)
#
# Environment: FIELDLINK_SCAN_SECONDS and FIELDLINK_SCAN_ROUNDS tune the
# scan-rate comparison (see bench/scan_rate.sh).
set -uo pipefail

build=$(cd "${1:?usage: bench/run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export FIELDLINK_BENCH_SUMMARY="$work/summary"
# callgrind's profiles of the counted runs stay here, for callgrind_annotate
export FIELDLINK_BENCH_PROFILES="$build/callgrind"
mkdir -p "$FIELDLINK_BENCH_PROFILES"
: >"$FIELDLINK_BENCH_SUMMARY"
failed=0

section() { printf '\n==== %s\n' "$1"; }

# Runs one benchmark program; a program that is missing or fails gets a row
# of its own, so the table shows what is absent.
run() { # title, program, arguments...
  local title=$1 program=$2
  shift 2
  if [ ! -x "$program" ]; then
    echo "$(basename "$program") was not built"
    echo "$title|not built||NO" >>"$FIELDLINK_BENCH_SUMMARY"
    failed=1
    return 1
  fi
  "$program" "$@"
  local status=$?
  if [ $status -ne 0 ]; then
    echo "$title|FAILED (exit $status)||NO" >>"$FIELDLINK_BENCH_SUMMARY"
    failed=1
  fi
  return $status
}

# Fastest repetition of one planning size, in milliseconds, from Google
# Benchmark's JSON output: on a shared machine interference only ever adds
# time, so the minimum is the steadiest figure.
planning_ms() { # file, benchmark name
  awk -v want="$2" '
    /"name":/ { name = $2; gsub(/[",]/, "", name) }
    /"real_time":/ { time = $2; gsub(/,/, "", time) }
    /"time_unit":/ && name == want {
      unit = $2; gsub(/[",]/, "", unit)
      ms = time * (unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1)
      if (best == "" || ms < best) best = ms
    }
    END { if (best != "") printf "%.1f\n", best }' "$1"
}

planning_rows() { # file
  local variant ms_100k ms_1m size line
  for variant in merging no_merging; do
    # the planning passes are linear: a rising cost per channel comes from a
    # working set that has outgrown the caches
    line="ns per channel, $variant (fastest of 5):"
    for size in 1000 10000 100000 1000000; do
      line+=$(planning_ms "$1" "BM_PlanOneArea/$variant/channels:$size" |
        awk -v n="$size" '{ printf " %d: %.0f", n, $1 * 1e6 / n }')
    done
    echo "$line"
    ms_1m=$(planning_ms "$1" "BM_PlanOneArea/$variant/channels:1000000")
    ms_100k=$(planning_ms "$1" "BM_PlanOneArea/$variant/channels:100000")
    [ -n "$ms_1m" ] && [ -n "$ms_100k" ] || continue
    awk -v v="$variant" -v big="$ms_1m" -v small="$ms_100k" 'BEGIN {
      ratio = big / small
      printf "1M channels plan (%s, fastest of 5)|%.0f ms|aim < 1 s|%s\n", v, big, (big < 1000 ? "yes" : "NO")
      printf "10x growth ratio 1M/100k (%s, fastest of 5)|%.1f|aim <= 12|%s\n", v, ratio, (ratio <= 12 ? "yes" : "NO")
    }' >>"$FIELDLINK_BENCH_SUMMARY"
  done
}

section "block planning (bench_planning)"
# five repetitions: one run of the largest list is only a few iterations
if run "block planning" "$build/bench/bench_planning" --benchmark_min_time=0.3 \
  --benchmark_repetitions=5 --benchmark_display_aggregates_only=true \
  --benchmark_out="$work/planning.json" --benchmark_out_format=json; then
  planning_rows "$work/planning.json"
fi

section "planning through ChannelRefChange (bench_host_planning)"
# the host's whole way to a plan: the driver's set-up of channels and areas
# as well as the block analyser
if run "planning through ChannelRefChange" "$build/bench/bench_host_planning" \
  --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_display_aggregates_only=true \
  --benchmark_out="$work/host_planning.json" --benchmark_out_format=json; then
  ms_1m=$(planning_ms "$work/host_planning.json" "BM_PlanThroughHost/channels:1000000")
  ms_100k=$(planning_ms "$work/host_planning.json" "BM_PlanThroughHost/channels:100000")
  if [ -n "$ms_1m" ] && [ -n "$ms_100k" ]; then
    awk -v big="$ms_1m" -v small="$ms_100k" 'BEGIN {
      printf "1M channels through ChannelRefChange (fastest of 5)|%.0f ms|aim < 1 s|%s\n", big, (big < 1000 ? "yes" : "NO")
      printf "10x growth ratio 1M/100k through ChannelRefChange, by time|%.1f|-|-\n", big / small
    }' >>"$FIELDLINK_BENCH_SUMMARY"
  fi
fi

section "fieldlink plan as the channels grow (bench_tool_plan)"
[ -x "$build/bench/bench_tool_plan" ] &&
  run "tool planning" "$build/bench/bench_tool_plan" --benchmark_min_time=0.1

section "polling call and channel write (bench_collect)"
run "polling call" "$build/bench/bench_collect" --benchmark_min_time=0.5

section "hostile command texts (bench_commands)"
run "command cutting" "$build/bench/bench_commands" --benchmark_min_time=0.2

section "instructions per polling call (bench_collect under callgrind)"
# Counted inside CollectDevData only, less the in-memory station's answers:
# the driver and the database stores.
source "$here/callgrind.sh"
polls=2000
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed"
  echo "instructions per polling call, 125-register block|not run: no valgrind|-|-" >>"$FIELDLINK_BENCH_SUMMARY"
  failed=1
else
  station_calls=()
  for call in SendData RecvData RecvDataByLength ClearBuffer SelectDevice; do
    station_calls+=(--toggle-collect="testbed::MemoryStation::$call(*")
  done
  collect_ir=$(FIELDLINK_BENCH_POLLS=$polls callgrind_count "$FIELDLINK_BENCH_PROFILES/collect" \
    --toggle-collect='*Driver::CollectDevData*' "${station_calls[@]}" -- "$build/bench/bench_collect")
  cat "$FIELDLINK_BENCH_PROFILES/collect.log"
  collect_per=$(per_call "$collect_ir" "$polls")
  echo "$collect_per instructions per polling call (60 channels, 125 registers), profile in" \
    "$FIELDLINK_BENCH_PROFILES/collect.out"
  echo "instructions per polling call, 60 channels in one 125-register block (static plug-in, station excluded)|$collect_per|-|-" \
    >>"$FIELDLINK_BENCH_SUMMARY"
fi

section "instructions per polling call against the floor of the host interface (floor_counts.sh)"
"$here/floor_counts.sh" "$build" || failed=1

section "ARMv5 instructions per polling call under qemu (arm_counts.sh)"
# the plug-in and count_poll cross-built for ARMv5 in a tree of their own;
# the target's iconv modules from Debian's armel libc, for the text
arm_build=$root/build/armv5-bench
gconv=$root/build/gconv-armel/usr/lib/arm-linux-gnueabi/gconv
if command -v arm-linux-gnueabi-g++ >/dev/null && command -v qemu-arm >/dev/null; then
  if [ ! -d "$gconv" ] && dpkg --print-foreign-architectures | grep -qx armel; then
    mkdir -p "$root/build/gconv-armel"
    (cd "$root/build/gconv-armel" && apt-get download -qq libc6:armel >/dev/null 2>&1 &&
      dpkg-deb -x libc6_*.deb . && rm -f libc6_*.deb)
  fi
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if cmake -S "$root" -B "$arm_build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-armv5.cmake" -DFIELDLINK_BENCH=ON \
    -DFIELDLINK_TESTS=OFF >/dev/null && cmake --build "$arm_build" --target count_poll >/dev/null; then
    if [ -d "$gconv" ]; then
      GCONV_PATH=$gconv "$here/arm_counts.sh" "$build" "$arm_build" || failed=1
    else
      echo "no armel iconv modules: the mixed workload's text is not converted on ARM"
      "$here/arm_counts.sh" "$build" "$arm_build" || failed=1
    fi
  else
    echo "the ARMv5 bench tree did not build"
    echo "ARMv5 instructions per polling call|not built||NO" >>"$FIELDLINK_BENCH_SUMMARY"
    failed=1
  fi
else
  echo "no ARMv5 cross compiler or qemu-arm"
  echo "ARMv5 instructions per polling call|not run: no cross compiler or qemu-arm||NO" >>"$FIELDLINK_BENCH_SUMMARY"
fi

section "line efficiency (bench_line)"
devices=()
for file in "$root"/examples/*.json; do
  # station files describe the simulator's memory, not a device
  [ -f "$file" ] && [[ $(basename "$file") != *station* ]] && devices+=("$file")
done
run "line efficiency" "$build/bench/bench_line" "${devices[@]}"

# Share of a profile's instructions spent in the allocator: the inclusive
# counts of its outermost entries (the counting hook's when it is linked in).
alloc_share() { # callgrind profile
  callgrind_annotate --inclusive=yes "$1" 2>/dev/null | awk '
    function count(text) { gsub(/,/, "", text); return text + 0 }
    /PROGRAM TOTALS/ { total = count($1) }
    / [^ ]*:(malloc|operator new\(unsigned long\)) / { if (count($1) > get) get = count($1) }
    / [^ ]*:(free|operator delete\(void\*(, unsigned long)?\)) / { if (count($1) > put) put = count($1) }
    END { if (total > 0) printf "%.1f\n", 100 * (get + put) / total }'
}

# Planning's instructions as the channels grow ten-fold, through the host's
# ChannelRefChange and in the block analyser alone.
plan_counts() { # title, program, function to count, aim for the ratio
  local title=$1 program=$2 function=$3 aim=$4 size counts=() share
  for size in 100000 1000000; do
    counts+=("$(FIELDLINK_PLAN_CHANNELS=$size callgrind_count "$FIELDLINK_BENCH_PROFILES/plan-$function-$size" \
      --toggle-collect="*$function*" -- "$program")")
  done
  share=$(alloc_share "$FIELDLINK_BENCH_PROFILES/plan-$function-1000000.out")
  echo "instructions $title: 100k channels ${counts[0]}, 1M channels ${counts[1]}, malloc/free ${share:-?} % at 1M"
  awk -v title="$title" -v small="${counts[0]}" -v big="${counts[1]}" -v aim="$aim" -v share="$share" 'BEGIN {
    if (small + 0 > 0 && big + 0 > 0) {
      r = big / small
      printf "10x growth ratio 1M/100k %s, by instructions|%.2f (%.0f vs %.0f)|%s|%s\n", title, r, big, small,
        (aim == "" ? "-" : "aim <= " aim), (aim == "" ? "-" : r <= aim + 0 ? "yes" : "NO")
    }
    # the host path is the one with an aim: below the share it once had
    if (share != "")
      printf "malloc/free share of planning 1M channels %s, by instructions|%.1f %%|%s|%s\n", title, share,
        (aim == "" ? "-" : "aim < 38 %"), (aim == "" ? "-" : share + 0 < 38 ? "yes" : "NO")
  }' >>"$FIELDLINK_BENCH_SUMMARY"
}

if command -v valgrind >/dev/null; then
  [ -x "$build/bench/bench_host_planning" ] &&
    plan_counts "through ChannelRefChange" "$build/bench/bench_host_planning" ChannelRefChange 11
  [ -x "$build/bench/bench_planning" ] &&
    plan_counts "in the block analyser" "$build/bench/bench_planning" BlockAnalyzer::MakeBlock ""
fi

section "memory (bench_memory)"
run "memory" "$build/bench/bench_memory"

section "instructions per call against libmodbus on a pty (scan_rate.sh)"
"$here/scan_rate.sh" "$build" || failed=1

section "polling rate of the tools against libmodbus and the driver loop (tool_rate.py)"
if [ -x "$build/tools/fieldlink" ] && [ -x "$build/bench/libmodbus_master" ]; then
  /usr/bin/python3 "$here/tool_rate.py" "$build" "$root" || {
    echo "tool rate|FAILED||NO" >>"$FIELDLINK_BENCH_SUMMARY"
    failed=1
  }
else
  echo "tool rate|not built||NO" >>"$FIELDLINK_BENCH_SUMMARY"
fi

section "serve page at 20 updates a second, 1 000 channels (serve_page.py)"
if [ -x "$build/tools/fieldlink" ]; then
  /usr/bin/python3 "$here/serve_page.py" "$build/tools/fieldlink" "$root" || {
    echo "serve page|FAILED||NO" >>"$FIELDLINK_BENCH_SUMMARY"
    failed=1
  }
else
  echo "serve page|not built||NO" >>"$FIELDLINK_BENCH_SUMMARY"
fi

section "summary"
awk -F'|' '
  { for (i = 1; i <= 4; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    split("figure|value|aim|met", head, "|")
    for (i = 1; i <= 4; ++i) if (length(head[i]) > width[i]) width[i] = length(head[i])
    line = sprintf("%-*s | %-*s | %-*s | %s", width[1], head[1], width[2], head[2], width[3], head[3], head[4])
    print line
    gsub(/[^|]/, "-", line); gsub(/\|/, "+", line); print line
    for (r = 1; r <= NR; ++r)
      printf "%-*s | %-*s | %-*s | %s\n", width[1], cell[r, 1], width[2], cell[r, 2], width[3], cell[r, 3], cell[r, 4]
  }' "$FIELDLINK_BENCH_SUMMARY"
exit $failed
