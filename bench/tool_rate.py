#!/usr/bin/env python3
"""The tools' polling rate against libmodbus and the bare driver, on one pty
pair and one simulated station, in interleaved rounds. The workload is the
mixed block of 95 channels in holding registers 0 to 124 (a text, BCD, three
byte orders: bench/scan_device_blob), read as one request per cycle.

Per round, each for SECONDS (the first two in turn first):
  libmodbus    bench/libmodbus_master reading the 125 registers in a loop
  driver loop  bench/scan_driver: the shipped plug-in in a bare polling loop
  run --json   `fieldlink run --json --interval 0` for as many cycles as the
               libmodbus master made: cycles over the whole process's wall
               clock, start-up and printing included
  serve        `fieldlink serve --interval 0` with no page open, then with the
               page open in headless Chromium: requests over the wall clock
               between two reads of /api/stats, after a warm-up

    tool_rate.py BUILD_DIR SOURCE_DIR

FIELDLINK_SCAN_SECONDS (default 3) and FIELDLINK_SCAN_ROUNDS (default 7, at
least 7) tune it. Appends its rows to $FIELDLINK_BENCH_SUMMARY when set."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

build, root = sys.argv[1], sys.argv[2]
seconds = float(os.environ.get("FIELDLINK_SCAN_SECONDS", "3"))
rounds = max(7, int(os.environ.get("FIELDLINK_SCAN_ROUNDS", "7")))
summary = os.environ.get("FIELDLINK_BENCH_SUMMARY")
sys.path.insert(0, os.path.join(root, "tools", "serve", "browser"))
from devtools import Browser, poll  # noqa: E402
from serve_stack import StationLine  # noqa: E402

BAUD = 115200
REGISTERS = 125
tool = os.path.join(build, "tools", "fieldlink")
master = os.path.join(build, "bench", "libmodbus_master")
loop = os.path.join(build, "bench", "scan_driver")


def row(figure, value, aim="-", met="-"):
    line = f"{figure}|{value}|{aim}|{met}"
    if summary:
        with open(summary, "a") as out:
            out.write(line + "\n")
    print(line.replace("|", "  "))


def spread(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    median = ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
    return median, ordered[0], ordered[-1]


def loop_rate(program, *args):
    """transactions per second from a loop's last line, and its errors"""
    out = subprocess.run([program, line.master, str(BAUD), str(seconds), *args],
                         capture_output=True, text=True, check=False).stdout
    found = re.search(r": (\d+) transactions, (\d+) errors in .* = ([0-9.]+) /s", out)
    return (float(found.group(3)), int(found.group(2))) if found else (0.0, -1)


def run_rate(cycles):
    """cycles per second of `fieldlink run --json` over its whole process"""
    out = os.path.join(work, "run.json")
    # the last round's output goes before the clock starts: dropping it is
    # the file system's work, not the tool's
    if os.path.exists(out):
        os.remove(out)
    with open(out, "w") as sink:
        started = time.monotonic()
        subprocess.run([tool, "run", device, "--port", line.master, "--baud", str(BAUD),
                        "--cycles", str(cycles), "--interval", "0", "--json"], stdout=sink,
                       stderr=subprocess.DEVNULL, check=False)
        elapsed = time.monotonic() - started
    with open(out) as lines:
        failed = sum(1 for text in lines if '"errors":{}' not in text)
    return cycles / elapsed, failed


def stats(url):
    with urllib.request.urlopen(url + "api/stats", timeout=5) as answer:
        return json.load(answer)


def serve_rate(browser=None):
    """requests per second of `fieldlink serve`, steady, over the wall clock"""
    out = os.path.join(work, "serve.out")
    with open(out, "w") as sink:
        serve = subprocess.Popen([tool, "serve", device, "--port", line.master, "--baud",
                                  str(BAUD), "--interval", "0", "--http", "127.0.0.1:0"],
                                 stdout=sink, stderr=subprocess.DEVNULL)
    try:
        started = poll(lambda: re.search(r"fieldlink serve: (http://\S+/)", open(out).read()),
                       20, "serve's start-up line")
        url = started.group(1)
        if browser is not None:
            browser.open(url)
            poll(lambda: browser.evaluate("window.fieldlinkTimings.updates") > 20, 20,
                 "the page's updates")
        poll(lambda: stats(url).get("cycle", 0) > 50, 20, "serve's warm-up")
        first, begin = stats(url), time.monotonic()
        time.sleep(seconds)
        last, end = stats(url), time.monotonic()
        failed = sum(last["failed"].values()) - sum(first["failed"].values())
        return (last["requests"] - first["requests"]) / (end - begin), failed
    finally:
        serve.send_signal(2)
        try:
            serve.wait(10)
        except subprocess.TimeoutExpired:
            serve.kill()
            serve.wait()


