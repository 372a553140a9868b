#!/usr/bin/env bash
# The fieldlink command line as a table of cases: a command line, the exit
# status it must give, and a text that must (or, with !, must not) appear on
# its standard output (out) or standard error (err). The station is the
# simulator on a virtual line, answering from examples/demo-station.json;
# a second one leaves every second request unanswered.
#   cli_cases_test.sh PATH/TO/fieldlink SOURCE_DIR
set -uo pipefail
tool=$1
root=$2
# shellcheck source=tests/e2e/cli_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_support.sh" cases

start_station a b
start_station c d --drop-every 2

# device files with doubts and faults
cat >"$work/doubts.json" <<'JSON'
{"areas": [{"name": "X", "read_code": 7, "write_code": 16, "kind": 9},
           {"name": "HR", "read_code": 3, "write_code": 16, "max_block": 200, "kind": 9},
           {"name": "C", "read_code": 1, "write_code": 5, "max_block": 0, "kind": "coils"}],
 "channels": [{"name": "x", "area": "X", "address": 0, "type": "WUB"},
              {"name": "a", "area": "HR", "address": 0, "type": "WUB"},
              {"name": "b", "area": "C", "address": 0, "type": "BIT"}]}
JSON
cat >"$work/twice.json" <<'JSON'
{"areas": [{"name": "HR", "read_code": 3, "write_code": 16, "kind": "registers"}],
 "channels": [{"name": "a", "area": "HR", "address": 0, "type": "WUB"},
              {"name": "a", "area": "HR", "address": 1, "type": "WUB"}]}
JSON
cat >"$work/inputs.json" <<'JSON'
{"areas": [{"name": "IR", "read_code": 4, "write_code": 255, "kind": "registers"},
           {"name": "HR", "read_code": 3, "write_code": 16, "kind": "registers"}],
 "channels": [{"name": "speed", "area": "IR", "address": 2, "type": "WUB"},
              {"name": "spare", "area": "HR", "address": 40, "type": "WUB"}]}
JSON
printf 'not json' >"$work/nonsense.json"
cat >"$work/area5.json" <<'JSON'
{"areas": [{"name": "HR", "read_code": 3, "write_code": 16, "kind": "registers"}],
 "channels": [{"name": "c", "area": 5, "address": 1, "type": "WUB"}]}
JSON

cat >"$work/numbered.json" <<'JSON'
{"areas": [{"name": "C", "read_code": 1, "write_code": 5, "kind": "coils"}],
 "channels": [{"name": "pump", "area": "C", "address": 0, "type": "BIT"},
              {"name": "5", "area": "C", "address": 1, "type": "BIT"}]}
JSON

