'use strict';
// The live page of `fieldlink serve`: one table row per channel, updated in
// place from the server-sent event of each polling cycle. With several
// devices on the line each has a section of its own (its station, state,
// freshness counts, statistics and table); the trend, the frames and the
// line's figures are the line's.

const TREND_MS = 5 * 60 * 1000;
const FRAMES_KEPT = 200;
const CHART_EVERY_MS = 250;

// Per device, in the line's order: its name, its section's parts, and per
// channel its row's cells (rows), the last live entry, shown or not (latest),
// and performance.now() when that came (receivedAt).
const devices = [];
const deviceByName = new Map();
const ROWS_PER_CHUNK = 50;
// Rows come in chunks; only the rows of chunks on the screen (or near it) are
// updated, and a chunk that scrolls into view catches up with the last entries.
const onScreen = new IntersectionObserver((entries) => {
  for (const entry of entries) {
    const device = devices[Number(entry.target.dataset.device)];
    const first = Number(entry.target.dataset.first);
    const end = Math.min(first + ROWS_PER_CHUNK, device.rows.length);
    for (let channel = first; channel < end; channel++) {
      device.rows[channel].visible = entry.isIntersecting;
      if (entry.isIntersecting && device.latest[channel]) {
        showRow(device.rows[channel], device.latest[channel], device.receivedAt[channel]);
      }
    }
  }
}, { rootMargin: '300px 0px' });
const trend = new Map();  // "device:channel" -> chart dataset
let trendChart = null;
let chartDue = false;
let lastChartDraw = 0;
let paused = false;
let heldFrames = [];
// Ages count on the page's own clock between updates: an entry's age plus the
// time since it came. A value is fresh while its age is under expectedMs; every
// row is stale while the event stream is down or a cycle is overdue.
let expectedMs = 0;
let lastUpdateAt = performance.now();
let streamLostAt = null;  // Date of the drop, while the stream is down
let whyStale = '';

// How long applying each update took, for the benchmark and for curiosity.
window.fieldlinkTimings = { updates: 0, totalMs: 0, maxMs: 0, lastCycle: 0 };

function el(tag, props, children) {
  const node = document.createElement(tag);
  Object.assign(node, props || {});
  for (const child of children || []) node.append(child);
  return node;
}

function formatValue(value) {
  if (value === null || value === undefined) return '-';
  if (typeof value === 'number' && !Number.isInteger(value)) return String(Number(value.toPrecision(7)));
  return String(value);
}

function formatAge(ms) {
  if (ms === null || ms === undefined) return '-';
  return ms < 10000 ? (ms / 1000).toFixed(1) + ' s' : Math.round(ms / 1000) + ' s';
}

function qualityText(live) {
  return live.state === 'failed' ? 'failed ' + live.rc : live.state;
}

// The entry as of now: its age counted on, its state by the freshness rule.
function agedEntry(entry, since) {
  const ms = entry.age_ms === null || entry.age_ms === undefined ? null : entry.age_ms + since;
  let state = entry.state;
  if (state === 'fresh' && (whyStale || (expectedMs > 0 && ms >= expectedMs))) state = 'stale';
  return { value: entry.value, age_ms: ms, state, rc: entry.rc };
}

function staleReason() {
  if (streamLostAt) {
    return 'The connection to fieldlink serve was lost at ' + clockTick(streamLostAt.getTime()) +
      ': every value shown is stale. The page reconnects by itself.';
  }
  const since = performance.now() - lastUpdateAt;
  if (expectedMs > 0 && since > expectedMs) {
    return 'No polling cycle has ended for ' + (since / 1000).toFixed(1) + ' s (one is due every ' +
      (expectedMs / 1000).toFixed(1) + ' s): every value shown is stale.';
  }
  return '';
}

// Runs a few times a second: ages go on counting, and rows turn stale when
// their time is up, without waiting for the next update.
function tick() {
  whyStale = staleReason();
  const banner = document.getElementById('stale-banner');
  if (banner.textContent !== whyStale) banner.textContent = whyStale;
  banner.hidden = !whyStale;
  for (const device of devices) {
    const { rows, latest, receivedAt } = device;
    for (let i = 0; i < rows.length; i++) {
      if (rows[i].visible && latest[i]) showRow(rows[i], latest[i], receivedAt[i]);
    }
    if (devices.length > 1) showDeviceState(device);
  }
}

