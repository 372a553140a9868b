#!/usr/bin/env python3
"""`fieldlink serve` as a person uses it: the demo station simulated on one end
of a pty pair, serve polling it from the other and listening on 127.0.0.2
(beyond the loopback default, so writes need the token), and the page opened
in headless Chromium. Then the JSON API over plain HTTP.

    serve_test.py PATH/TO/fieldlink SOURCE_DIR"""

import json
import os
import re
import sys
import urllib.error
import urllib.request

tool, root = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(root, "tools", "serve", "browser"))
from devtools import Browser, poll  # noqa: E402
from serve_stack import ServeStack  # noqa: E402

DEVICE = os.path.join(root, "examples", "demo-device.json")
STATION = os.path.join(root, "examples", "demo-station.json")
INTERVAL_MS = 200
READ_TOKEN = "r" * 24  # reading only: the page can show the station, but not write

# what the demo station holds, as the table shows it
STATION_VALUES = {
    "pump_on": "1", "alarm_horn": "1", "door_closed": "1", "setpoint": "1200", "offset": "-40",
    "running": "1", "remote": "1", "strokes": "3000000000", "drift": "-123456",
    "temperature": "21.5", "serial_bcd": "1234", "hours_bcd": "12345678", "label": "泵站 A1",
    "flow": "3.75", "level": "512", "mode": "7", "trim": "-3", "stage_bcd": "42",
}

CHANNEL = {name: i for i, name in enumerate(
    c["name"] for c in json.load(open(DEVICE))["channels"])}


def cell(browser, name, what):
    return browser.evaluate(
        f"document.querySelector('#ch-{CHANNEL[name]} .{what}').textContent")


def table(browser):
    return browser.evaluate(
        "Object.fromEntries([...document.querySelectorAll('#channel-rows .row')].map("
        "r => [r.querySelector('.name').textContent, r.querySelector('.value').textContent]))")


def request(url, body=None, token=None, content_type="application/json", headers=None):
    headers = {"Content-Type": content_type, **(headers or {})}
    if token:
        headers["Authorization"] = "Bearer " + token
    data = body.encode() if isinstance(body, str) else body
    try:
        with urllib.request.urlopen(urllib.request.Request(url, data=data, headers=headers),
                                    timeout=15) as answer:
            return answer.status, json.loads(answer.read() or b"null")
    except urllib.error.HTTPError as refused:
        return refused.code, json.loads(refused.read() or b"null")


def page_html(url):
    with urllib.request.urlopen(url, timeout=15) as answer:
        return answer.read().decode()


def shown(browser, name):
    """value, age in seconds and quality of a channel's row, as the page shows them"""
    value, age, quality = browser.evaluate(
        "[...document.querySelectorAll('#ch-%d .value, #ch-%d .age, #ch-%d .quality')]"
        ".map(e => e.textContent)" % ((CHANNEL[name],) * 3))
    return value, float(age.split()[0]) if age != "-" else None, quality


def page_checks(stack):
    """The page as sent holds the current values: no script needed to read them."""
    poll(lambda: request(stack.url + "api/channels")[1][CHANNEL["level"]]["state"] == "fresh", 10,
         "level fresh in the API")
    html = page_html(stack.url)
    for name, value, quality in (("level", "512", "fresh"), ("mode", "8", "fresh"),
                                 ("flow", "3.75", "fresh"), ("setpoint", "-", "failed 1009")):
        row = re.search(r'<div id="ch-%d" class="row">.*?</div>' % CHANNEL[name], html)
        assert row, (name, html[:2000])
        assert f'<span class="name" title="{name}">{name}</span>' in row.group(0), row.group(0)
        assert f'<span class="value">{value}</span>' in row.group(0), row.group(0)
        assert f'">{quality}</span>' in row.group(0), row.group(0)
    assert "values of cycle " in html and "connecting" not in html, html[:600]
    print("page as sent:", re.search(r'<div id="ch-%d" .*?</div>' % CHANNEL["level"],
                                     html).group(0))


def written(stack, register_and_value):
    """The simulator got a function-16 write of one register with that value."""
    return f"< 01 10 {register_and_value}" in stack.sim_text()


