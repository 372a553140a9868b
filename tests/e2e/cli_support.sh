# Shared by the command-line test scripts (sourced): a work folder removed at
# exit with every background process started into pids, failure reports, and
# a simulated station on a virtual line.
#   source cli_support.sh NAME     (needs $tool and $root)
work=$(mktemp -d "/tmp/fieldlink-$1.XXXXXX")
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_in() { grep -qF -- "$1" "$2" || { cat "$2" >&2; fail "'$1' not in $2"; }; }

# A socat pair LINE <-> PEER in $work, and the station of
# examples/demo-station.json answering on PEER with the options given.
start_station() { # LINE PEER [sim options]
  socat "pty,raw,echo=0,link=$work/$1" "pty,raw,echo=0,link=$work/$2" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$work/$1" ] && [ -e "$work/$2" ] && break; sleep 0.05; done
  : >"$work/$2.log"
  "$tool" sim "$root/examples/demo-station.json" --port "$work/$2" "${@:3}" 2>"$work/$2.log" &
  pids+=($!)
  for _ in $(seq 100); do grep -q 'Ctrl-C' "$work/$2.log" && break; sleep 0.05; done
  grep -q 'Ctrl-C' "$work/$2.log" || fail "the station on $2 did not start"
}