work = tempfile.mkdtemp(prefix="fieldlink-bench-rate.")
try:
    blob, device = os.path.join(work, "device.blob"), os.path.join(work, "device.json")
    subprocess.run([os.path.join(build, "bench", "scan_device_blob"), blob], check=True)
    with open(device, "w") as out:
        subprocess.run([tool, "blob", "decode", blob], stdout=out, check=True)
    # a text, then BCD digits in every nibble: every value decodes, none is NaN
    text = b"Pump station 7, north side - ok."
    words = [f"0x{text[2 * i]:02x}{text[2 * i + 1]:02x}" for i in range(16)]
    for i in range(16, REGISTERS):
        words.append(f"0x{(i * 7) % 10:x}{(i * 3) % 10:x}{(i + 1) % 10:x}{(i * 9) % 10:x}")
    station = os.path.join(work, "station.json")
    json.dump({"station": 1, "holding_registers": [{"address": 0, "words": words}]},
              open(station, "w"))

    figures = {name: [] for name in ("lib", "loop", "run", "serve", "page")}
    ratios = {name: [] for name in ("loop/lib", "run/lib", "run/loop", "serve/loop", "page/loop")}
    failed_calls = 0
    with StationLine(tool, station, ()) as line, Browser() as browser:
        print(f"{rounds} rounds of {seconds:g} s each on {line.master}, {BAUD} baud setting,"
              f" 95 mixed channels in {REGISTERS} registers, one request per cycle")
        for number in range(1, rounds + 1):
            # the two loops swap places every round, so that neither always
            # runs first after the page of the round before
            if number % 2:
                lib, lib_failed = loop_rate(master, "0", str(REGISTERS))
                own, own_failed = loop_rate(loop)
            else:
                own, own_failed = loop_rate(loop)
                lib, lib_failed = loop_rate(master, "0", str(REGISTERS))
            run, run_failed = run_rate(max(50, int(lib * seconds)))
            serve, serve_failed = serve_rate()
            page, page_failed = serve_rate(browser)
            failed_calls += lib_failed + own_failed + run_failed + serve_failed + page_failed
            for name, value in (("lib", lib), ("loop", own), ("run", run), ("serve", serve),
                                ("page", page)):
                figures[name].append(value)
            ratios["loop/lib"].append(own / lib if lib else 0)
            ratios["run/lib"].append(run / lib if lib else 0)
            ratios["run/loop"].append(run / own if own else 0)
            ratios["serve/loop"].append(serve / own if own else 0)
            ratios["page/loop"].append(page / own if own else 0)
            print(f"round {number}: libmodbus {lib:7.1f} /s | driver loop {own:7.1f} /s |"
                  f" run --json {run:7.1f} /s | serve {serve:7.1f} /s |"
                  f" serve + page {page:7.1f} /s | failed calls {lib_failed}, {own_failed},"
                  f" {run_failed}, {serve_failed}, {page_failed}")
finally:
    shutil.rmtree(work, ignore_errors=True)

for name, label in (("lib", "libmodbus master loop"), ("loop", "driver loop (shipped .so)"),
                    ("run", "fieldlink run --json (whole process)"),
                    ("serve", "fieldlink serve, no page open"),
                    ("page", "fieldlink serve, page open in headless Chromium")):
    median, low, high = spread(figures[name])
    row(f"{label}, 95 mixed channels on the pty", f"median {median:.1f} /s (min {low:.1f},"
        f" max {high:.1f})")
for name, label, aim in (("loop/lib", "driver loop / libmodbus master loop", 1.0),
                         ("run/lib", "run --json / libmodbus master loop", 0.95),
                         ("serve/loop", "serve, no page / driver loop", 0.9),
                         ("page/loop", "serve, page open / driver loop", 0.8)):
    median, low, high = spread(ratios[name])
    row(f"{label} (median of {rounds} rounds)", f"{median:.3f} (min {low:.3f}, max {high:.3f})",
        f"aim >= {aim}", "yes" if median >= aim else "NO")
# what the tool adds to the driver's own loop, libmodbus aside
median, low, high = spread(ratios["run/loop"])
row(f"run --json / driver loop (median of {rounds} rounds)",
    f"{median:.3f} (min {low:.3f}, max {high:.3f})")
row("failed calls over all rounds", str(failed_calls), "aim 0", "yes" if failed_calls == 0 else "NO")
