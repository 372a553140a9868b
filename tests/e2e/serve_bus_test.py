#!/usr/bin/env python3
"""`fieldlink serve` with three devices on one simulated bus: a pump (station
5), a meter (6) and a drive (9) whose station falls silent 3 s after the
simulator starts. Each device's section is read through the API (station,
state, freshness), a write goes to the meter alone, the event stream names
its devices, the silent one is set aside under the offline rule, device
files that cannot share a line are refused, and a lost line comes back for
every device. Then the page in headless Chromium: one section per device.

    serve_bus_test.py PATH/TO/fieldlink SOURCE_DIR [SCREENSHOT.png]"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

tool, root = os.path.abspath(sys.argv[1]), sys.argv[2]
screenshot = sys.argv[3] if len(sys.argv) > 3 else None
sys.path.insert(0, os.path.join(root, "tools", "serve", "browser"))
from devtools import Browser, poll  # noqa: E402
from serve_stack import stop_processes  # noqa: E402

DEVICE = json.load(open(os.path.join(root, "examples", "demo-device.json")))
STATION = json.load(open(os.path.join(root, "examples", "demo-station.json")))
CHANNELS = len(DEVICE["channels"])
SETPOINT = [c["name"] for c in DEVICE["channels"]].index("setpoint")
STATIONS = {"pump": 5, "meter": 6, "drive": 9}
SILENT_FROM_MS = 3000

work = tempfile.mkdtemp(prefix="fieldlink-serve-bus.")
processes = []


def write_json(name, document):
    path = os.path.join(work, name)
    with open(path, "w") as out:
        json.dump(document, out)
    return path


def device_file(name, station, **link):
    device = json.loads(json.dumps(DEVICE))
    device["property"]["station"] = station
    if name == "drive":
        device["property"]["timeout"] = 100  # the silent one costs little
    device.setdefault("link", {}).update(link)
    return write_json(name + ".json", device)


def spawn(args, **files):
    process = subprocess.Popen(args, **files)
    processes.append(process)
    return process


def text(path):
    with open(path, errors="replace") as log:
        return log.read()


def api(url, path, body=None):
    headers = {"Content-Type": "application/json"}
    data = json.dumps(body).encode() if body is not None else None
    try:
        with urllib.request.urlopen(urllib.request.Request(url + path, data=data,
                                                           headers=headers), timeout=15) as got:
            return got.status, json.loads(got.read())
    except urllib.error.HTTPError as refused:
        return refused.code, json.loads(refused.read() or b"null")


def devices(url):
    return {d["name"]: d for d in api(url, "api/devices")[1]}


def all_fresh(summary):
    return summary["channels"]["fresh"] == CHANNELS


def start_bus():
    """Stations 5, 6 and 9, each with its own setpoint (100 x its address)."""
    stations = []
    for name, address in STATIONS.items():
        station = json.loads(json.dumps(STATION))
        station["station"] = address
        next(e for e in station["holding_registers"] if e["address"] == 0)["u16"] = address * 100
        stations.append(write_json(f"station{address}.json", station))
    line = os.path.join(work, "bus")
    sim_log = os.path.join(work, "sim.log")
    with open(sim_log, "w") as log:
        spawn([tool, "sim", *stations, "--pty", line, "-v", "--station-fault",
               f"9:silent-from={SILENT_FROM_MS},silent-for=600000"], stdout=subprocess.DEVNULL,
              stderr=log)
    poll(lambda: "Ctrl-C" in text(sim_log) and os.path.exists(line), 10, "the simulated bus")
    return line, sim_log


def refusals(line):
    """Devices that cannot share a line are refused before it opens, naming both files."""
    pump, meter = os.path.join(work, "pump.json"), os.path.join(work, "meter.json")
    slow = device_file("meter-9600", 6, baud=9600)
    again = os.path.join(work, "meter-again.json")
    shutil.copy(meter, again)
    for files, reason in (
            ([pump, slow], f"{pump} and {slow} disagree on the baud rate (19200 against 9600)"),
            ([meter, pump, again], f"{meter} and {again} are both station 6")):
        got = subprocess.run([tool, "serve", *files, "--port", line, "--http", "127.0.0.1:0"],
                             capture_output=True, text=True, timeout=30)
        assert got.returncode == 2 and reason in got.stderr, (files, got.returncode, got.stderr)
        assert "fieldlink serve: http" not in got.stdout, got.stdout
        print("refused:", got.stderr.strip())


def sections(url, sim_log, serve_out, serve_err):
    # every device fresh before the drive's station falls silent
    start = poll(lambda: (lambda d: d if all(all_fresh(s) for s in d.values()) else None)(
        devices(url)), SILENT_FROM_MS / 1000, "every device fresh")
    assert {n: s["station"] for n, s in start.items()} == STATIONS, start
    assert all(s["state"] == "online" for s in start.values()), start
    print("at start:", {n: (s["station"], s["channels"]["fresh"]) for n, s in start.items()})

    # each device's own channels: the setpoint its station holds
    for name, address in STATIONS.items():
        status, channels = api(url, f"api/devices/{name}/channels")
        assert status == 200 and channels[SETPOINT]["value"] == address * 100, (name, channels)

    # the drive's station falls silent: set aside, its values stale, the others fresh
    offline = poll(lambda: (lambda d: d if d["drive"]["state"].startswith("offline") else None)(
        devices(url)), 15, "the drive offline")
    assert offline["drive"]["state"] == "offline, retrying every 10 cycles", offline["drive"]
    drive = offline["drive"]["channels"]
    assert drive["stale"] == CHANNELS and drive["fresh"] == 0, drive
    assert offline["drive"]["failed"].get("1004", 0) >= 3, offline["drive"]
    live = poll(lambda: (lambda d: d if all_fresh(d["pump"]) and all_fresh(d["meter"]) else None)(
        devices(url)), 5, "pump and meter fresh beside the silent drive")
    poll(lambda: "drive: no reply from station 9" in text(serve_err), 5, "offline on stderr")
    print("drive silent:", offline["drive"]["state"], drive, "; pump", live["pump"]["channels"])

    # tried once every 10 cycles: over 30 more cycles at most 4 more requests
    before = devices(url)
    poll(lambda: devices(url)["pump"]["cycle"] >= before["pump"]["cycle"] + 30, 20,
         "30 more cycles")
    after = devices(url)
    asked = after["drive"]["requests"] - before["drive"]["requests"]
    cycles = after["pump"]["cycle"] - before["pump"]["cycle"]
    assert asked <= -(-cycles // 10) + 1, (asked, cycles)
    assert after["drive"]["cycle"] >= before["drive"]["cycle"] + 30, "the drive is published"
    print(f"drive asked {asked} times in {cycles} cycles")

    # a write goes to the meter's station alone, and is read back there
    status, queued = api(url, "api/devices/meter/write", {"channel": "setpoint", "value": 4321})
    assert status == 202 and queued["device"] == "meter", (status, queued)
    done = poll(lambda: (lambda w: w if w["state"] == "done" else None)(
        api(url, f"api/writes/{queued['id']}")[1]), 10, "the meter's write done")
    assert done["rc"] == 0 and done["device"] == "meter", done
    poll(lambda: "< 06 10 00 00 00 01 02 10 E1" in text(sim_log), 5, "the write at station 6")
    assert "< 05 10" not in text(sim_log) and "< 09 10" not in text(sim_log), "written elsewhere"
    poll(lambda: api(url, "api/devices/meter/channels")[1][SETPOINT]["value"] == 4321, 5,
         "4321 read back from the meter")
    assert api(url, "api/devices/pump/channels")[1][SETPOINT]["value"] == 500
    assert " write meter.setpoint = 4321: 0 done" in text(serve_out), text(serve_out)
    print("write to the meter: station 6 got it, read back 4321; the pump still 500")

    # the calls of a page of one device are the first device's
    assert api(url, "api/channels")[1][SETPOINT]["value"] == 500
    assert api(url, "api/stats")[1]["state"] == "online"
    for path, status in (("api/devices/nothing/channels", 404), ("api/devices/meter/frames", 404),
                         ("api/devices/../pump.json/channels", 404), ("api/devices/meter", 404)):
        assert api(url, path)[0] == status, path
    status, refused = api(url, "api/devices/drive/write", {"channel": "nothing", "value": 1})
    assert status == 404 and "no channel named" in refused["error"], refused
    # a device's write is a write: from this server's own page only, as JSON, a POST
    before = text(sim_log).count("< 06 10")
    for headers, method, status, part in (
            ({"Origin": "http://evil.example"}, "POST", 403, "this server's own page"),
            ({"Content-Type": "text/plain"}, "POST", 415, "JSON"),
            ({}, "GET", 405, "a write is a POST")):
        request = urllib.request.Request(
            url + "api/devices/meter/write", method=method,
            data=b'{"channel": "setpoint", "value": 7}' if method == "POST" else None,
            headers={"Content-Type": "application/json", **headers})
        try:
            urllib.request.urlopen(request, timeout=15)
            raise AssertionError(f"{headers} {method} was taken")
        except urllib.error.HTTPError as answer:
            body = json.loads(answer.read())
            assert answer.code == status and part in body["error"], (headers, answer.code, body)
    assert text(sim_log).count("< 06 10") == before, "a refused write reached the station"


def event_devices(url):
    """The event stream names each device in its events."""
    names = set()
    with urllib.request.urlopen(url + "api/events", timeout=10) as stream:
        for raw in stream:
            line = raw.decode()
            if line.startswith("data: "):
                names.add(json.loads(line[6:])["device"])
                if names == set(STATIONS):
                    return names
    return names


def page_as_sent(url):
    """The page as sent has every device's section, values and state in it already."""
    with urllib.request.urlopen(url, timeout=15) as answer:
        html = answer.read().decode()
    names = re.findall(r'<span class="device-name">([^<]*)</span>', html)
    assert names == list(STATIONS), names
    # each section's setpoint its own: the meter's as written
    for prefix, value in (("ch-", 500), ("d1-ch-", 4321), ("d2-ch-", 900)):
        row = re.search(r'<div id="%s%d" class="row">.*?</div>' % (prefix, SETPOINT), html)
        assert row and f'<span class="value">{value}</span>' in row.group(0), (prefix, row)
    assert re.search(r'<p class="device-state">offline, retrying every 10 cycles · 0 fresh, '
                     f'{CHANNELS} stale', html), html[:3000]
    assert html.count(' id="channel-rows"') == 1 and html.count(' id="write-answer"') == 1
    print("page as sent: sections", names)