// The device's line above its table: state, freshness counts as the rows
// show them, and its statistics.
function showDeviceState(device) {
  const counts = { fresh: 0, stale: 0, failed: 0, never: 0 };
  const now = performance.now();
  for (let i = 0; i < device.rows.length; i++) {
    const live = device.latest[i];
    counts[live ? agedEntry(live, now - device.receivedAt[i]).state : 'never'] += 1;
  }
  const stats = device.stats || {};
  const state = stats.line === 'down' ? 'line down' : stats.state || 'waiting for the first cycle';
  const failed = Object.entries(stats.failed || {}).map(([code, calls]) => calls + ' × ' + code);
  const text = state + ' · ' + Object.entries(counts).map(([name, count]) => count + ' ' + name).join(', ') +
    (stats.cycle === undefined ? '' : ' · ' + stats.requests + ' requests, failed calls: ' +
      (failed.length ? failed.join(', ') : 'none') + ' · cycle ' + stats.cycle_ms.toFixed(1) + ' ms');
  if (device.stateBox.textContent !== text) device.stateBox.textContent = text;
  device.stateBox.classList.toggle('offline', state !== 'online');
}

// The token lives in this tab's session storage, never in the address: the
// start-up link's #token=... is taken from it and the fragment cleared, so
// that it stays out of the history.
const TOKEN_KEY = 'fieldlink-token';

function token() {
  return document.getElementById('token').value.trim();
}

function takeTokenFromLink() {
  const hash = new URLSearchParams(location.hash.slice(1));
  if (hash.get('token')) {
    sessionStorage.setItem(TOKEN_KEY, hash.get('token'));
    history.replaceState(null, '', location.pathname + location.search);
  }
  const input = document.getElementById('token');
  input.value = sessionStorage.getItem(TOKEN_KEY) || '';
  input.addEventListener('change', () => sessionStorage.setItem(TOKEN_KEY, token()));
}

function authorized(headers) {
  if (token()) headers.Authorization = 'Bearer ' + token();
  return headers;
}

async function getJson(path) {
  const response = await fetch(path, { cache: 'no-store', headers: authorized({}) });
  if (!response.ok) throw new Error(path + ': ' + response.status);
  return response.json();
}

// Writes are queued by the server and end later: their rows wait for the
// "write" event (or ask, should the stream have missed it).
const pendingWrites = new Map(); // write id -> [device, channel]

// The row's cell is narrow: the whole answer, with the channel's name, goes
// above the device's table.
function showAnswer(device, channel, text, good) {
  const row = device.rows[channel];
  const named = text.startsWith(row.name + ':') ? text : row.name + ': ' + text;
  const box = device.answerBox;
  box.textContent = named;
  box.className = good ? 'good' : 'bad';
  box.hidden = false;
  row.result.title = named;
}

function showWriteState(device, channel, status) {
  const row = device.rows[channel];
  if (status.state !== 'queued' && status.state !== 'sending') {
    showAnswer(device, channel, status.state === 'done' ? status.result : status.state,
      status.state === 'done' && status.rc === 0);
  }
  if (status.state === 'done') {
    row.result.textContent = status.result;
    row.result.className = 'write-result ' + (status.rc === 0 ? 'good' : 'bad');
  } else if (status.state === 'queued' || status.state === 'sending') {
    row.result.textContent = status.state + ' ';
    row.result.className = 'write-result';
    if (status.state === 'queued') {
      const cancel = el('button', { type: 'button', textContent: 'cancel', className: 'cancel' });
      cancel.addEventListener('click', () => cancelWrite(status.id));
      row.result.append(cancel);
    }
  } else {
    row.result.textContent = status.state;
    row.result.className = 'write-result bad';
  }
  if (status.state !== 'queued' && status.state !== 'sending') pendingWrites.delete(status.id);
}