def browser_checks(stack, browser):
    # reading needs a token here: the page as sent shows no values
    assert '<div id="channel-rows"></div>' in page_html(stack.url)
    # the link's token is taken into the tab's session storage and cleared from the address
    browser.open(stack.url + "#token=" + READ_TOKEN)
    poll(lambda: browser.evaluate("location.hash") == "", 10, "the token out of the address")
    assert browser.evaluate(f"sessionStorage.getItem('fieldlink-token')") == READ_TOKEN
    shown = poll(lambda: (lambda t: t if all(t.get(k) == v for k, v in STATION_VALUES.items())
                          else None)(table(browser)), 10, "the station's values in the table")
    assert cell(browser, "level", "quality").startswith("fresh"), cell(browser, "level", "quality")
    print("table shows the station:", {k: shown[k] for k in ("setpoint", "label", "flow")})

    # a value changed at the station shows within two polling cycles
    browser.evaluate("document.querySelector('#ch-%d .trend-tick').click()" % CHANNEL["level"])
    stack.change_station(lambda s: next(e for e in s["input_registers"]
                                        if e["address"] == 2).update(u16=777))
    # the server's cycle, not the page's: a busy browser shows an older one
    reloaded_at = request(stack.url + "api/stats", token=READ_TOKEN)[1]["cycle"]
    value, cycle = poll(lambda: (lambda v: v if v[0] == "777" else None)(browser.evaluate(
        "[document.querySelector('#ch-%d .value').textContent,"
        " +document.getElementById('stat-cycle').textContent]" % CHANNEL["level"])),
        5, "level = 777 on the page")
    assert cycle - reloaded_at <= 2, (reloaded_at, cycle)
    print(f"level 512 -> 777 at the station: shown at cycle {cycle}, reloaded at {reloaded_at}")
    poll(lambda: browser.evaluate("trendChart.data.datasets[0].data.some(p => p.y === 777)"), 5,
         "777 in the trend of level")

    # the frame monitor holds still while paused
    browser.click("#pause")
    first = browser.evaluate("document.querySelector('#frames .frame').textContent")
    seen = int(browser.evaluate("document.getElementById('stat-cycle').textContent"))
    poll(lambda: int(browser.evaluate("+document.getElementById('stat-cycle').textContent")) >
         seen + 2, 5, "two more cycles")
    assert browser.evaluate("document.querySelector('#frames .frame').textContent") == first
    browser.click("#pause")
    poll(lambda: browser.evaluate("document.querySelector('#frames .frame').textContent") != first,
         5, "new frames after resume")

    # with only the read token the write is refused and nothing goes on the line
    browser.type_into("#ch-%d .write-value" % CHANNEL["setpoint"], "4321")
    refused = poll(lambda: (lambda t: t if t.startswith("401") else None)(
        cell(browser, "setpoint", "write-result")), 5, "the refusal on the page")
    assert not written(stack, "00 00 00 01 02 10 E1"), "a write without the token reached the line"
    print("write with the read token only:", refused)

    # with the token (from the start-up line's link) it lands in the station; the page names
    # the row's channel by its number, which the server takes as nothing but an index
    browser.open(stack.url + "#token=" + stack.token)
    browser.evaluate("window.sentWrites = []; const sent = window.fetch; window.fetch = "
                     "(path, init) => { if (path === '/api/write') sentWrites.push(init.body);"
                     " return sent(path, init); }; 0")
    browser.type_into("#ch-%d .write-value" % CHANNEL["setpoint"], "4321")
    poll(lambda: cell(browser, "setpoint", "write-result") == "0 done", 10,
         "the write's answer, queued first and then done")
    poll(lambda: written(stack, "00 00 00 01 02 10 E1"), 5, "the write at the station")
    poll(lambda: cell(browser, "setpoint", "value") == "4321", 5, "4321 read back from the station")
    sent = json.loads(browser.evaluate("JSON.stringify(window.sentWrites)"))
    assert [json.loads(body)["channel"] for body in sent] == [CHANNEL["setpoint"]], sent
    assert browser.evaluate("document.getElementById('write-answer').textContent") == \
        "setpoint: 0 done"
    print("write typed into the page: setpoint = 4321 at the station and read back")

    # a refusal is shown whole, with the channel's name, beside the table
    browser.type_into("#ch-%d .write-value" % CHANNEL["setpoint"], "99999")
    answer = "setpoint: 99999 is outside 0..65535 (WUB)"
    poll(lambda: browser.evaluate("document.getElementById('write-answer').textContent") == answer,
         5, "the refusal shown whole")
    assert browser.evaluate("(e => e.scrollWidth <= e.clientWidth && e.offsetWidth > 0)"
                            "(document.getElementById('write-answer'))"), "the answer is cut off"
    print("refused write on the page:", answer)


