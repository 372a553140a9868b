# Instruction counts under callgrind, collected only inside one function (and
# its callees): sourced by bench/run.sh and bench/scan_rate.sh. Counts do not
# move with the load of a shared machine, as wall times do.

# Runs a program under callgrind; prints the instructions executed inside the
# functions its --toggle-collect options name. The program's own output goes
# to OUT.log, callgrind's profile to OUT.out (for callgrind_annotate).
#   callgrind_count OUT --toggle-collect=FUNCTION... -- PROGRAM ARGUMENTS...
callgrind_count() {
  local out=$1 options=()
  shift
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options+=("$1")
    shift
  done
  shift
  valgrind --tool=callgrind --collect-atstart=no "${options[@]}" \
    --callgrind-out-file="$out.out" "$@" >"$out.log" 2>"$out.valgrind.log" || return 1
  awk '/^(summary|totals):/ { print $2; exit }' "$out.out"
}

# instructions / calls, or "-" when either is missing
per_call() { # instructions, calls
  awk -v i="$1" -v c="$2" 'BEGIN { if (i > 0 && c > 0) printf "%.0f\n", i / c; else print "-" }'
}