function writeEnded(status) {
  if (pendingWrites.has(status.id)) showWriteState(...pendingWrites.get(status.id), status);
}

async function cancelWrite(id) {
  const response = await fetch('/api/writes/' + id, { method: 'DELETE', headers: authorized({}) });
  const body = await response.json().catch(() => ({}));
  if (body.state) writeEnded(body);
}

async function followWrite(id) {
  while (pendingWrites.has(id)) {
    await new Promise((resolve) => setTimeout(resolve, 2000));
    if (!pendingWrites.has(id)) return;
    const response = await fetch('/api/writes/' + id, { cache: 'no-store', headers: authorized({}) });
    if (response.ok) writeEnded(await response.json());
    else if (response.status === 404) pendingWrites.delete(id);
  }
}

async function write(device, channel) {
  const row = device.rows[channel];
  const headers = authorized({ 'Content-Type': 'application/json' });
  row.result.textContent = '…';
  row.result.className = 'write-result';
  try {
    const response = await fetch(device.api + 'write', {
      method: 'POST', headers, body: JSON.stringify({ channel, value: row.input.value }),
    });
    const body = await response.json().catch(() => ({}));
    if (response.status === 202) {
      pendingWrites.set(body.id, [device, channel]);
      showWriteState(device, channel, body);
      followWrite(body.id);
    } else {
      row.result.textContent = response.status + ': ' + (body.error || response.statusText);
      row.result.className = 'write-result bad';
      showAnswer(device, channel, body.error || response.status + ' ' + response.statusText, false);
    }
  } catch (error) {
    row.result.textContent = String(error);
    row.result.className = 'write-result bad';
    showAnswer(device, channel, String(error), false);
  }
}

// The first device keeps the page's own section (and its element ids); each
// further one gets a copy of it, its ids dropped and its rows' ids prefixed.
function addDevice(index, name, template) {
  let section = document.getElementById('channels-section');
  if (index > 0) {
    section = template.cloneNode(true);
    for (const node of section.querySelectorAll('[id]')) node.removeAttribute('id');
    section.removeAttribute('id');
    devices[index - 1].section.after(section);
  }
  const device = {
    index, name, section, rows: [], latest: [], receivedAt: [], stats: null,
    body: section.querySelector('.channels > div:last-child'),
    answerBox: section.querySelector('.write-answer'),
    stateBox: section.querySelector('.device-state'),
    rowId: index > 0 ? 'd' + index + '-ch-' : 'ch-',
    // a page of one device speaks the first device's calls
    api: template ? '/api/devices/' + encodeURIComponent(name) + '/' : '/api/',
  };
  device.body.classList.add('channel-rows');
  devices.push(device);
  deviceByName.set(name, device);
  return device;
}

// With several devices: the name and station above the section's table.
function labelDevice(device, summary) {
  device.section.querySelector('.device-name').textContent = device.name;
  device.section.querySelector('.device-station').textContent =
    'station ' + summary.station + ' · ' + summary.file;
  device.stateBox.hidden = false;
}

function buildTable(device, channels) {
  const { rows } = device;
  const body = device.body;
  body.textContent = ''; // the rows the server drew, replaced by live ones
  for (const channel of channels) {
    const tick = el('input', { type: 'checkbox', className: 'trend-tick', title: 'show in the trend' });
    tick.disabled = channel.value_type === 'text';
    tick.addEventListener('change', () => setTrend(device, channel.channel, tick.checked));
    const value = el('span', { className: 'value' });
    const age = el('span', { className: 'age' });
    const quality = el('span', { className: 'quality q-never' });
    const input = el('input', { className: 'write-value', type: 'text', size: 8 });
    const result = el('span', { className: 'write-result' });
    const writeCell = el('span', { className: 'write' });
    if (channel.writable) {
      const button = el('button', { type: 'button', textContent: 'write' });
      button.addEventListener('click', () => write(device, channel.channel));
      input.addEventListener('keydown', (event) => { if (event.key === 'Enter') write(device, channel.channel); });
      writeCell.append(input, button, result);
    }
    const tr = el('div', { id: device.rowId + channel.channel, className: 'row' }, [
      el('span', {}, [tick]), el('span', { textContent: channel.channel }),
      el('span', { textContent: channel.name, className: 'name', title: channel.name }),
      el('span', { textContent: channel.area }), el('span', { textContent: channel.address }),
      el('span', { textContent: channel.type }), value, age, el('span', {}, [quality]), writeCell,
    ]);
    if (rows.length % ROWS_PER_CHUNK === 0) {
      const chunk = el('div', { className: 'chunk' });
      chunk.dataset.first = rows.length;
      chunk.dataset.device = device.index;
      chunk.style.containIntrinsicSize = `auto ${27 * Math.min(ROWS_PER_CHUNK, channels.length - rows.length)}px`;
      body.append(chunk);
      onScreen.observe(chunk);
    }
    body.lastChild.append(tr);
    rows.push({ name: channel.name, value, age, quality, input, result, shown: {}, visible: false });
  }
}

