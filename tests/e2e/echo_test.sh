#!/usr/bin/env bash
# Adapters that hand back what is sent, and stations whose bytes come slowly:
# right values with --echo, a hint without it, a collision failing as a line
# fault, and a hint towards --frame-gap.
#   echo_test.sh PATH/TO/fieldlink SOURCE_DIR
set -uo pipefail
tool=$1
root=$2
# shellcheck source=tests/e2e/cli_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_support.sh" echo

# A station on a virtual line LINK, started with the sim options given.
sim_on() { # LINK [sim options]
  local pid
  pid=$("$tool" sim "$root/examples/demo-station.json" --pty "$work/$1" --background "${@:2}" \
    2>"$work/$1.err") || { cat "$work/$1.err" >&2; fail "sim ${*:2}"; }
  pids+=("$pid")
}

# Every line of FILE that starts with PREFIX reads VALUE (fresh or stale) or
# "-" (never read): no other value was ever stored.
only_value() { # FILE PREFIX VALUE
  local wrong
  wrong=$(awk -v p="$2" -v v="$3" '$1 == p && $2 != v && $2 != "-"' "$1")
  [ -z "$wrong" ] || { cat "$1" >&2; fail "a value other than $3 in $1: $wrong"; }
}

link="--baud 19200 --parity even"
jq '.link.echo=true' "$root/examples/demo-device.json" >"$work/echo-device.json"
jq '.link.echo=true' "$root/examples/demo-station.json" >"$work/echo-station.json"

sim_on echo --echo
sim_on plain
sim_on collide --echo --collide-every 2
sim_on slow --byte-gap 60
sim_on slow2 --station-fault 1:byte-gap=60

run_cases <<CASES
# through an echoing adapter: right values with --echo (or "echo" in the link)
0|read --port @w/echo $link --ref 0 --count 2 --echo|out|[0]: 1200
0|read --port @w/echo $link --ref 0 --count 2 --echo|out|[1]: 65496
0|read --port @w/echo $link --ref 0 --count 2 --echo|err|!add --echo

0|run @w/echo-device.json --port @w/echo --cycles 2 --interval 0|out|0 errors
0|run @w/echo-device.json --port @w/echo --cycles 2 --interval 0|out|1200             fresh

0|scan --port @w/echo --stations 1-2 --timeout 500 --echo|out|station 1 at 19200 8E1: [0]: 1200
0|scan --port @w/echo --stations 1-2 --timeout 500 --echo|out|1 station found
# a virtual line at another setting carries nothing: that is not the adapter
0|scan --port @w/echo --stations 1-2 --timeout 500 --echo|err|!drop --echo

# without --echo: the hint, and no value
1|read --port @w/echo $link --ref 0 --count 2 --cycles 2 --interval 0|err|the adapter echoes what is sent: add --echo
1|read --port @w/echo $link --ref 0 --count 2 --cycles 2 --interval 0|out|[0]: -

1|scan --port @w/echo --stations 1-2 --timeout 500|err|the adapter echoes what is sent: add --echo
1|scan --port @w/echo --stations 1-2 --timeout 500|out|0 stations found
1|scan --port @w/echo --stations 1-2 --timeout 500|out|!heard bytes but no valid reply

# --echo on an adapter that does not echo: the reply is no echo
1|read --port @w/plain $link --ref 0 --echo|err|the echo differs from what was sent
1|read --port @w/plain $link --ref 0 --echo|err|drop --echo
1|read --port @w/plain $link --ref 0 --echo|out|[0]: -

# a station whose bytes come 60 ms apart: the hint names --frame-gap
1|read --port @w/slow $link --ref 0 --count 2|err|1005
1|read --port @w/slow $link --ref 0 --count 2|err|raise --frame-gap
0|read --port @w/slow2 $link --ref 0 --count 2 --frame-gap 150|out|[0]: 1200
0|read --port @w/slow2 $link --ref 0 --count 2 --frame-gap 150|err|!--frame-gap
CASES

# without --echo no cycle stores a value, however often it reads
"$tool" read --port "$work/echo" $link --ref 0 --count 2 --cycles 3 --interval 0 \
  --timeout 200 >"$work/plain.out" 2>"$work/plain.err"
for ref in 0 1; do
  [ "$(grep -cxF -- "[$ref]: -" "$work/plain.out")" = 3 ] ||
    { cat "$work/plain.out" >&2; fail "a value stored without --echo"; }
done

# a collision on every second request fails that call as a line fault, the
# line stays up, and every value shown is the station's
"$tool" read --port "$work/collide" $link --ref 0 --count 2 --echo --cycles 6 --interval 0 \
  --timeout 500 >"$work/collide.out" 2>"$work/collide.err"
status=$?
[ "$status" = 1 ] || { cat "$work/collide.err" >&2; fail "read through collisions: exit $status"; }
expect_in "1 x 1006" "$work/collide.err"
expect_in "the echo differs from what was sent" "$work/collide.err"
expect_in "a collision" "$work/collide.err"
if grep -qF "line lost" "$work/collide.err"; then
  cat "$work/collide.err" >&2
  fail "a line that collides was taken for lost"
fi
grep -qxF -- "[0]: 1200" "$work/collide.out" || { cat "$work/collide.out" >&2; fail "no good read between collisions"; }
only_value "$work/collide.out" "[0]:" 1200
only_value "$work/collide.out" "[1]:" 65496

# two stations behind one echoing adapter, each device's "link" saying so
for s in 5 6; do
  jq ".station=$s | .holding_registers[0].u16=$((s * 100))" "$root/examples/demo-station.json" \
    >"$work/station$s.json"
  jq ".property.station=$s" "$work/echo-device.json" >"$work/echo$s.json"
done
for s in 5 6; do
  jq ".property.station=$s | .property.timeout=200" "$root/examples/demo-device.json" \
    >"$work/plain$s.json"
done
bus=$("$tool" sim "$work/station5.json" "$work/station6.json" --pty "$work/bus" --echo \
  --background 2>"$work/bus.err") || { cat "$work/bus.err" >&2; fail "sim --echo with two stations"; }
pids+=("$bus")
run_cases <<'CASES'
0|run @w/echo5.json @w/echo6.json --port @w/bus --cycles 2 --interval 0|out|WUB   500              fresh
0|run @w/echo5.json @w/echo6.json --port @w/bus --cycles 2 --interval 0|out|WUB   600              fresh
2|run @w/echo5.json @w/plain6.json --port @w/bus --cycles 1|err|disagree on the echo (on against off)
1|run @w/plain5.json @w/plain6.json --port @w/bus --cycles 1|err|the adapter echoes what is sent: add --echo
1|run @w/plain5.json @w/plain6.json --port @w/bus --cycles 1|out|!fresh
CASES

# a station file's link says the same as sim --echo; garbling needs an echo
pid=$("$tool" sim "$work/echo-station.json" --pty "$work/filed" --background 2>"$work/filed.err") ||
  { cat "$work/filed.err" >&2; fail "sim of a station file with an echo"; }
pids+=("$pid")
run_cases <<'CASES'
0|read --port @w/filed --baud 19200 --parity even --ref 0 --echo|out|[0]: 1200
2|sim @root/examples/demo-station.json --pty @w/x --collide-every 2|err|--collide-every garbles echoes: it needs --echo
CASES

# the device file keeps "echo" in its link
run_cases <<CASES
0|read --port @w/echo $link --ref 0 --echo --save @w/saved.json|out|[0]: 1200
CASES
[ "$(jq .link.echo "$work/saved.json")" = true ] || fail "--save lost the echo: $(cat "$work/saved.json")"
echo "echo test passed"
