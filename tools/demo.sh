#!/usr/bin/env bash
# The demo: a simulated station on one end of a virtual serial line, the
# fieldlink tool polling it on the other end through the driver plug-in.
#   tools/demo.sh BUILD_DIR      (./dev demo calls it with build/native)
set -euo pipefail

build=$(cd "${1:?usage: tools/demo.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# every command runs from the repository's root, so the $ lines paste there
cd "$root"
tool="$build/tools/fieldlink"
tool=${tool#"$root/"}
examples=examples
[ -x "$tool" ] || { echo "demo: $tool is missing; build first" >&2; exit 1; }

work=$(mktemp -d /tmp/fieldlink-demo.XXXXXX)
line_a="$work/ttyA"
pids=()
cleanup() {
  # the simulator first, then the line it sits on
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # test..., up to 20 s: a loaded machine may start the station late
  for _ in $(seq 400); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  echo "demo: timed out waiting for: $*" >&2
  return 1
}

# The words as a shell reads them back: quoted when they hold anything but
# plain characters.
quote() {
  local word out=()
  for word in "$@"; do
    if [[ $word =~ ^[A-Za-z0-9_./=:,@%+-]+$ ]]; then
      out+=("$word")
    else
      out+=("'${word//\'/\'\\\'\'}'")
    fi
  done
  echo "${out[*]}"
}

step() { printf '\n== %s\n$ %s\n' "$1" "$(quote "${@:2}")"; "${@:2}"; }

# the simulator makes the virtual line itself and names it when it answers
"$tool" sim "$examples/demo-station.json" --pty "$line_a" >"$work/sim.out" 2>"$work/sim.log" &
pids+=($!)
wait_for grep -q 'Ctrl-C' "$work/sim.log"

device="$examples/demo-device.json"
swapped="$examples/demo-device-swapped.json"

step "The read requests the driver plans for the demo device" \
  "$tool" plan "$device"
step "Three polling cycles: bits, coils, 16- and 32-bit integers, float, BCD, GB18030 text" \
  "$tool" run "$device" --port "$line_a" --cycles 3 --interval 200
step "The same station with other byte orders and UTF-16 text" \
  "$tool" run "$swapped" --port "$line_a" --cycles 1
step "Channel writes: a register (function 16), a coil (function 5), a byte (read, then function 6), a text" \
  "$tool" write "$device" --port "$line_a" setpoint=1500 pump_on=off mode=9 'label=Station B2'
step "Read back" \
  "$tool" run "$device" --port "$line_a" --cycles 1
step "Script commands with their read-back, every frame traced" \
  "$tool" exec "$device" --port "$line_a" --trace \
  --var a=int --var b=int --var rc=int --var table=text --var baud=int --var bits=int \
  --var stop=double --var parity=int \
  'writep(HR,0,WUB,2,1600,65516,rc)' 'readp(HR,0,WB,2,a,b,rc)' \
  'readblock(HR,4,[DUB][DB],1,table)' 'GetCommPara(baud,bits,stop,parity)'
kill -INT "${pids[0]}" && wait "${pids[0]}" 2>/dev/null || true
unset 'pids[0]'
printf '\n== Done; the simulator says: %s\n' "$(tail -n 1 "$work/sim.log")"
cat <<RECIPE

== The same by hand, from $root:
\$ sim=\$($(quote "$tool" sim "$examples/demo-station.json" --pty /tmp/ttyA --background))
\$ $(quote "$tool" run "$device" --port /tmp/ttyA --cycles 3)
\$ kill \$sim
RECIPE
printf '\n== Next, the live page (open http://127.0.0.1:8080/, Ctrl-C ends):\n$ %s\n' "sim=\$($tool sim $examples/demo-station.json --pty /tmp/ttyA --background); $tool serve $device --port /tmp/ttyA; kill \$sim"