function setTrend(device, channel, on) {
  const key = device.index + ':' + channel;
  if (!on) {
    trend.delete(key);
  } else {
    const hue = (trend.size * 137 + 10) % 360;
    const name = device.rows[channel].name;
    trend.set(key, {
      label: devices.length > 1 ? device.name + '.' + name : name, data: [], borderColor: `hsl(${hue} 70% 42%)`,
      backgroundColor: `hsl(${hue} 70% 42%)`, pointRadius: 0, borderWidth: 1.5, stepped: false,
    });
  }
  // every channel on its own scale; the first two are labelled left and right
  const scales = { x: timeScale() };
  let index = 0;
  for (const [ticked, set] of trend) {
    set.yAxisID = 'y' + ticked.replace(':', '_');
    scales[set.yAxisID] = {
      type: 'linear', display: index < 2, position: index === 0 ? 'left' : 'right',
      ticks: { color: set.borderColor }, grid: { drawOnChartArea: index === 0 },
    };
    index += 1;
  }
  trendChart.options.scales = scales;
  trendChart.data.datasets = Array.from(trend.values());
  drawChart();
}

function clockTick(ms) {
  return new Date(ms).toLocaleTimeString([], { hour12: false });
}

function timeScale() {
  return { type: 'linear', ticks: { callback: clockTick, maxTicksLimit: 6 } };
}

function makeTrendChart() {
  trendChart = new Chart(document.getElementById('trend'), {
    type: 'line',
    data: { datasets: [] },
    options: {
      animation: false, parsing: false, normalized: true, maintainAspectRatio: false,
      scales: { x: timeScale() },
      plugins: { legend: { position: 'bottom', labels: { boxWidth: 12 } } },
    },
  });
}

function drawChart() {
  const now = Date.now();
  let first = now;
  for (const set of trend.values()) {
    while (set.data.length && set.data[0].x < now - TREND_MS) set.data.shift();
    if (set.data.length) first = Math.min(first, set.data[0].x);
  }
  // the last minutes, or since the first point when that is later
  trendChart.options.scales.x.min = Math.max(now - TREND_MS, first - 1000);
  trendChart.options.scales.x.max = now;
  trendChart.update('none');
  lastChartDraw = performance.now();
  chartDue = false;
}

function scheduleChart() {
  if (chartDue || trend.size === 0) return;
  chartDue = true;
  const wait = Math.max(0, CHART_EVERY_MS - (performance.now() - lastChartDraw));
  setTimeout(() => requestAnimationFrame(drawChart), wait);
}

// The line's figures: those of its devices added up (a cycle's time is
// every device's turn).
function showStats() {
  const all = devices.map((device) => device.stats).filter((stats) => stats && stats.cycle !== undefined);
  if (!all.length) return; // before the first cycle
  const sum = (key) => all.reduce((total, stats) => total + stats[key], 0);
  const failedCalls = {};
  for (const stats of all) {
    for (const [code, calls] of Object.entries(stats.failed)) failedCalls[code] = (failedCalls[code] || 0) + calls;
  }
  document.getElementById('stat-cycle').textContent = Math.max(...all.map((stats) => stats.cycle));
  document.getElementById('stat-rate').textContent = sum('requests_per_second').toFixed(1);
  document.getElementById('stat-cycle-ms').textContent = sum('cycle_ms').toFixed(1) + ' ms, every ' + all[0].interval_ms + ' ms';
  document.getElementById('stat-requests').textContent = sum('requests');
  const failed = Object.entries(failedCalls).map(([code, calls]) => calls + ' × ' + code);
  document.getElementById('stat-failed').textContent = failed.length ? failed.join(', ') : 'none';
}