def loopback_checks(browser):
    """Listening on 127.0.0.1 with a station refusing the holding registers: their channels
    are marked failed with the code, the others stay fresh, the statistics count the failed
    calls by code; writes need no token, and the server answers only to loopback names."""
    with ServeStack(tool, DEVICE, STATION, serve_args=["--interval", str(INTERVAL_MS)],
                    sim_args=["--exception", "2@0-3:3"]) as stack:
        browser.open(stack.url)
        poll(lambda: cell(browser, "setpoint", "quality") == "failed 1009", 10,
             "setpoint failed 1009")
        assert cell(browser, "setpoint", "value") == "-"
        # a cycle that starts late lets the value age for a moment: wait for it to be fresh
        poll(lambda: cell(browser, "level", "quality") == "fresh", 5, "level fresh")
        poll(lambda: "× 1009" in browser.evaluate(
            "document.getElementById('stat-failed').textContent"), 5, "1009 in the statistics")
        print("refused registers:", cell(browser, "setpoint", "quality"), "; level",
              cell(browser, "level", "quality"))
        port = stack.url.rsplit(":", 1)[1].strip("/")
        assert not stack.token
        for host, status in (("localhost:" + port, 202), ("127.0.0.1:" + port, 202),
                             ("evil.example:" + port, 403), ("127.0.0.1.nip.example", 403)):
            got, _ = request(stack.url + "api/write", '{"channel": "mode", "value": 8}',
                             headers={"Host": host})
            assert got == status, (host, got)
        poll(lambda: cell(browser, "mode", "value") == "8", 5, "mode = 8 written without token")
        page_checks(stack)

        # serve gone: every row stale at once, and a banner that says why
        poll(lambda: cell(browser, "level", "quality") == "fresh", 5, "level fresh")
        stack.serve.kill()
        stack.serve.wait()
        poll(lambda: browser.evaluate("document.getElementById('stale-banner').textContent")
             .startswith("The connection to fieldlink serve was lost at "), 10, "the banner")
        assert browser.evaluate("!document.getElementById('stale-banner').hidden")
        poll(lambda: all(q != "fresh" for q in browser.evaluate(
            "[...document.querySelectorAll('#channel-rows .quality')].map(e => e.textContent)")),
            5, "no row fresh once serve is gone")
        print("serve killed:", cell(browser, "level", "quality"), "and the banner:",
              browser.evaluate("document.getElementById('stale-banner').textContent"))


def stale_checks(browser):
    """A station that falls silent: with a 1000 ms time-out a failing cycle takes seconds, but
    a value is fresh only for a cycle period and a time-out after its read: the API and the
    page turn it stale before the cycle ends, its age counts on between updates, and the
    banner says that no cycle has ended."""
    with ServeStack(tool, DEVICE, STATION,
                    serve_args=["--interval", str(INTERVAL_MS), "--timeout", "1000"]) as stack:
        browser.open(stack.url)
        poll(lambda: cell(browser, "level", "quality") == "fresh", 10, "level fresh")
        expected = request(stack.url + "api/stats")[1]["expected_ms"]
        assert expected == 1000 + INTERVAL_MS, expected
        stack.pause_station()
        try:
            # stale, not failed: the rule, ahead of the cycle that will fail
            poll(lambda: request(stack.url + "api/channels")[1][CHANNEL["level"]]["state"] ==
                 "stale", 15, "level stale in the API")
            poll(lambda: cell(browser, "level", "quality") == "stale", 15,
                 "level stale on the page")
            poll(lambda: browser.evaluate("document.getElementById('stale-banner').textContent")
                 .startswith("No polling cycle has ended for "), 15, "the overdue banner")
            # the age counts on while no update comes
            baseline = []

            def age_counts_on():
                now = (browser.evaluate("window.fieldlinkTimings.updates"),
                       shown(browser, "level")[1])
                if not baseline or baseline[0][0] != now[0]:
                    baseline[:] = [now]  # an update came: start again from it
                    return False
                return now[1] > baseline[0][1]
            poll(age_counts_on, 10, "the age of level to count on between updates")
            assert shown(browser, "level")[1] * 1000 >= expected, shown(browser, "level")
            print("station silent:", shown(browser, "level"), "banner:",
                  browser.evaluate("document.getElementById('stale-banner').textContent"))
        finally:
            stack.resume_station()


