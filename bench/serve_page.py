#!/usr/bin/env python3
"""The serve page at 20 updates a second with 1 000 channels: a simulated
station in proof mode (every register changes with every reply, so every
cell of the table changes with every update), `fieldlink serve` polling it,
and the page open in headless Chromium with four channels in the trend.

Figures, over a window of SECONDS (default 10):
  - updates the page applied per second;
  - time to apply one update in the page's script (mean and max), and the
    browser's main-thread time per update (script, style, layout: the
    DevTools TaskDuration), against the 50 ms between two updates;
  - how long a task (a click, a key) waits for the main thread meanwhile;
  - serve's CPU time per update, and the same for `fieldlink run --json` on
    the same device and rate as the peer: what serving adds to polling.

    serve_page.py PATH/TO/fieldlink SOURCE_DIR [SECONDS]"""

import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

tool, root = sys.argv[1], sys.argv[2]
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
sys.path.insert(0, os.path.join(root, "tools", "serve", "browser"))
from devtools import Browser, poll  # noqa: E402
from serve_stack import ServeStack, StationLine  # noqa: E402

CHANNELS = 1000
RATE = 20
TICKS = os.sysconf("SC_CLK_TCK")
LINK = {"baud": 115200, "data_bits": 8, "parity": "none", "stop_bits": 1}
summary = os.environ.get("FIELDLINK_BENCH_SUMMARY")


def row(figure, value, aim="", met=""):
    line = f"{figure}|{value}|{aim}|{met}"
    if summary:
        with open(summary, "a") as out:
            out.write(line + "\n")
    print(line.replace("|", "  "))


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def stats(url):
    with urllib.request.urlopen(url + "api/stats", timeout=5) as answer:
        return json.load(answer)


work = tempfile.mkdtemp(prefix="fieldlink-bench-serve.")
device = os.path.join(work, "device.json")
station = os.path.join(work, "station.json")
json.dump({"link": LINK, "property": {"station": 1, "timeout": 300},
           "areas": [{"name": "HR", "read_code": 3, "write_code": 16, "max_block": 125,
                      "kind": 9}],
           "channels": [{"name": f"r{i:04d}", "area": "HR", "address": i, "type": "WUB"}
                        for i in range(CHANNELS)]}, open(device, "w"))
json.dump({"station": 1, "link": LINK}, open(station, "w"))

interval = 1000 // RATE  # serve starts a cycle every interval

with ServeStack(tool, device, station, serve_args=["--interval", str(interval)],
                sim_args=["--proof"]) as stack, Browser() as browser:
    browser.open(stack.url)
    for channel in (0, 250, 500, 999):
        browser.click(f"#ch-{channel} .trend-tick")
    poll(lambda: browser.evaluate("window.fieldlinkTimings.updates") > 20, 10, "updates")
    browser.send("Performance.enable")
    browser.evaluate("window.fieldlinkTimings = {updates: 0, totalMs: 0, maxMs: 0, lastCycle: 0}")
    # how long a task queued at any moment waits for the main thread: what a
    # click or a key would wait
    browser.evaluate("""window.waits = []; (function probe() {
        const queued = performance.now();
        setTimeout(() => { waits.push(performance.now() - queued); setTimeout(probe, 10); }, 0);
    })(); true""")
    metrics = {m["name"]: m["value"] for m in browser.send("Performance.getMetrics")["metrics"]}
    cpu, cycles = cpu_seconds(stack.serve.pid), stats(stack.url)["cycle"]
    started = time.monotonic()
    time.sleep(seconds)  # the measurement window
    elapsed = time.monotonic() - started
    cpu, cycles = cpu_seconds(stack.serve.pid) - cpu, stats(stack.url)["cycle"] - cycles
    after = {m["name"]: m["value"] for m in browser.send("Performance.getMetrics")["metrics"]}
    timings = browser.evaluate("window.fieldlinkTimings")
    waits = sorted(browser.evaluate("window.waits"))
    cells = browser.evaluate("document.querySelectorAll('#channel-rows .row').length")

updates = timings["updates"]
row(f"serve: polling cycles per second ({CHANNELS} channels, 10 blocks)", f"{cycles / elapsed:.1f}",
    f"aim {RATE}")
task_ms = (after["TaskDuration"] - metrics["TaskDuration"]) * 1000 / max(updates, 1)
row(f"serve page: updates applied per second ({cells} channels)", f"{updates / elapsed:.1f}",
    f"aim >= {RATE - 1}", "yes" if updates / elapsed >= RATE - 1 else "NO")
row("serve page: apply one update, mean (max)",
    f"{timings['totalMs'] / max(updates, 1):.2f} ms ({timings['maxMs']:.1f} ms)",
    "aim < 10 ms", "yes" if timings["totalMs"] / max(updates, 1) < 10 else "NO")
row("serve page: browser main thread per update", f"{task_ms:.2f} ms",
    f"aim < {500 / RATE:.0f} ms (half the gap)", "yes" if task_ms < 500 / RATE else "NO")
row("serve page: wait for the main thread, 95th percentile (max)",
    f"{waits[int(len(waits) * 0.95)]:.1f} ms ({waits[-1]:.1f} ms)", "aim < 50 ms",
    "yes" if waits[int(len(waits) * 0.95)] < 50 else "NO")
serve_ms = cpu * 1000 / max(cycles, 1)

# the peer: the same polling without the page, at the same pace
with StationLine(tool, station, ("--proof",)) as line:
    run_cycles = int(RATE * seconds)
    # run pauses between cycles; the same number of cycles is what counts
    process = subprocess.Popen([tool, "run", device, "--port", line.master, "--interval",
                                str(interval), "--cycles", str(run_cycles), "--json"],
                               stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = status
run_ms = (usage.ru_utime + usage.ru_stime) * 1000 / run_cycles
row("serve: CPU per update (poll, publish, send)", f"{serve_ms:.2f} ms")
row("serve CPU per update / run --json CPU per cycle", f"{serve_ms / run_ms:.1f}x",
    f"run: {run_ms:.2f} ms")