function frameRow(frame) {
  const time = new Date(frame.time);
  const stamp = time.toLocaleTimeString([], { hour12: false }) + '.' + String(time.getMilliseconds()).padStart(3, '0');
  return el('div', {
    className: 'frame ' + (frame.dir === '<' ? 'dir-in' : 'dir-out'),
    textContent: `${stamp} ${frame.dir} ${frame.bytes}  ${frame.note}`,
  });
}

function showFrames(frames) {
  if (paused) {
    heldFrames = heldFrames.concat(frames).slice(-FRAMES_KEPT);
    document.getElementById('pause').textContent = 'resume (' + heldFrames.length + ' new)';
    return;
  }
  const body = document.getElementById('frames');
  const fragment = document.createDocumentFragment();
  for (let i = frames.length - 1; i >= 0; i--) fragment.append(frameRow(frames[i]));
  body.prepend(fragment);
  while (body.childElementCount > FRAMES_KEPT) body.lastChild.remove();
}

function showRow(row, live, at) {
  const entry = agedEntry(live, performance.now() - (at === undefined ? performance.now() : at));
  const value = formatValue(entry.value);
  if (row.shown.value !== value) { row.value.textContent = value; row.shown.value = value; }
  const age = formatAge(entry.age_ms);
  if (row.shown.age !== age) { row.age.textContent = age; row.shown.age = age; }
  const quality = qualityText(entry);
  if (row.shown.quality !== quality) {
    row.quality.textContent = quality;
    row.quality.className = 'quality q-' + entry.state;
    row.shown.quality = quality;
  }
}

// An update carries every channel ("live" an array), or the cycle's changes:
// "live" maps a channel to its new entry, "read" lists the [first, last] runs
// of channels read again unchanged, at most read_age_ms old.
function applyUpdate(update) {
  const start = performance.now();
  const now = Date.now();
  const live = update.live;
  const device = deviceByName.get(update.device) || devices[0];
  const { rows, latest, receivedAt } = device;
  if (update.stats && update.stats.cycle !== undefined) device.stats = update.stats;
  const at = performance.now();
  lastUpdateAt = at;
  if (update.stats && update.stats.expected_ms) expectedMs = update.stats.expected_ms;
  whyStale = staleReason();
  const take = (i, entry) => {
    if (i >= rows.length) return;
    latest[i] = entry;
    receivedAt[i] = at;
    if (rows[i].visible) showRow(rows[i], entry, at);
  };
  if (Array.isArray(live)) {
    for (let i = 0; i < live.length; i++) take(i, live[i]);
  } else {
    for (const key of Object.keys(live)) take(Number(key), live[key]);
    for (const [first, last] of update.read || []) {
      for (let i = first; i <= last; i++) {
        // the entry is this page's own copy: its age is set in place
        if (latest[i]) { latest[i].age_ms = update.read_age_ms; take(i, latest[i]); }
      }
    }
  }
  for (const [key, set] of trend) {
    const [index, i] = key.split(':').map(Number);
    if (index !== device.index) continue;
    const entry = latest[i];
    if (receivedAt[i] === at && entry && entry.state === 'fresh' && typeof entry.value === 'number') {
      set.data.push({ x: now, y: entry.value });
    }
  }
  showStats();
  tick();
  if (update.frames.length) showFrames(update.frames);
  scheduleChart();
  const took = performance.now() - start;
  const timings = window.fieldlinkTimings;
  timings.updates += 1;
  timings.totalMs += took;
  timings.maxMs = Math.max(timings.maxMs, took);
  timings.lastCycle = update.cycle;
}