def api_checks(stack):
    url = stack.url + "api/"
    cases = [  # body, token, content type, status, part of the answer
        ('{"channel": "setpoint", "value": 1300}', stack.token, None, 202, '"state": "queued"'),
        ('{"channel": "setpoint", "value": 1300}', READ_TOKEN, None, 401, "wrong token"),
        ('{"channel": "setpoint", "value": 1300}', None, None, 401, "needs the token"),
        ('{"channel": "setpoint", "value": 1300}', "0" * 32, None, 401, "wrong token"),
        ('{"channel": "setpoint", "value": 1300}', stack.token, "text/plain", 415, "JSON"),
        ('{"channel": "setpoint", "value": ', stack.token, None, 400, "not a JSON object"),
        ('["setpoint", 1]', stack.token, None, 400, "not a JSON object"),
        ('{"channel": "setpoint"}', stack.token, None, 400, "needs"),
        ('{"channel": "pressure", "value": 1}', stack.token, None, 404,
         'no channel named \\"pressure\\"'),
        ('{"channel": 99, "value": 1}', stack.token, None, 404, "no channel number 99"),
        # a text is a name only, never the number it spells
        ('{"channel": "%d", "value": 1}' % CHANNEL["setpoint"], stack.token, None, 404,
         "no channel named"),
        ('{"channel": 1.0, "value": 1}', stack.token, None, 400, "is a name (a text)"),
        ('{"channel": "setpoint", "value": 70000}', stack.token, None, 400, "outside 0..65535"),
        ('{"channel": "trim", "value": -129}', stack.token, None, 400, "outside"),
        ('{"channel": "temperature", "value": "warm"}', stack.token, None, 400, "not a number"),
        ('{"channel": "door_closed", "value": 1}', stack.token, None, 403,
         "door_closed is read only (access ro)"),
        ('{"channel": 3, "value": 1}', stack.token, None, 403, "door_closed is read only"),
        ("x" * 100000, stack.token, None, 413, "a body is at most 4096 bytes"),
    ]
    before = stack.sim_text().count("< 01 10") + stack.sim_text().count("< 01 05")
    ids = []
    for body, token, content_type, status, part in cases:
        got, answer = request(url + "write", body, token, content_type or "application/json")
        text = json.dumps(answer)
        assert got == status and part in text, (body[:60], token, got, text)
        if got == 202:
            ids.append(answer["id"])
    # a queued write ends with the driver's answer, told by its id
    ended = [poll(lambda i=i: (lambda a: a if a["state"] == "done" else None)(
        request(url + f"writes/{i}", token=READ_TOKEN)[1]), 10, f"write {i} done") for i in ids]
    assert [(e["name"], e["rc"]) for e in ended] == [("setpoint", 0)], ended
    # beyond loopback reading needs a token too, and only our own names are answered
    for path, token, headers, status in (
            ("channels", None, None, 401), ("channels", "x" * 24, None, 401),
            ("channels", READ_TOKEN, None, 200), ("frames", stack.token, None, 200),
            (f"events?token={READ_TOKEN}", None, {"Host": "evil.example"}, 403),
            ("info", None, None, 200)):
        got = request(url + path, token=token, headers=headers)[0] if "events" not in path else \
            request(url + path, headers=headers)[0]
        assert got == status, (path, token, headers, got)
    # only the one sound write went on the line
    poll(lambda: written(stack, "00 00 00 01 02 05 14"), 5, "setpoint = 1300 at the station")
    after = stack.sim_text().count("< 01 10") + stack.sim_text().count("< 01 05")
    assert after - before == 1, (before, after)

    status, plan = request(url + "plan", token=READ_TOKEN)
    planned = json.loads(os.popen(f"'{tool}' plan '{DEVICE}' --json").read())
    assert [(b["function"], b["start"], b["quantity"], round(b["wire_ms"], 3))
            for a in plan["areas"] for b in a["blocks"]] == \
        [(b["function"], b["start"], b["quantity"], round(b["wire_ms"], 3))
         for b in planned["blocks"]], plan
    # the last 200 frames, once more than 200 went by
    frames = poll(lambda: (lambda f: f if f[0]["seq"] > 1 else None)(request(url + "frames", token=READ_TOKEN)[1]),
                  10, "more than 200 frames")
    assert len(frames) == 200 and {f["dir"] for f in frames} == {">", "<"}, frames[-3:]
    assert [f["seq"] for f in frames] == list(range(frames[0]["seq"], frames[0]["seq"] + 200))
    status, stats = request(url + "stats", token=READ_TOKEN)
    assert stats["requests"] > 0 and stats["failed"] == {}, stats
    poll(lambda: request(url + "channels", token=READ_TOKEN)[1][CHANNEL["setpoint"]]["value"] == 1300, 5,
         "setpoint = 1300 read back in /api/channels")
    print(f"API: {len(cases)} write cases answered as expected; plan, frames, stats, channels")


with ServeStack(tool, DEVICE, STATION, http="127.0.0.2:0",
                serve_args=["--interval", str(INTERVAL_MS), "--read-token", READ_TOKEN]) as stack:
    assert stack.token, stack.serve_text()
    with Browser() as browser:
        browser_checks(stack, browser)
        loopback_checks(browser)
        stale_checks(browser)
    api_checks(stack)
    # the token is printed once, on the start-up line; then every write and its result
    output = stack.serve_text()
    assert output.count(stack.token) == 1, repr(output)
    logged = output.splitlines()[1:]
    assert logged and all(re.fullmatch(r"\S+Z write .+", line) for line in logged), logged
    assert any(line.endswith(" write setpoint = 1300: 0 done") for line in logged), logged
    assert any(line.endswith(" write setpoint = 4321: 0 done") for line in logged), logged
    assert any("write refused" in line and "setpoint: 99999 is outside" in line
               for line in logged), logged
print("serve: all good")
