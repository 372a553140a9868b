#!/usr/bin/env bash
# First contact with a device, end to end: the simulator's own virtual line
# started in the background, read and scan against it (values as the station
# file holds them, frames in --trace), a read saved as a device file and run,
# the progress bar on a terminal only, and an installed tool that finds its
# plug-in.
#   cli_first_contact_test.sh PATH/TO/fieldlink SOURCE_DIR BUILD_DIR
set -uo pipefail
tool=$1
root=$2
build=$3
# shellcheck source=tests/e2e/cli_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_support.sh" first

# the recipe of the README: returns once the station answers, prints its pid;
# station 1 at 19200 8E1, exception 2 for holding registers 500..509
sim=$("$tool" sim "$root/examples/demo-station.json" --pty "$work/line" --background \
  --exception 2@500-509:3 2>"$work/sim.err") || { cat "$work/sim.err" >&2; fail "sim --background"; }
[[ $sim =~ ^[0-9]+$ ]] && kill -0 "$sim" || fail "sim --background printed '$sim', not a running pid"
pids+=("$sim")

# a station whose every reply has a bad CRC: heard, but not found
noisy=$("$tool" sim "$root/examples/demo-station.json" --pty "$work/noisy" --background \
  --corrupt-every 1 2>"$work/noisy.err") || { cat "$work/noisy.err" >&2; fail "sim --background"; }
pids+=("$noisy")

# registers that decode to nothing good: a text that is no GB18030, a BCD
# register with digits above 9, a NaN and an infinity; and a float of 17 digits
cat >"$work/odd-station.json" <<'JSON'
{"station": 1, "link": {"baud": 19200, "data_bits": 8, "parity": "none", "stop_bits": 1},
 "holding_registers": [{"address": 0, "u16": 1200}, {"address": 8, "float": 229.85},
  {"address": 30, "words": ["0x075B", "0xCD15", "0x6643"]}, {"address": 40, "words": ["0xBEEF"]},
  {"address": 50, "words": ["0x7FC0", "0x0000", "0xFF80", "0x0000"]}]}
JSON
odd=$("$tool" sim "$work/odd-station.json" --pty "$work/odd" --background 2>"$work/odd.err") ||
  { cat "$work/odd.err" >&2; fail "sim --background"; }
pids+=("$odd")

# a station that names itself through function 43/14 in two replies and
# refuses function 17
socat "pty,raw,echo=0,link=$work/ident" "pty,raw,echo=0,link=$work/ident-peer" 2>/dev/null &
pids+=($!)
for _ in $(seq 400); do [ -e "$work/ident-peer" ] && break; sleep 0.05; done
python3 "$(dirname "${BASH_SOURCE[0]}")/identify_station.py" "$work/ident-peer" 2>"$work/ident.err" &
pids+=($!)
for _ in $(seq 400); do grep -q 'Ctrl-C' "$work/ident.err" && break; sleep 0.05; done

# a link planted where a file is to be written, pointing at a file it must not touch
echo 'hand-grown' >"$work/precious.json"
ln -s "$work/precious.json" "$work/planted.json"