function drawPlan(plans) {
  document.getElementById('link').textContent = plans[0].link;
  const wire = plans.reduce((total, plan) => total + plan.cycle_ms, 0);
  document.getElementById('plan-total').textContent = wire.toFixed(1) + ' ms on the wire per cycle';
  const box = document.getElementById('plan');
  plans.forEach((plan, index) => {
    if (plans.length > 1) box.append(el('h3', { textContent: devices[index].name }));
    drawAreas(box, plan);
  });
}

function drawAreas(box, plan) {
  for (const area of plan.areas) {
    const holder = el('div', { className: 'plan-area' }, [el('canvas')]);
    holder.style.height = (64 + 24 * area.blocks.length) + 'px';
    box.append(holder);
    const last = Math.max(...area.blocks.map((b) => b.start + b.quantity));
    new Chart(holder.firstChild, {
      type: 'bar',
      data: {
        labels: area.blocks.map((b) => `#${b.block} fc ${b.function}: ${b.wire_ms.toFixed(1)} ms`),
        datasets: [{ data: area.blocks.map((b) => [b.start, b.start + b.quantity]), backgroundColor: '#4a78c2', barPercentage: 0.8 }],
      },
      options: {
        indexAxis: 'y', animation: false, maintainAspectRatio: false,
        scales: { x: { min: 0, suggestedMax: last, title: { display: true, text: area.area + ' addresses' } } },
        plugins: {
          legend: { display: false },
          tooltip: { callbacks: { label: (item) => { const b = area.blocks[item.dataIndex]; return `${b.start}..${b.start + b.quantity - 1} (${b.quantity}), ${b.request_bytes}+${b.reply_bytes} bytes, ${b.wire_ms.toFixed(2)} ms`; } } },
        },
      },
    });
  }
}

function listen() {
  const connection = document.getElementById('connection');
  // an event stream cannot send headers: the token goes in its address
  const events = new EventSource('/api/events' + (token() ? '?token=' + encodeURIComponent(token()) : ''));
  events.onopen = () => { connection.textContent = 'live'; connection.className = 'up'; };
  events.onerror = () => {
    connection.textContent = 'reconnecting';
    connection.className = 'down';
    if (!streamLostAt) streamLostAt = new Date();
    tick();
  };
  events.onmessage = (message) => { streamLostAt = null; applyUpdate(JSON.parse(message.data)); };
  events.addEventListener('write', (message) => writeEnded(JSON.parse(message.data)));
}

async function start() {
  takeTokenFromLink();
  document.getElementById('pause').addEventListener('click', () => {
    paused = !paused;
    document.getElementById('pause').textContent = paused ? 'resume' : 'pause';
    if (!paused) { const held = heldFrames; heldFrames = []; showFrames(held); }
  });
  const info = await getJson('/api/info');
  const names = info.devices || [info.device];
  document.getElementById('device').textContent = names.length > 1 ? names.join(', ') : info.device;
  document.getElementById('token-box').hidden = !info.write_token && !info.read_token;
  makeTrendChart();
  // the sections the server drew for the further devices, replaced by live ones
  for (const section of document.querySelectorAll('section.device.rendered')) section.remove();
  // taken before the first table is drawn: the section each further device copies
  const template = names.length > 1 ? document.getElementById('channels-section').cloneNode(true) : null;
  const summaries = names.length > 1 ? await getJson('/api/devices') : [];
  names.forEach((name, index) => addDevice(index, name, template));
  const [frames, ...each] = await Promise.all([getJson('/api/frames'), ...devices.map((device) =>
    Promise.all([getJson(device.api + 'channels'), getJson(device.api + 'plan'), getJson(device.api + 'stats')]))]);
  each.forEach(([channels, , stats], index) => {
    const device = devices[index];
    if (template) labelDevice(device, summaries[index]);
    buildTable(device, channels);
    applyUpdate({ device: device.name, cycle: 0, live: channels, stats, frames: index === 0 ? frames : [] });
  });
  window.fieldlinkTimings = { updates: 0, totalMs: 0, maxMs: 0, lastCycle: 0 };
  drawPlan(each.map(([, plan]) => plan));
  document.body.dataset.ready = 'yes';
  setInterval(tick, 200);
  listen();
}

start();
