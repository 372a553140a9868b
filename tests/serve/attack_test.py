#!/usr/bin/env python3
"""`fieldlink serve` under attack from a hostile client on the loopback network:
bodies and header blocks meant to exhaust its memory, connections meant to
lock everybody else out, writes to a slow station meant to block the page.
Each attack is bounded in bytes, connections and time; the server's peak
memory and a second client's reach are checked while it runs.

    attack_test.py PATH/TO/fieldlink SOURCE_DIR [--report]

With --report nothing is asserted: one line per attack says what happened
(to compare builds)."""

import json
import os
import re
import select
import subprocess
import socket
import sys
import threading
import time

tool, root = sys.argv[1], sys.argv[2]
REPORT = "--report" in sys.argv[3:]
sys.path.insert(0, os.path.join(root, "tools", "serve", "browser"))
from devtools import poll  # noqa: E402
from serve_stack import ServeStack  # noqa: E402

DEVICE = os.path.join(root, "examples", "demo-device.json")
STATION = os.path.join(root, "examples", "demo-station.json")
ATTACKER = "127.0.0.2"  # the hostile client's address; the good one is 127.0.0.1
MIB = 1 << 20
RSS_LIMIT_MB = 64
# a sanitized build starts far above a plain one: there only the growth counts
SANITIZED = b"libasan" in subprocess.run(["ldd", tool], capture_output=True).stdout
base_mb = 0.0
RSS = "peak RSS above its start" if SANITIZED else "peak RSS"
rows = []
failures = []


def check(name, good, what):
    rows.append((name, what, "ok" if good else "FAILED"))
    print(f"{'ok    ' if good else 'FAILED'} {name}: {what}", flush=True)
    if not good:
        failures.append(name)


def peak_mb(pid):
    """Peak resident memory of the process, less its start-up size on a sanitized build."""
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmHWM:\s+(\d+) kB", status.read()).group(1)) / 1024 - base_mb


def connect(port, source="127.0.0.1", timeout=10):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock


def answered(sock):
    """The status line if the server answered (or '' if it closed), None while it reads on."""
    readable, _, _ = select.select([sock], [], [], 0)
    if not readable:
        return None
    try:
        data = sock.recv(4096)
    except OSError:
        return ""
    return data.split(b"\r\n", 1)[0].decode(errors="replace")


def flood(sock, head, chunks, limit):
    """Sends head, then chunks() until `limit` bytes, the server answers or closes.
    Returns (bytes of the body sent, status line or '' or None)."""
    sent = 0
    try:
        sock.sendall(head)
        while sent < limit:
            status = answered(sock)
            if status is not None:
                return sent, status
            piece = chunks()
            sock.sendall(piece)
            sent += len(piece)
        sock.settimeout(10)
        return sent, sock.recv(4096).split(b"\r\n", 1)[0].decode(errors="replace")
    except OSError:
        return sent, answered(sock) or ""


def get(port, path, source="127.0.0.1", headers=None, timeout=5):
    """(status, content type, body) of one GET, over a raw socket from `source`."""
    sock = connect(port, source, timeout)
    headers = {"Host": f"127.0.0.1:{port}", **(headers or {})}
    lines = [f"GET {path} HTTP/1.1", "Connection: close"]
    lines += [f"{k}: {v}" for k, v in headers.items()]
    sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    data = b""
    while True:
        piece = sock.recv(65536)
        if not piece:
            break
        data += piece
    sock.close()
    head, _, body = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ")[1])
    kind = re.search(rb"(?i)content-type: ([^\r\n]*)", head)
    return status, kind.group(1).decode() if kind else "", body


def first_event(port, source="127.0.0.1", timeout=5):
    """Seconds until a live stream from `source` delivers its first cycle."""
    start = time.monotonic()
    sock = connect(port, source, timeout)
    sock.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    data = b""
    while b"data: {" not in data:
        piece = sock.recv(65536)
        if not piece:
            raise OSError("the stream ended: " + data[:80].decode(errors="replace"))
        data += piece
    sock.close()
    return time.monotonic() - start


def post_head(port, extra):
    return (f"POST /api/write HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
            f"Content-Type: application/json\r\n{extra}\r\n").encode()


def chunk_64k():
    return b"10000\r\n" + b"x" * 0x10000 + b"\r\n"