run_cases <<'CASES'
# read: values as the station file holds them, in every type and byte order
0|read --port @w/line --baud 19200 --ref 0 --count 3|out|[0]: 1200
0|read --port @w/line --baud 19200 --ref 0 --count 3|out|[1]: 65496
0|read --port @w/line --baud 19200 --ref 1 --type i16|out|[1]: -40
0|read --port @w/line --baud 19200 --ref 2 --type hex|out|[2]: 0x0009
0|read --port @w/line --baud 19200 --ref 4 --count 2 --type u32 --order 3412|out|[4]: 3000000000
0|read --port @w/line --baud 19200 --ref 4 --count 2 --type u32 --order 3412|out|[6]: 4294843840
0|read --port @w/line --baud 19200 --ref 6 --type i32 --order 3412|out|[6]: -123456
0|read --port @w/line --baud 19200 --ref 8 --type float|out|[8]: 21.5
0|read --port @w/line --baud 19200 --ref 10 --type bcd16|out|[10]: 1234
0|read --port @w/line --baud 19200 --ref 11 --type bcd32 --order 3412|out|[11]: 12345678
0|read --port @w/line --baud 19200 --ref 300 --type u16 --order 2143|out|[300]: 4660
0|read --port @w/line --baud 19200 --ref 302 --type u32 --order 4321|out|[302]: 287454020
0|read --port @w/line --baud 19200 --ref 306 --type float --order 3412|out|[306]: -1.25
0|read --port @w/line --baud 19200 --ref 20 --count 8 --type text|out|[20]: "泵站 A1"
0|read --port @w/line --baud 19200 --table input --ref 0 --count 2 --type float|out|[0]: 3.75
0|read --port @w/line --baud 19200 --table input --ref 2|out|[2]: 512
0|read --port @w/line --baud 19200 --table coils --count 6|out|[5]: 1
0|read --port @w/line --baud 19200 --table coils --count 6|out|[4]: 0
0|read --port @w/line --baud 19200 --table discrete --count 4|out|[3]: 1
# a decode that failed shows the raw registers beside what the driver stored
0|read --port @w/odd --baud 19200 --ref 30 --count 3 --type text|out|[30]: ""  (raw 075B CD15 6643: not a GB18030 text)
0|read --port @w/odd --baud 19200 --ref 40 --type bcd16|out|[40]: 0  (raw BEEF: not BCD)
0|read --port @w/odd --baud 19200 --ref 50 --count 2 --type float|out|[50]: nan  (raw 7FC0 0000: not a number)
0|read --port @w/odd --baud 19200 --ref 50 --count 2 --type float|out|[52]: -inf  (raw FF80 0000: infinite)
0|read --port @w/odd --baud 19200 --ref 50 --count 2 --type float --json|out|"value":"nan","fresh":true,"age_cycles":0,"age_ms":
0|read --port @w/odd --baud 19200 --ref 50 --count 2 --type float --json|out|"ref":52,"raw":"FF80 0000","doubt":"infinite"}
0|read --port @w/odd --baud 19200 --ref 30 --count 3 --type text --json|out|"value":"","fresh":true
0|read --port @w/odd --baud 19200 --ref 30 --count 3 --type text --json|out|"raw":"075B CD15 6643","doubt":"not a GB18030 text"
0|read --port @w/odd --baud 19200 --ref 0 --count 2|out|!raw
0|read --port @w/line --baud 19200 --ref 10 --type bcd16 --json|out|!raw
0|read --port @w/line --baud 19200 --ref 20 --count 8 --type text|out|!raw
1|read --port @w/odd --baud 19200 --ref 50 --type float --station 9 --timeout 50 --json|out|"value":null,"fresh":false
# a float's shortest text that reads back as the same float
0|read --port @w/odd --baud 19200 --ref 8 --type float --json|out|"value":229.85,
0|read --port @w/odd --baud 19200 --ref 8 --type float|out|[8]: 229.85
# references as manuals write them: the table from the prefix, the wire address beside
0|read --port @w/line --baud 19200 --ref 40001|out|[40001] (HR 0): 1200
0|read --port @w/line --baud 19200 --ref 40001 --trace|err|> 01 03 00 00 00 01
0|read --port @w/line --baud 19200 --ref 40002 --type i16|out|[40002] (HR 1): -40
0|read --port @w/line --baud 19200 --ref 400009 --type float|out|[400009] (HR 8): 21.5
0|read --port @w/line --baud 19200 --ref 30003|out|[30003] (IR 2): 512
0|read --port @w/line --baud 19200 --ref 10004|out|[10004] (DI 3): 1
0|read --port @w/line --baud 19200 --ref 00006|out|[00006] (C 5): 1
0|read --port @w/line --baud 19200 --ref 1 --one-based --count 2|out|[2] (HR 1): 65496
0|read --port @w/line --baud 19200 --ref 40001 --json|out|"ref":40001,"address":0}
0|read --port @w/line --baud 19200 --ref 0|out|!(HR
0|read --port @w/line --baud 19200 --ref 30001 --table input|err|warning: --ref 30001 with --table input is input address 30001; for the manual's 30001 leave --table out
0|read --port @w/line --baud 19200 --ref 30001 --table input --trace|err|> 01 04 75 31 00 01
0|read --port @w/line --baud 19200 --ref 20001|out|[20001]: 0
2|read --port @w/line --ref 0 --one-based|err|--ref 0: with --one-based the first is 1
2|read --port @w/line --ref 4x001|err|--ref 4x001 is not an address (0..65535) or a reference like 40001
0|scan --port @w/line --stations 1 --baud 19200 --ref 40009 --type float --timeout 500|out|station 1 at 19200 8N1: [40009] (HR 8): 21.5
# messages in the tool's own words
2|run @w/odd-station.json --port @w/line|err|@w/odd-station.json looks like a station file (its tables are what a simulated station holds): fieldlink sim takes it
2|read --port @w/line --baud 9600,19200|err|--baud 9600,19200 is not a number; read takes one value (scan tries a list)
0|read --port @w/line --baud 19200 --station 9 --station 1|out|[0]: 1200
2|read --port @w/nothere --baud 19200|err|@w/nothere: No such file or directory: 
2|read --port @w/nothere --baud 19200|err|serial port
0|exec --help|out|README.md, section "Command language", has the rest
2|frobnicate|err|frobnicate is not a command; the commands are read, scan,
2|serve @w/odd-station.json @w/odd-station.json --port @w/line|err|@w/odd-station.json looks like a station file
2||err|give a command: read, scan,
# the driver's own frames: one request, or three for more than 125 registers
0|read --port @w/line --baud 19200 --ref 0 --count 3 --trace|err|> 01 03 00 00 00 03 05 CB
0|read --port @w/line --baud 19200 --ref 0 --count 300 --trace|err|> 01 03 00 00 00 7D
0|read --port @w/line --baud 19200 --ref 0 --count 300 --trace|err|> 01 03 00 7D 00 7D
0|read --port @w/line --baud 19200 --ref 0 --count 300 --trace|err|> 01 03 00 FA 00 32
0|read --port @w/line --baud 19200 --ref 0 --count 300|out|[299]: 0
0|read --port @w/line --baud 19200 --table coils --ref 0 --count 2001 --trace|err|> 01 01 07 D0 00 01
0|read --port @w/line --baud 19200 --table coils --count 6 --trace|err|> 01 01 00 00 00 06
# JSON and CSV, cycles
0|read --port @w/line --baud 19200 --count 2 --json|out|"value":1200,"fresh":true,"age_cycles":0,"age_ms":
0|read --port @w/line --baud 19200 --count 2 --json|out|{"time":"20
0|read --port @w/line --baud 19200 --count 2 --csv|out|time,holding_0,holding_1
0|read --port @w/line --baud 19200 --count 2 --csv|out|Z,1200,65496
0|read --port @w/line --baud 19200 --count 1 --cycles 2 --interval 0|out|-- cycle 2
# a station that refuses, one that is not there, and options that cannot be read
1|read --port @w/line --baud 19200 --ref 500|err|1009 exception 2 (illegal data address)
1|read --port @w/line --baud 19200 --station 9 --timeout 50|out|[0]: -
1|read --port @w/line --baud 19200 --station 9 --timeout 50|err|no reply from station 9 at 19200 8N1
1|read --port @w/line --baud 9600 --timeout 50|err|no reply from station 1 at 9600 8N1
2|read --port @w/line --table coils --type float|err|--type float: coils hold bits; leave --type out
2|read --port @w/line --type bit|err|--type bit: registers hold u16, i16, ... values
2|read --port @w/line --table outputs|err|--table outputs is not holding, input, coils or discrete
2|read --port @w/line --order 1243|err|--order 1243 is not 1234, 2143, 3412 or 4321
2|read --port @w/line --ref 65535 --count 2|err|--ref 65535 --count 2 ends past address 65535
2|read --port @w/line --ref 65535 --type u32|err|--ref 65535 --count 1 ends past address 65535
2|read --port @w/line --count 0|err|--count 0 is outside 1..65536
2|read --port @w/line --count 126 --type text|err|--count 126 is outside 1..125 (a text comes in one request)
2|read --port @w/line --cycles 0|err|0: a number of cycles is 1..
2|read --port @w/line --cycles 2 --forever|err|excludes
2|read --port @w/line --json --csv|err|excludes
2|read --port @w/line --save @w/nodir/dev.json|err|@w/nodir/dev.json
# save: the read as a device file, which run and plan take as it is
0|read --port @w/line --baud 19200 --parity even --ref 4 --count 2 --type u32 --order 3412 --save @w/dev.json|out|[4]: 3000000000
0|plan @w/dev.json|out|at 19200 8E1
0|plan @w/dev.json|out|holding_4 holding_6
0|run @w/dev.json --port @w/line --cycles 1|out|holding_6          HR          6  DUB   4294843840
# an existing file is kept unless --force; a symbolic link is never written through
2|read --port @w/line --baud 19200 --ref 0 --save @w/dev.json --trace|err|@w/dev.json exists; give --force to replace it
2|read --port @w/line --baud 19200 --ref 0 --save @w/dev.json --trace|err|!>
0|plan @w/dev.json|out|holding_4 holding_6
2|read --port @w/line --baud 19200 --ref 0 --save @w/planted.json --force|err|@w/planted.json is a symbolic link; give the file itself
2|blob encode @w/dev.json -o @w/planted.json --force|err|@w/planted.json is a symbolic link
2|blob encode @w/dev.json -o @w/dev.json|err|@w/dev.json exists; give --force to replace it
0|read --port @w/line --baud 19200 --ref 0 --save @w/dev.json --force|out|[0]: 1200
0|plan @w/dev.json|out|holding_0
0|blob encode @w/dev.json -o @w/dev.bin|err|
2|blob encode @w/dev.json -o @w/dev.bin|err|exists
0|blob encode @w/dev.json -o @w/dev.bin --force|err|
# scan: present when it answers at all, an exception reply included; only at its own rate
# (a station that answers waits 500 ms, not the default 100, so that a loaded machine finds it)
0|scan --port @w/line --stations 1-3 --baud 9600,19200 --timeout 500|out|station 1 at 19200 8N1: [0]: 1200  (reply 01 03 02 04 B0 BB 30)
0|scan --port @w/line --stations 1-3 --baud 9600,19200 --timeout 500|out|1 station found in
0|scan --port @w/line --stations 1-3 --baud 9600,19200 --timeout 500|out|!station 1 at 9600
0|scan --port @w/line --stations 1-3 --baud 9600,19200 --timeout 500|out|(6 tries)
0|scan --port @w/line --stations 1 --baud 19200 --ref 500 --timeout 500|out|station 1 at 19200 8N1: 1009 exception 2 (illegal data address)  (reply 01 83 02 C0 F1)
0|scan --port @w/line --stations 3,1,2 --baud 19200 --first --timeout 500 --trace|err|> 01 03 00 00 00 01 84 0A
0|scan --port @w/line --stations 3,1,2 --baud 19200 --first --timeout 500|out|(2 tries)
0|scan --port @w/line --stations 1 --baud 19200 --parity none,even --timeout 500|out|1 at 19200 8N1, 1 at 19200 8E1
0|scan --port @w/line --stations 1-2 --baud 19200 --parity none,even --timeout 500|out|1 station (at 2 settings) found in
0|scan --port @w/line --stations 1 --baud 19200 --timeout 500|out|(1 try): 1 at 19200 8N1
# by default 19200 8E1, the Modbus default, first, then 9600 8N1
0|scan --port @w/line --stations 1 --timeout 500|out|scanning 1 station address at 2 settings
0|scan --port @w/line --stations 1 --timeout 500|out|station 1 at 19200 8E1: [0]: 1200
0|scan --port @w/line --stations 1 --timeout 500|out|1 station found in
0|scan --port @w/line --stations 1 --timeout 500|out|(2 tries): 1 at 19200 8E1
# what the station says about itself (the simulator, through libmodbus, answers
# function 43 only after half a second: a long time-out)
0|scan --port @w/line --stations 1 --baud 19200 --timeout 3000 --identify|out|  report server ID (function 17): B4 FF
0|scan --port @w/line --stations 1 --baud 19200 --timeout 3000 --identify|out|  device identification (function 43/14): not supported (exception 1)
0|scan --port @w/line --stations 1 --baud 19200 --timeout 3000 --identify --trace|err|> 01 2B 0E 01 00 70 77
0|scan --port @w/ident --stations 1 --baud 19200 --timeout 1000 --identify|out|  report server ID (function 17): not supported (exception 1)
0|scan --port @w/ident --stations 1 --baud 19200 --timeout 1000 --identify|out|  device identification (function 43/14):
0|scan --port @w/ident --stations 1 --baud 19200 --timeout 1000 --identify|out|    vendor: Example Works
0|scan --port @w/ident --stations 1 --baud 19200 --timeout 1000 --identify|out|    revision: 1.2
0|scan --port @w/ident --stations 1 --baud 19200 --timeout 1000 --identify --trace|err|> 01 2B 0E 01 02
1|scan --port @w/line --stations 2-4 --baud 19200 --timeout 20|out|0 stations found
1|scan --port @w/noisy --stations 1-2 --baud 19200 --timeout 500|out|at 19200 8N1: 1 try heard bytes but no valid reply (1003
1|scan --port @w/noisy --stations 1-2 --baud 19200 --timeout 500|out|0 stations found
1|read --port @w/noisy --baud 19200|err|1 x 1003
2|scan --port @w/line --stations 0-3|err|--stations 0-3: give addresses or ranges within 1..247
2|scan --port @w/line --stations 5-2|err|give addresses or ranges within 1..247
2|scan --port @w/line --stations 1,x|err|give addresses or ranges within 1..247
2|scan --port @w/line --baud 9600,1234|err|--baud 1234 is not in the link table
2|scan --port @w/line --timeout 0|err|0: a time-out in ms is 1..65535
2|scan --port @w/line --table coils --type float|err|coils hold bits
# the simulator needs a line: a port or its own
2|sim @root/examples/demo-station.json|err|sim needs --port PATH or --pty [LINK]
2|sim @root/examples/demo-station.json --pty @w/x --port @w/y|err|excludes
CASES

[ "$(cat "$work/precious.json")" = hand-grown ] || fail "a file was written through a symbolic link"

# the progress bar goes to a terminal only
scan=(scan --port "$work/line" --stations 1-2 --baud 19200 --timeout 20)
"$tool" "${scan[@]}" >/dev/null 2>"$work/plain.err"
if grep -q 'to go' "$work/plain.err"; then fail "a progress bar on a stderr that is not a terminal"; fi
script -qec "$(printf '%q ' "$tool" "${scan[@]}")" /dev/null >"$work/terminal.out" </dev/null
grep -q 'station 2 \[#*\.*\] *50 %.*s, .* s to go' "$work/terminal.out" ||
  { cat -v "$work/terminal.out" >&2; fail "no progress bar on a terminal"; }

# installed, the tool takes the plug-in installed beside it
cmake --install "$build" --prefix "$work/prefix" >/dev/null || fail "cmake --install"
"$work/prefix/bin/fieldlink" --version >"$work/version" || fail "installed fieldlink --version"
grep -qF "plug-in $work/prefix/lib/fieldlink/libfieldlink.so" "$work/version" ||
  { cat "$work/version" >&2; fail "the installed tool does not take the installed plug-in"; }
"$work/prefix/bin/fieldlink" read --port "$work/line" --baud 19200 --ref 8 --type float \
  >"$work/installed.out" || fail "installed fieldlink read"
grep -qF '[8]: 21.5' "$work/installed.out" || fail "installed read: $(cat "$work/installed.out")"

# the simulator removes its link when it ends
kill "$sim"
for _ in $(seq 400); do [ -e "$work/line" ] || break; sleep 0.05; done
[ -e "$work/line" ] && fail "the simulator left its link behind"
echo "cli first contact: all good"