def page(url, browser):
    """One section per device: its name, station, state and a row per channel."""
    browser.open(url)
    read = ("[...document.querySelectorAll('section.device')].map(s => ["
            "...['.device-name', '.device-station', '.device-state'].map("
            "c => s.querySelector(c).textContent), s.querySelectorAll('.row:not(.head)').length])")
    shown = poll(lambda: (lambda s: s if len(s) == 3 and "offline" in s[2][2] else None)(
        browser.evaluate(read)), 10, "a section per device, the drive's offline")
    assert [name for name, *_ in shown] == list(STATIONS), shown
    for name, station, state, rows in shown:
        assert station == f"station {STATIONS[name]} · {name}.json", shown
        assert rows == CHANNELS, shown
    assert shown[2][2].startswith(
        f"offline, retrying every 10 cycles · 0 fresh, {CHANNELS} stale"), shown
    poll(lambda: browser.evaluate(read)[0][2].startswith(f"online · {CHANNELS} fresh"), 5,
         "the pump's section fresh")
    # the meter's table is the meter's: its setpoint as written
    poll(lambda: browser.evaluate("document.querySelector('#d1-ch-%d .value').textContent"
                                  % SETPOINT) == "4321", 5, "the meter's setpoint on the page")
    print("page sections:", [(name, station, state.split(" · ")[0]) for name, station, state, _
                             in shown])