run_cases <<'CASES'
# a channel by its number (#5, or 5 as it stands) or by its name, never a text that is neither
0|write @dev --port @w/a --trace '#5=1200'|err|> 01 10 00 00 00 01 02 04 B0
0|write @dev --port @w/a --trace 5=1200|out|setpoint = 1200: 0 done
2|write @dev --port @w/a --trace 05=1203|err|"05=1203" is not CHANNEL=VALUE
2|write @dev --port @w/a --trace '#05=1203'|err|!>
2|write @dev --port @w/a --trace setpoint=true|err|setpoint: "true" is for a bit; WUB takes a number
2|plan @w/numbered.json|err|channels[1].name: "5" reads as a channel number
# a station text that would clear the screen and set the window title is shown escaped
0|write @dev --port @w/a label=$'\e[2J\e]0;pwn\a'|out|label = \x1b[2J\x1b]0;pwn\x07: 0 done
0|run @dev --port @w/a --cycles 1|out|"\x1b[2J\x1b]0;pwn\x07"
0|run @dev --port @w/a --cycles 1 --csv|out|,\x1b[2J\x1b]0;pwn\x07,
0|write @dev --port @w/a label=$'=1+1'|out|label = =1+1: 0 done
0|run @dev --port @w/a --cycles 1 --csv|out|,"'=1+1",
0|write @dev --port @w/a 'label=泵站 A1'|out|0 done
2|write @dev --port @w/a $'x\e[2J=1'|err|"x\x1b[2J=1" is not CHANNEL=VALUE
2|write @w/numbered.json --port @w/a 5=on|err|channels[1].name: "5" reads as a channel number
# values that do not fit their channel: refused, exit 2, nothing on the line
2|write @dev --port @w/a --trace setpoint=70000|err|setpoint: 70000 is outside 0..65535 (WUB); nothing was sent
2|write @dev --port @w/a --trace setpoint=70000|err|!>
2|write @dev --port @w/a mode=300|err|mode: 300 is outside 0..255 (BUB)
2|write @dev --port @w/a trim=-129|err|trim: -129 is outside -128..127 (BB)
2|write @dev --port @w/a stage_bcd=123|err|stage_bcd: 123 is outside 0..99 (BD)
2|write @dev --port @w/a serial_bcd=-1|err|serial_bcd: -1 is outside 0..9999 (WD)
2|write @dev --port @w/a setpoint=1.5|err|setpoint: 1.5 is not a whole number (WUB)
2|write @dev --port @w/a pump_on=2|err|pump_on: 2 is outside 0..1 (BIT)
2|write @dev --port @w/a strokes=4294967296|err|strokes: 4294967296 is outside 0..4294967295 (DUB)
2|write @dev --port @w/a temperature=inf|err|temperature: inf is not a finite 32-bit float (DF)
2|write @dev --port @w/a temperature=1e39|err|temperature: 1e+39 is beyond the largest 32-bit float, 3.4e+38 (DF)
2|write @dev --port @w/a label=ABCDEFGHIJKLMNOPQ|err|label: "ABCDEFGHIJKLMNOPQ" takes 17 bytes in GB18030, the channel holds 16 (STR)
2|write @dev --port @w/a setpoint=1 mode=300 stage_bcd=123|err|stage_bcd: 123 is outside
2|write @dev --port @w/a setpoint=twelve|err|setpoint: "twelve" is not a number
# ... and the station still holds its file's values
0|run @dev --port @w/a --cycles 1|out|setpoint           HR          0  WUB   1200
# the edges fit, and go out as they are
0|write @dev --port @w/a --trace strokes=4294967295 offset=-32768 stage_bcd=99|err|> 01 10 00 04 00 02 04 FF FF FF FF
0|write @dev --port @w/a --trace offset=-32768|err|> 01 10 00 01 00 01 02 80 00
0|write @dev --port @w/a --trace setpoint=0x4B0|err|> 01 10 00 00 00 01 02 04 B0
# freshness: cycle 2 of the dropping station keeps the old value, stale
1|run @swapped --port @w/c --cycles 2 --interval 0 --timeout 500|out|float_3412         HR        306  DF    -1.25            stale 1 cycle,
1|run @swapped --port @w/c --cycles 2 --interval 0 --timeout 500 --json|out|"name":"float_3412","value":-1.25,"fresh":false,"age_cycles":1,"age_ms":
0|run @swapped --port @w/a --cycles 1 --json|out|"name":"dword_4321","value":287454020,"fresh":true,"age_cycles":0
0|run @swapped --port @w/a --cycles 1 --json|out|{"time":"20
0|run @dev --port @w/a --cycles 3 --interval 0 --json|out|"cycle":1,"requests":5,"errors":{},
0|run @dev --port @w/a --cycles 3 --interval 0 --json|out|"cycle":2,"requests":5,"errors":{},
0|run @dev --port @w/a --cycles 1 --json|out|"name":"strokes","value":4294967295,
# CSV: a header, then one row per cycle; a value not read this cycle is empty
1|run @swapped --port @w/c --cycles 2 --interval 0 --timeout 500 --csv|out|time,word_21,signed_21,dword_4321,signed_4321,float_3412,bcd_21,bcd_4321,flag_bit4,label_utf16
1|run @swapped --port @w/c --cycles 2 --interval 0 --timeout 500 --csv|out|Z,,,,,,,,,
0|run @swapped --port @w/a --cycles 1 --csv|out|Z,4660,-2,287454020,-5,-1.25,4321,87654321,1,Pumpe Ü
2|run @swapped --port @w/a --csv --json|err|excludes
# a text in UTF-16 takes two bytes a character
0|write @swapped --port @w/a label_utf16=ABCDEFGH|out|label_utf16 = ABCDEFGH: 0 done
2|write @swapped --port @w/a label_utf16=ABCDEFGHI|err|takes 18 bytes in UTF-16, the channel holds 16 (STR)
# overrides: --station and --timeout win over the device file
1|run @swapped --port @w/a --cycles 1 --station 9 --timeout 50|err|no reply from station 9 at 19200 8E1: check the address, rate, parity and wiring (fieldlink scan finds stations)
1|write @dev --port @w/a --station 9 --timeout 50 setpoint=1|err|no reply from station 9 at 19200 8E1
1|exec @dev --port @w/a --station 9 --timeout 50 --trace --var a=int 'read(HR,0,WUB=a)'|err|> 09 03 00 00 00 01
2|run @dev --port @w/a --station 300|err|300: a station address is 1..247
2|write @dev --port @w/a --timeout 0 setpoint=1|err|0: a time-out in ms is 1..65535
# names a command reads into are created and printed; a write's unknown name is refused
0|exec @dev --port @w/a 'read(HR,0,WUB=a)'|out|  a = 1200
0|exec @dev --port @w/a 'readp(HR,4,DUB,1,big,rc)' 'read(HR,8,DF=t)'|out|  big = 4294967295
0|exec @dev --port @w/a 'read(HR,8,DF=t)'|out|  t = 21.5
0|exec @dev --port @w/a 'readpv(HR,0,WB,2,v08)'|out|  v09 = -32768
0|exec @dev --port @w/a 'readblock(HR,4,[DUB][DB],1,table,rc)'|out|  table = "4294967295,-123456"
0|exec @dev --port @w/a 'readblock(HR,4,[DUB][DB],1,table,rc)'|out|  rc = 0
0|exec @dev --port @w/a 'GetCommPara(b,d,s,p)'|out|  b = 19200
0|exec @dev --port @w/a --json 'readp(HR,4,DUB,1,big)'|out|"big":4294967295}
2|exec @dev --port @w/a --trace 'write(HR,0,WUB=x)'|err|write(HR,0,WUB=x): x is neither a number nor a variable; declare it with --var x=int|double|text:VALUE (nothing was sent)
2|exec @dev --port @w/a --trace 'writep(HR,0,WUB,2,7,y)'|err|!>
0|exec @dev --port @w/a --var x=int:1300 'write(HR,0,WUB=x)' 'read(HR,0,WUB=back)'|out|  back = 1300
# a write's values are checked against their item's type as write checks a channel's
2|exec @dev --port @w/a --trace 'write(HR,30,WUB=-1)' 'write(HR,31,WB=40000)' 'write(HR,200,WUB=70000)'|err|write(HR,30,WUB=-1): -1 is outside 0..65535 (WUB); nothing was sent
2|exec @dev --port @w/a --trace 'write(HR,30,WUB=-1)' 'write(HR,31,WB=40000)' 'write(HR,200,WUB=70000)'|err|write(HR,31,WB=40000): 40000 is outside -32768..32767 (WB)
2|exec @dev --port @w/a --trace 'write(HR,30,WUB=-1)' 'write(HR,31,WB=40000)' 'write(HR,200,WUB=70000)'|err|write(HR,200,WUB=70000): 70000 is outside 0..65535 (WUB)
2|exec @dev --port @w/a --trace 'write(HR,0,WUB=1)' 'write(HR,30,WUB=-1)'|err|!>
2|exec @dev --port @w/a --var x=int:70000 'write(HR,0,WUB=x)'|err|write(HR,0,WUB=x): x: 70000 is outside 0..65535 (WUB); nothing was sent
2|exec @dev --port @w/a --var v=double:1e39 'writep(HR,8,DF,1,v)'|err|v: 1e+39 is beyond the largest 32-bit float
2|exec @dev --port @w/a --var t02=int:100 --var t03=int:1 'writepv(HR,2,BT00,2,t02)'|err|t02: 100 is outside 0..1
2|exec @dev --port @w/a --var s=text:7,70000 'writeblock(HR,0,[WUB],2,s)'|err|s value 2: 70000 is outside 0..65535 (WUB)
2|exec @dev --port @w/a --var x=int:5000000000 'write(HR,0,DUB=x)'|err|--var x=int:5000000000: 5000000000 is outside the 32 bits of an int
0|exec @dev --port @w/a --var s=text:1201,-40 'writeblock(HR,0,[WUB][WB],1,s)' 'read(HR,0,WUB=back)'|out|  back = 1201
0|exec @dev --port @w/a 'read(HR,0,WUB=a)' 'write(HR,0,WUB=a)'|out|write(HR,0,WUB=a): 0 done
# scripts have no BIT: say so
1|exec @dev --port @w/a 'readp(C,0,BIT,1,a)'|err|BIT is a channel type of device files; a script names bits BT00..BT31
1|exec @dev --port @w/a 'readp(C,0,BT00,1,a)' 'foo(1)'|out|foo(1): 2001
# the standard rate 57600 is entry 11 (57200) of the link table, the tty at 57600
0|exec @dev --port @w/a --baud 57600 'GetCommPara(b,d,s,p)'|out|  b = 57200
1|run @dev --port @w/a --baud 57600 --station 9 --timeout 20 --cycles 1|err|no reply from station 9 at 57600 8E1
0|plan @dev --baud 57600|out|at 57600 8E1
# device files the driver accepts but a station will not: warnings, errors under --strict
0|plan @w/doubts.json|err|warning: @w/doubts.json: areas[0].read_code: 7 is not a read function
0|plan @w/doubts.json|out|3 blocks,
0|plan @w/doubts.json|err|areas[1].max_block: 200 is above the 125 registers one request of function 3
0|plan @w/doubts.json|err|areas[2].max_block: 0 puts every channel in a request of its own
0|blob encode @w/doubts.json -o @w/doubts.bin|err|areas[0].read_code: 7 is not a read function
2|blob encode @w/doubts.json -o @w/doubts.bin --strict|err|--strict: @w/doubts.json is refused for its warnings
2|plan @w/doubts.json --strict|err|error: @w/doubts.json: areas[0].read_code: 7
1|run @w/doubts.json --port @w/a --cycles 1 --timeout 100 --trace|err|> 01 07
1|run @w/doubts.json --port @w/a --cycles 1 --timeout 100 --trace|err|warning: @w/doubts.json: areas[0].read_code
2|run @w/twice.json --port @w/a --cycles 1|err|channels[1].name: "a" is already the name of channels[0]
2|run @dev --port @w/a --cycles -1|err|-1: a number of cycles is 0..
2|run @dev --port @w/a --interval -5|err|-5: a pause in ms is 0..
# small ones
2|plan @w/area5.json|err|channels[0].area: 5 is not an area (the only area is 0: HR)
0|--version||
0|--version|out|fieldlink 0.
2|blob decode @dev|err|this is a device file; use blob encode
# exit status: 2 for bad options or files, 1 when a driver call failed, 0 otherwise
2|run @dev --port @w/a --baud 57601|err|57601 is not a rate of the link table
2|run @dev --port @w/a --parity x|err|x is not none, odd, even, mark or space
2|run @dev --port @w/a --stop-bits 3|err|3 is not 1, 1.5 or 2
2|run @dev --port @w/a --data-bits 5|err|
2|run @dev --port @w/a --interval abc|err|
2|run @dev --port @w/none|err|
2|run @w/missing.json --port @w/a|err|
2|run @dev --port @w/a --plugin @w/missing.so|err|
2|write @dev --port @w/a --baud 57601 setpoint=1|err|
2|write @dev --port @w/a nothing=1|err|"nothing=1" is not CHANNEL=VALUE
2|write @dev --port @w/none setpoint=1|err|
# read-only channels are refused before anything is sent
2|write @dev --port @w/a --trace door_closed=1|err|door_closed is read only (access ro); nothing was sent
2|write @dev --port @w/a --trace door_closed=1|err|!>
2|write @w/inputs.json --port @w/a --trace speed=5 spare=1|err|speed is read only (area IR has no write function); nothing was sent
2|write @w/inputs.json --port @w/a --trace spare=1 speed=5|err|!>
2|exec @dev --port @w/a --parity x 'read(HR,0,WUB=a)'|err|
2|exec @dev --port @w/a --var a=float 'read(HR,0,WUB=a)'|err|the type is int, double or text
1|exec @dev --port @w/a 'nothing'|out|nothing: 3001
2|plan @dev --stop-bits 3|err|
2|plan @w/missing.json|err|
0|plan @dev|out|blocks,
2|blob encode @w/twice.json -o @w/twice.bin|err|
2|blob decode @w/missing.bin|err|
2|sim @root/examples/demo-station.json --port @w/e --baud 57601|err|57601 is not a rate of the link table
2|sim @root/examples/demo-station.json --port @w/e --parity x|err|
2|sim @w/nonsense.json --port @w/e|err|
2|sim @root/examples/demo-station.json --port @w/none/e|err|
0|read --port @w/a --baud 19200 --parity even --table holding --ref 0 --count 1|out|[0]: 
1|read --port @w/a --baud 19200 --parity even --table holding --ref 0 --count 1 --station 9 --timeout 50|err|no reply from station 9 at 19200 8E1
2|read --port @w/a --table holding --ref 0 --count 2 --type u17|err|
2|read --port @w/a --table holding --ref 0 --count 2 --baud 57601|err|
2|scan --port @w/a --baud 57601|err|
2|serve @dev --port @w/none|err|
2|serve @dev --port @w/a --station 300|err|300: a station address is 1..247
2|frobnicate|err|
CASES
echo "cli cases: all good"
