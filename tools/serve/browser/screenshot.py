#!/usr/bin/env python3
"""The README's picture of the serve page: the demo station, a level and a
temperature that move for a few seconds, both in the trend, and a write.

    screenshot.py PATH/TO/fieldlink SOURCE_DIR OUT.png"""

import math
import os
import sys

from devtools import Browser, poll
from serve_stack import ServeStack

tool, root, out = sys.argv[1], sys.argv[2], sys.argv[3]
device = os.path.join(root, "examples", "demo-device.json")
station = os.path.join(root, "examples", "demo-station.json")


def entry(table, address):
    return lambda s: next(e for e in s[table] if e["address"] == address)


with ServeStack(tool, device, station, serve_args=["--interval", "250"]) as stack, \
        Browser(width=1500, height=1050) as browser:
    browser.open(stack.url)
    for name in ("level", "temperature"):
        browser.evaluate("[...document.querySelectorAll('#channel-rows .row')].find(r => "
                         f"r.querySelector('.name').textContent === '{name}')"
                         ".querySelector('.trend-tick').click()")
    for step in range(24):
        def move(s, step=step):
            entry("input_registers", 2)(s)["u16"] = int(512 + 120 * math.sin(step / 3))
            entry("holding_registers", 8)(s)["float"] = round(21.5 + 1.5 * math.cos(step / 4), 2)
        stack.change_station(move)
        seen = int(browser.evaluate("+document.getElementById('stat-cycle').textContent"))
        poll(lambda: int(browser.evaluate("+document.getElementById('stat-cycle').textContent"))
             > seen, 5, "the next cycle")
    browser.type_into("#ch-5 .write-value", "1250")
    poll(lambda: browser.evaluate("document.querySelector('#ch-5 "
                                  ".write-result').textContent") == "0 done", 5, "the write")
    poll(lambda: browser.evaluate("document.querySelector('#ch-5 "
                                  ".value').textContent") == "1250", 5, "the value read back")
    browser.evaluate("drawChart()")
    browser.screenshot(out)
print(out)