def echo_hint():
    """Through an adapter that echoes what is sent, serve says to add --echo, as run does."""
    line, log_path = os.path.join(work, "echo"), os.path.join(work, "echo-sim.log")
    with open(log_path, "w") as log:
        sim = spawn([tool, "sim", write_json("echo-station.json", STATION), "--pty", line,
                     "--echo"], stdout=subprocess.DEVNULL, stderr=log)
    poll(lambda: "Ctrl-C" in text(log_path) and os.path.exists(line), 10, "the echoing line")
    err_path = os.path.join(work, "echo-serve.err")
    with open(err_path, "w") as err:
        serve = spawn([tool, "serve", write_json("echo-device.json", DEVICE), "--port", line,
                       "--http", "127.0.0.1:0", "--interval", "100"],
                      stdout=subprocess.DEVNULL, stderr=err)
    hint = poll(lambda: re.search(r".*add --echo", text(err_path)), 15, "the echo hint")
    stop_processes([sim, serve])
    print("echoing adapter:", hint.group(0))


def line_back():
    """The line lost and back: both devices stale while it is away, fresh after, no restart."""
    line, log_path = os.path.join(work, "usb"), os.path.join(work, "usb-sim.log")
    with open(log_path, "w") as log:
        sim = spawn([tool, "sim", os.path.join(work, "station5.json"),
                     os.path.join(work, "station6.json"), "--pty", line, "--unplug-after", "2000",
                     "--unplug-for", "1500"], stdout=subprocess.DEVNULL, stderr=log)
    poll(lambda: "Ctrl-C" in text(log_path) and os.path.exists(line), 10, "the line to lose")
    out_path, err_path = os.path.join(work, "usb-serve.out"), os.path.join(work, "usb-serve.err")
    with open(out_path, "w") as out, open(err_path, "w") as err:
        serve = spawn([tool, "serve", "pump.json", "meter.json", "--port", line, "--http",
                       "127.0.0.1:0", "--interval", "100"], stdout=out, stderr=err, cwd=work)
    url = poll(lambda: re.search(r"fieldlink serve: (http://\S+/) ", text(out_path)), 20,
               "serve's start-up line").group(1)
    down = poll(lambda: (lambda d: d if all(s["line"] == "down" for s in d.values()) else None)(
        devices(url)), 20, "the line down for both devices")
    assert all(s["channels"]["fresh"] == 0 for s in down.values()), down
    poll(lambda: all(all_fresh(s) and s["line"] == "up" for s in devices(url).values()), 20,
         "both devices fresh after the line came back")
    assert "line lost: " in text(err_path) and "line back after" in text(err_path), text(err_path)
    stop_processes([sim, serve])
    print("line lost and back:",
          [entry for entry in text(err_path).splitlines() if "line" in entry])


try:
    echo_hint()
    line, sim_log = start_bus()
    for name, address in STATIONS.items():
        device_file(name, address)
    refusals(line)
    serve_out, serve_err = os.path.join(work, "serve.out"), os.path.join(work, "serve.err")
    with open(serve_out, "w") as out, open(serve_err, "w") as err:
        # the files by their names, as a user in their folder gives them
        serve = spawn([tool, "serve", *(n + ".json" for n in STATIONS), "--port", line, "--http",
                       "127.0.0.1:0", "--interval", "100"], stdout=out, stderr=err, cwd=work)
    url = poll(lambda: re.search(r"fieldlink serve: (http://\S+/) ", text(serve_out)), 20,
               "serve's start-up line").group(1)
    sections(url, sim_log, serve_out, serve_err)
    assert event_devices(url) == set(STATIONS)
    page_as_sent(url)
    line_back()
    with Browser(width=1500, height=1400) as browser:
        page(url, browser)
        if screenshot:
            browser.screenshot(screenshot)
            print("screenshot:", screenshot)
finally:
    stop_processes(processes)
    shutil.rmtree(work, ignore_errors=True)
print("serve bus: all good")
