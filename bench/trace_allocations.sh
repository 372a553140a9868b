#!/usr/bin/env bash
# Where the steady-state allocations of a polling call and of a split write
# come from: runs bench_collect's trace mode under gdb with a breakpoint on
# every allocation and prints, per call, the project line nearest to each
# allocation with a count. Build with debug information (RelWithDebInfo).
#   bench/trace_allocations.sh BUILD_DIR
set -euo pipefail
binary=${1:?usage: trace_allocations.sh BUILD_DIR}/bench/bench_collect
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
commands=$(mktemp)
trap 'rm -f "$commands"' EXIT
cat >"$commands" <<'GDB'
set pagination off
set print frame-arguments none
break heap_hook_allocation_seen
commands
silent
printf "-- allocation\n"
backtrace 30
continue
end
run
GDB
FIELDLINK_BENCH_TRAP=1 gdb -q -batch -x "$commands" "$binary" 2>&1 |
  awk -v src="$source_dir/" '
    function flush() {
      if (open) print (found == "" ? "(outside the project)" : found)
      open = 0
    }
    /^== / { flush(); print; next }
    /^-- allocation/ { flush(); open = 1; found = ""; next }
    open && found == "" && index($0, " at " src) && index($0, ".cpp:") && !index($0, src "bench/") {
      line = $0; sub(/.* at /, "", line); sub(src, "", line)
      name = $0; sub(/^#[0-9]+ +(0x[0-9a-f]+ in )?/, "", name); sub(/ \(.*/, "", name)
      found = line "  " name
    }
    END { flush() }' |
  awk '
    function report() { if (block != "") print block; for (k in count) printf "  %3d x %s\n", count[k], k }
    /^== / { report(); block = $0; delete count; next }
    { count[$0]++ }
    END { report() }'
