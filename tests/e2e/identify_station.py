#!/usr/bin/env python3
"""A station for `scan --identify` on a pty: reads of holding registers answer 1200,
function 43/14 names the device in two replies ("more follows"), function 17
is refused with exception 1.
    ident_station.py PTY"""
import os
import select
import sys
import termios
import tty


def crc(data):
    value = 0xFFFF
    for byte in data:
        value ^= byte
        for _ in range(8):
            value = (value >> 1) ^ 0xA001 if value & 1 else value >> 1
    return bytes([value & 0xFF, value >> 8])


OBJECTS = {0: b"Example Works", 1: b"EW-100", 2: b"1.2"}


def answer(request):
    station, function = request[0], request[1]
    if function == 3:
        return bytes([station, 3, 2, 0x04, 0xB0])
    if function == 43 and request[2] == 14:
        first = request[4]
        ids = [i for i in sorted(OBJECTS) if i >= first][:2]
        more = 0xFF if ids[-1] < max(OBJECTS) else 0
        body = b"".join(bytes([i, len(OBJECTS[i])]) + OBJECTS[i] for i in ids)
        return bytes([station, 43, 14, 1, 0x81, more, ids[-1] + 1 if more else 0, len(ids)]) + body
    return bytes([station, function | 0x80, 1])


line = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(line)
termios.tcflush(line, termios.TCIFLUSH)
print("Ctrl-C", file=sys.stderr, flush=True)
frame = b""
while True:
    ready, _, _ = select.select([line], [], [], 0.02)
    if ready:
        frame += os.read(line, 256)
    elif frame:
        if len(frame) >= 4 and crc(frame[:-2]) == frame[-2:] and frame[0] == 1:
            reply = answer(frame[:-2])
            os.write(line, reply + crc(reply))
        frame = b""