def memory_attacks(stack, port):
    global base_mb
    pid = stack.serve.pid
    if SANITIZED:
        base_mb = peak_mb(pid)
    sent, status = flood(connect(port, ATTACKER), post_head(port, "Transfer-Encoding: chunked\r\n"),
                         chunk_64k, 200 * MIB)
    check("chunked POST of 200 MB", status.startswith("HTTP/1.1 411") and sent < 64 * MIB and
          peak_mb(pid) < RSS_LIMIT_MB,
          f"{sent / MIB:.1f} MB taken, answer {status!r}, {RSS} {peak_mb(pid):.1f} MB")

    socks = [connect(port, ATTACKER) for _ in range(4)]
    results = []
    for sock in socks:
        sock.sendall(post_head(port, "Transfer-Encoding: chunked\r\n"))
    for _ in range(200 * MIB // 0x10000):
        live = 0
        for i, sock in enumerate(socks):
            if sock is None:
                continue
            status = answered(sock)
            if status is not None:
                results.append(status)
                socks[i] = None
                continue
            try:
                sock.sendall(chunk_64k())
                live += 1
            except OSError:
                results.append("")
                socks[i] = None
        if not live:
            break
    check("4 chunked POSTs of 200 MB at once", len(results) == 4 and peak_mb(pid) < RSS_LIMIT_MB,
          f"{len(results)} of 4 refused before their end, {RSS} {peak_mb(pid):.1f} MB")

    sent, status = flood(connect(port, ATTACKER),
                         post_head(port, f"Content-Length: {300 * MIB}\r\n"),
                         lambda: b"x" * 0x10000, 300 * MIB)
    check("POST of 300 MB with its length", status.startswith("HTTP/1.1 413") and
          sent < 64 * MIB and peak_mb(pid) < RSS_LIMIT_MB,
          f"{sent / MIB:.1f} MB taken, answer {status!r}, {RSS} {peak_mb(pid):.1f} MB")

    counter = iter(range(10 ** 9))
    sent, status = flood(connect(port, ATTACKER),
                         f"GET /api/info HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode(),
                         lambda: f"X-{next(counter)}: {'y' * 8000}\r\n".encode(), 50000 * 8010)
    check("50,000 headers of 8 KB", not status.startswith("HTTP/1.1 200") and
          sent < 64 * MIB and peak_mb(pid) < RSS_LIMIT_MB,
          f"{sent / MIB:.1f} MB taken, answer {status!r}, {RSS} {peak_mb(pid):.1f} MB")

    sock = connect(port, ATTACKER)
    sock.sendall((f"GET /api/info HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" +
                  "".join(f"X-{i}: y\r\n" for i in range(101)) + "\r\n").encode())
    status = sock.recv(4096).split(b"\r\n", 1)[0].decode()
    check("101 small headers", status.startswith("HTTP/1.1 431"), f"answer {status!r}")


def lockout_attack(stack, port):
    """100 connections sending a header line every 2 s and 50 event streams nobody
    reads, all from the attacker's address; the good client must still get through."""
    slow = []
    for _ in range(100):
        try:
            sock = connect(port, ATTACKER)
            sock.sendall(f"GET /api/stats HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n".encode())
            slow.append(sock)
        except OSError:
            pass
    streams = []
    for _ in range(50):
        try:
            sock = connect(port, ATTACKER)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.sendall(f"GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
            streams.append(sock)
        except OSError:
            pass
    opened = time.monotonic()
    probes = []
    for round_ in range(3):
        # keep the slow ones dribbling, as an attacker would
        for sock in slow:
            try:
                sock.sendall(b"X-Slow: 1\r\n")
            except OSError:
                pass
        start = time.monotonic()
        try:
            page = get(port, "/")[0]
            stats = get(port, "/api/stats")[0]
            event_s = first_event(port)
            probes.append((page, stats, event_s, time.monotonic() - start))
        except OSError as error:
            probes.append((0, 0, None, str(error)))
        poll(lambda: time.monotonic() - start > 2, 5, "two seconds of dribbling")
    good = all(p[0] == 200 and p[1] == 200 and p[2] is not None for p in probes)
    worst = max((p[3] for p in probes if isinstance(p[3], float)), default=None)
    check("100 slow connections + 50 idle streams from one address",
          good and worst is not None and worst < 5,
          f"probes from another address: {[(p[0], p[1]) for p in probes]}, slowest round "
          f"(page, API, first event) {worst if worst is None else round(worst, 2)} s")

    # the slow ones that got in are cut at the deadline for their headers
    def all_cut():
        for sock in slow:
            try:
                sock.sendall(b"X-Slow: 1\r\n")
            except OSError:
                continue
            if answered(sock) is None:
                return False
        return True
    cut = poll(lambda: all_cut() or None, 15, "the slow connections cut") if not REPORT else \
        all_cut()
    check("slow connections cut at the header deadline", bool(cut),
          f"all {len(slow)} closed {time.monotonic() - opened:.1f} s after they opened"
          if cut else "some still open")
    for sock in slow + streams:
        sock.close()


def misc_attacks(port):
    status, kind, _ = get(port, "/app.js%00.html")
    check("/app.js%00.html", "text/html" not in kind, f"{status} {kind}")
    status, _, _ = get(port, "/api/channels", headers={"Host": "evil.example"})
    check("Host: evil.example", status == 403, f"{status}")


def write_attack(port, sim_text):
    """Writes to a station that answers after 800 ms: each is answered at once
    with an id, the page's calls keep working, and a cancelled one never reaches
    the station."""
    def post(body, source):
        sock = connect(port, source)
        data = json.dumps(body).encode()
        sock.sendall(post_head(port, f"Content-Length: {len(data)}\r\nConnection: close\r\n") +
                     data)
        answer = b""
        while True:
            piece = sock.recv(65536)
            if not piece:
                break
            answer += piece
        head, _, text = answer.partition(b"\r\n\r\n")
        return int(head.split(b" ")[1]), json.loads(text or b"null")

    # all at once, as a page's clicks would come; then the page reads on
    start = time.monotonic()
    answers = [None] * 10
    def send(i):
        try:
            answers[i] = post({"channel": "setpoint", "value": 2000 + i}, ATTACKER)
        except OSError as error:
            answers[i] = (0, {"error": str(error)})
    senders = [threading.Thread(target=send, args=(i,)) for i in range(10)]
    for sender in senders:
        sender.start()
    poll(lambda: time.monotonic() - start > 0.3, 5, "the writes on their way")
    stats_start = time.monotonic()
    try:
        stats = get(port, "/api/stats", timeout=10)[0]
    except OSError:
        stats = 0
    stats_s = time.monotonic() - stats_start
    for sender in senders:
        sender.join()
    took = time.monotonic() - start
    statuses = [a[0] for a in answers]
    if REPORT and 202 not in statuses:
        check("10 writes to a station answering after 800 ms", False,
              f"answers {sorted(statuses)} after {took:.1f} s; /api/stats {stats} after "
              f"{stats_s:.2f} s meanwhile")
        return
    accepted = [i for i, status in enumerate(statuses) if status == 202]
    # a client has 4 queued at most; the one being sent no longer counts
    bounded = 4 <= len(accepted) <= 6 and statuses.count(429) == 10 - len(accepted)
    last = accepted[-1] if accepted else 0
    cancel = connect(port, ATTACKER)
    cancel.sendall(f"DELETE /api/writes/{answers[last][1].get('id')} HTTP/1.1\r\n"
                   f"Host: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
    cancel_status = cancel.recv(4096).split(b" ")[1].decode()
    check("10 writes to a station answering after 800 ms",
          bounded and stats == 200 and cancel_status == "200",
          f"{len(accepted)} x 202 and {statuses.count(429)} x 429 in {took:.2f} s; "
          f"/api/stats {stats} in {stats_s:.2f} s meanwhile; cancelling the last: {cancel_status}")

    def ended(write_id):
        status, _, body = get(port, f"/api/writes/{write_id}")
        state = json.loads(body)["state"] if status == 200 else None
        return state if state in ("done", "cancelled") else None
    states = [poll(lambda i=i: ended(answers[i][1]["id"]), 30, f"write {i} to end")
              for i in accepted]
    value = 2000 + last  # as the function-16 request carries it: 02 HI LO
    reached = f"02 {value >> 8:02X} {value & 0xFF:02X}" in sim_text()
    check("a cancelled write", states[-1] == "cancelled" and not reached and
          states[:-1] == ["done"] * (len(states) - 1),
          f"states {states}; the cancelled value {value} at the station: {reached}")


with ServeStack(tool, DEVICE, STATION, http="127.0.0.1:0",
                serve_args=["--interval", "200"]) as stack:
    port = int(stack.url.rsplit(":", 1)[1].strip("/"))
    memory_attacks(stack, port)
    lockout_attack(stack, port)
    misc_attacks(port)

with ServeStack(tool, DEVICE, STATION, http="127.0.0.1:0",
                serve_args=["--interval", "200"], sim_args=["--delay", "800"]) as stack:
    port = int(stack.url.rsplit(":", 1)[1].strip("/"))
    write_attack(port, stack.sim_text)

print("\n| attack | result |\n|---|---|")
for name, what, verdict in rows:
    print(f"| {name} | {what} ({verdict}) |")
if failures and not REPORT:
    sys.exit("attacks that got through: " + ", ".join(failures))
print("attacks: all refused" if not failures else "")
