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
# examples/demo-station.json answering on PEER with the options given; each
# waited for up to 20 s, as a loaded machine may need.
start_station() { # LINE PEER [sim options]
  socat "pty,raw,echo=0,link=$work/$1" "pty,raw,echo=0,link=$work/$2" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 400); do [ -e "$work/$1" ] && [ -e "$work/$2" ] && break; sleep 0.05; done
  : >"$work/$2.log"
  "$tool" sim "$root/examples/demo-station.json" --port "$work/$2" "${@:3}" 2>"$work/$2.log" &
  pids+=($!)
  for _ in $(seq 400); do grep -q 'Ctrl-C' "$work/$2.log" && break; sleep 0.05; done
  grep -q 'Ctrl-C' "$work/$2.log" || fail "the station on $2 did not start"
}

# Runs a table of cases from stdin, one a line: the exit status the command
# must give, the command line (after "fieldlink"), the stream (out or err) and
# a text that must (or, with !, must not) appear in it. In command lines @dev
# and @swapped stand for the example devices, @w for $work, @root for $root.
# Cases in a row with the same exit status and command line check one run of
# it; a blank or comment line between them makes the command run again.
run_cases() {
  local count=0 want line stream text status args previous=
  while IFS='|' read -r want line stream text; do
    if [ -z "$want" ] || [ "${want:0:1}" = "#" ]; then
      previous=
      continue
    fi
    line=${line//@dev/$root/examples/demo-device.json}
    line=${line//@swapped/$root/examples/demo-device-swapped.json}
    line=${line//@w/$work}
    line=${line//@root/$root}
    text=${text//@w/$work}
    if [ "$want|$line" != "$previous" ]; then
      eval "args=($line)"
      "$tool" "${args[@]}" >"$work/out" 2>"$work/err"
      status=$?
      previous="$want|$line"
    fi
    if [ "$status" -ne "$want" ]; then
      cat "$work/out" "$work/err" >&2
      fail "fieldlink $line: exit status $status, not $want"
    fi
    if [ "${text:0:1}" = "!" ]; then
      if grep -qF -- "${text:1}" "$work/$stream"; then
        cat "$work/$stream" >&2
        fail "fieldlink $line: '${text:1}' in $stream"
      fi
    elif [ -n "$text" ] && ! grep -qF -- "$text" "$work/$stream"; then
      cat "$work/out" "$work/err" >&2
      fail "fieldlink $line: '$text' not in $stream"
    fi
    count=$((count + 1))
  done
  echo "$count cases"
}
