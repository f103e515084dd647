// The web console in Debian's Chromium against console_host (the core's real
// server over a fixture catalogue). The browser opens the console under
// 127.0.0.2, a loopback address that the server does not count as its own
// name, so the page has to sign in with the passcode like a phone would;
// the checks on the database go through 127.0.0.1, which the server trusts.
//
// node console_e2e.test.mjs --host PATH --browser PATH --artifacts DIR

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, value, index, all) => {
    if (value.startsWith('--')) pairs.push([value.slice(2), all[index + 1]]);
    return pairs;
  }, []),
);
const artifacts = path.resolve(args.artifacts || 'artifacts');
const dataDir = path.join(artifacts, 'data');
const commandsFile = path.join(artifacts, 'control-commands.jsonl');
const TIMEOUT = 30000;
const PASSCODE = 'ab12';
const HOSTILE_NAME = '<img src=x onerror=window.__x=1>';
const BIG_ID = '1691905868612466200';  // World News: 2^60 and more, no double holds it

// One run of the stand-in host; its databases outlive it.
class Host {
  async start(port) {
    this.process = spawn(args.host, [dataDir, String(port), commandsFile], { stdio: ['pipe', 'pipe', 'inherit'] });
    const lines = readline.createInterface({ input: this.process.stdout });
    const ready = new Promise((resolve, reject) => {
      lines.on('line', (line) => {
        const match = /^READY (\d+)$/.exec(line);
        if (match) resolve(Number(match[1]));
      });
      this.process.once('exit', (code) => reject(new Error('console_host ended early with ' + code)));
    });
    this.port = await ready;
    this.lines = lines;
    return this.port;
  }

  // Changes what the player reports ("live", "idle", "film"); waits for the host to take it.
  async tell(state) {
    const taken = new Promise((resolve) => {
      const seen = (line) => {
        if (line !== 'STATUS ' + state) return;
        this.lines.off('line', seen);
        resolve();
      };
      this.lines.on('line', seen);
    });
    this.process.stdin.write(state + '\n');
    await taken;
  }

  async stop() {
    if (!this.process || this.process.exitCode !== null) return;
    const exited = once(this.process, 'exit');
    this.process.stdin.end();
    await exited;
  }
}

async function waitFor(condition, what) {
  const deadline = Date.now() + TIMEOUT;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function commands() {
  if (!fs.existsSync(commandsFile)) return [];
  return fs.readFileSync(commandsFile, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// What the database holds, read through the trusted loopback name.
async function trusted(pathname) {
  const response = await fetch('http://127.0.0.1:' + host.port + pathname);
  return response.json();
}

const host = new Host();
let browser;
let context;
let page;
let base;
const pageProblems = [];
let hostRestarting = false;

before(async () => {
  fs.rmSync(artifacts, { recursive: true, force: true });
  fs.mkdirSync(dataDir, { recursive: true });
  const port = await host.start(0);
  base = 'http://127.0.0.2:' + port;
  browser = await chromium.launch({
    executablePath: args.browser || '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: false,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run',
      '--disable-sync', '--disable-default-apps', '--disable-features=Translate,OptimizationHints,MediaRouter'],
  });
  context = await browser.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  context.setDefaultTimeout(TIMEOUT);
  page = await context.newPage();
  page.on('pageerror', (error) => pageProblems.push('page error: ' + error.message));
  page.on('console', (message) => {
    // A refused script or style (Content-Security-Policy) is reported here.
    const where = message.location().url;
    if (message.type() !== 'error' || /favicon\.ico$/.test(where)) return;
    if (/401 \(Unauthorized\)/.test(message.text())) return;
    // Requests in flight while the host restarts lose their connection.
    if (hostRestarting && /net::ERR_CONNECTION_(RESET|REFUSED)/.test(message.text())) return;
    pageProblems.push(message.text() + ' (' + where + ')');
  });
  page.on('dialog', (dialog) => dialog.accept());
});

after(async () => {
  if (browser) await browser.close();
  await host.stop();
});

async function openTab(name) {
  await page.locator('nav.tabs button', { hasText: name }).click();
}

test('a wrong code is refused, then the right one signs in', async () => {
  await page.goto(base + '/');
  await page.locator('.auth-hint', { hasText: 'Enter the 4-character code shown on your TV' }).waitFor();
  await page.fill('.code-input', 'zz99');
  await page.click('text=Connect');
  await page.locator('.auth-error', { hasText: /^Invalid code \(\d+ attempts remaining\)$/ }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('authToken')), null);

  await page.fill('.code-input', PASSCODE);
  await page.click('text=Connect');
  await page.locator('.provider-card', { hasText: 'Fixture TV' }).waitFor();
  assert.match(await page.evaluate(() => localStorage.getItem('authToken')), /^[a-z0-9]{16}$/);
});

test('a reload keeps the session', async () => {
  await page.reload();
  await page.locator('.provider-card', { hasText: 'Fixture TV' }).waitFor();
  assert.equal(await page.locator('.code-input').count(), 0);
  await page.locator('.now-playing', { hasText: 'Fixture Film' }).waitFor();
});

test('with one provider its pages open on it', async () => {
  await openTab('Browse');
  assert.equal(await page.locator('.browse-controls select').inputValue(), 'Fixture TV');
  await page.locator('.browse-category', { hasText: 'News' }).locator('text=(2 items)').waitFor();
  await openTab('Filters');
  assert.equal(await page.locator('#filter-provider').inputValue(), 'Fixture TV');
  await openTab('Providers');
});

test('a new M3U provider is sent whole, shown, synced once and edited in place', async () => {
  await page.click('.section-header >> text=Add Provider');
  await page.fill('#provider-name', 'Loopback M3U');
  await page.click('.kind-tabs >> text=M3U');
  await page.fill('#provider-m3u', 'http://127.0.0.1:9/list.m3u');
  await page.fill('#provider-xmltv', 'http://127.0.0.1:9/guide.xml');
  await page.check('.modal >> text=M3U8 Format');
  const refreshes = [];
  const noteRefresh = (r) => { if (/\/refresh(\?|$)/.test(r.url())) refreshes.push(r.url()); };
  page.on('request', noteRefresh);
  const created = page.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/api/v1/providers'));
  await page.click('.modal button[type=submit]');
  const response = await created;
  assert.deepEqual(response.request().postDataJSON(), {
    name: 'Loopback M3U', enabled: true, type: 'm3u', m3u_url: 'http://127.0.0.1:9/list.m3u',
    xmltv_url: 'http://127.0.0.1:9/guide.xml', is_m3u8: true,
  });
  const answer = await response.json();
  assert.equal(answer.syncQueued, true, JSON.stringify(answer));
  const card = page.locator('.provider-card', { hasText: 'Loopback M3U' });
  await card.locator('text=M3U URL:').waitFor();
  await card.locator('.status-enabled').waitFor();
  // The add itself started the provider's sync: the page asks for no
  // refresh on top, so the provider is synced once (a second request either
  // synced it again or was refused while the first sync ran).
  const syncs = () => commands().filter((c) => c.sync === answer.id).length;
  await waitFor(() => syncs() >= 1, 'the added provider synced');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  page.off('request', noteRefresh);
  assert.deepEqual(refreshes, [], 'the page asked for a refresh the add already does');
  assert.equal(syncs(), 1, 'one add, one sync');

  // The edit names the row and keeps what the M3U form does not show.
  await card.locator('text=Edit').click();
  assert.equal(await page.inputValue('#provider-m3u'), 'http://127.0.0.1:9/list.m3u');
  assert.equal(await page.locator('#provider-name').getAttribute('readonly'), '');
  await page.uncheck('.modal >> text=Enable Provider');
  const updated = page.waitForRequest((r) => r.method() === 'PUT' && r.url().endsWith('/api/v1/providers/Loopback%20M3U'));
  await page.click('.modal button[type=submit]');
  const update = (await updated).postDataJSON();
  assert.ok(update.id > 0, 'the edit names the stored row');
  assert.equal(update.enabled, false);
  assert.equal('homerun_device_id' in update || 'username' in update || 'epg_enabled' in update, false);
  await card.locator('.status-disabled').waitFor();
  const stored = (await trusted('/api/v1/providers')).filter((p) => p.name === 'Loopback M3U');
  assert.equal(stored.length, 1);
  assert.equal(stored[0].xmltv_url, 'http://127.0.0.1:9/guide.xml');
  assert.equal(stored[0].epg_enabled, true);
});

test('a filter ticked and unticked reaches the database', async () => {
  await openTab('Providers');
  await page.locator('.provider-card', { hasText: 'Fixture TV' }).locator('text=Filters').click();
  const news = page.locator('.category-row', { hasText: 'News' }).locator('.category-line input[type=checkbox]');
  await news.waitFor();
  assert.equal(await news.isChecked(), true);
  const filters = () => trusted('/api/v1/providers/Fixture%20TV/filters');

  await news.uncheck();
  await waitFor(async () => (await filters()).hiddenCategories.includes('News'), 'News hidden');
  await news.check();
  await waitFor(async () => (await filters()).hiddenCategories.length === 0, 'News shown again');

  const sports = page.locator('.category-row', { hasText: 'Sports' });
  await sports.locator('.btn-toggle').click();
  const channel = sports.locator('.channel-row', { hasText: 'Sports One' }).locator('input');
  await channel.waitFor();
  await channel.uncheck();
  await waitFor(async () => JSON.stringify((await filters()).hiddenChannels).includes('201'), 'channel hidden');
  await channel.check();
  await waitFor(async () => !JSON.stringify((await filters()).hiddenChannels).includes('201'), 'channel shown');
});

test('search sends the chosen kinds and shows only safe images', async () => {
  await openTab('Search');
  await page.fill('.search-input', 'n');
  await page.press('.search-input', 'Enter');
  await page.locator('.search-message', { hasText: 'Please enter at least 2 characters' }).waitFor();

  await page.fill('.search-input', 'news');
  const searched = page.waitForRequest((r) => r.url().endsWith('/api/v1/search'));
  await page.click('.search-controls >> text=Search');
  const body = (await searched).postDataJSON();
  assert.deepEqual(body.contentTypes, ['live', 'vod', 'series']);
  assert.deepEqual(Object.keys(body).sort(), ['contentTypes', 'query']);
  await page.locator('h3', { hasText: 'Results (2)' }).waitFor();
  const rows = page.locator('.result-row');
  assert.deepEqual((await rows.locator('.result-name').allTextContents()).sort(), ['Fixture News', 'World News']);
  assert.equal(await page.locator('img[src^="javascript"]').count(), 0);
  assert.equal(await page.locator('.result-row', { hasText: 'World News' }).locator('img[src^="data:"]').count(), 1);
  await page.screenshot({ path: path.join(artifacts, 'search-1280.png'), fullPage: true });
  // The search answers the id as a bare number: played, it goes out to the last digit.
  const played = page.waitForRequest((r) => r.url().endsWith('/api/play'));
  await page.locator('.result-row', { hasText: 'World News' }).locator('text=▶ Play').click();
  assert.equal((await played).postDataJSON().id, BIG_ID);
  await waitFor(() => commands().some((c) => c.kind === 'play_content' && c.content_id === BIG_ID), 'the big id queued');

  await page.uncheck('.search-options >> text=Live TV');
  await page.fill('.search-input', 'fixture');
  const narrowed = page.waitForRequest((r) => r.url().endsWith('/api/v1/search'));
  await page.click('.search-controls >> text=Search');
  assert.deepEqual((await narrowed).postDataJSON().contentTypes, ['vod', 'series']);
  await page.locator('h3', { hasText: 'Results (2)' }).waitFor();
  assert.deepEqual(await rows.locator('.result-name').allTextContents(), ['Fixture Movie', 'Fixture Series']);  // kind order

  await page.locator('.result-row', { hasText: 'Fixture Movie' }).locator('text=▶ Play').click();
  await waitFor(() => commands().some((c) => c.kind === 'play_content' && c.content_type === 'vod' && c.content_id === '301'),
    'the movie queued');

  // A series opens its details, read from the answer's "info", as text.
  const details = page.waitForResponse((r) => r.url().endsWith('/api/v1/series/Fixture%20TV/401'));
  await page.locator('.result-row', { hasText: 'Fixture Series' }).locator('text=▶ Play').click();
  await details;
  const modal = page.locator('.modal');
  await modal.locator('h2', { hasText: 'Fixture Series' }).waitFor();
  await modal.locator('text=Genre:').waitFor();
  await modal.locator('text=★ 8.5').waitFor();
  await modal.locator('.plot', { hasText: '<img src=y onerror=window.__plot=1> A plot told as text.' }).waitFor();
  assert.equal(await modal.locator('img').count(), 0, 'a javascript: cover is not shown');
  await modal.locator('button[title=Close]').click();
  assert.equal(await page.evaluate(() => typeof window.__plot + typeof window.__cover), 'undefinedundefined');
});

test('browse lists categories by kind and plays a channel', async () => {
  await openTab('Browse');
  await page.selectOption('.browse-controls select', 'Fixture TV');
  const news = page.locator('.browse-category', { hasText: 'News' });
  await news.locator('text=(2 items)').waitFor();
  await news.locator('.browse-category-header').click();
  await news.locator('.result-row', { hasText: 'Fixture News' }).locator('text=▶ Play').click();
  await waitFor(() => commands().some((c) => c.kind === 'play_content' && c.content_type === 'live' && c.content_id === '101'),
    'the channel queued');

  await page.click('.kind-buttons >> text=Movies');
  await page.locator('.browse-category', { hasText: 'Movies' }).locator('text=(1 item)').waitFor();
  // An M3U provider has live channels only.
  await page.selectOption('.browse-controls select', 'Loopback M3U');
  await page.locator('.kind-buttons button.active', { hasText: 'Live TV' }).waitFor();
  assert.equal(await page.locator('.kind-buttons >> text=Movies').isDisabled(), true);
  assert.equal(await page.locator('.kind-buttons >> text=Movies').getAttribute('title'), 'Only available for XStream providers');
});

test('every remote button arrives in the control queue in order', async () => {
  await openTab('Remote Control');
  await page.locator('.remote-now-playing', { hasText: '12:05 / 45:00' }).waitFor();
  const before = commands().length;
  const buttons = [['Up', 'up'], ['Left', 'left'], ['Select', 'select'], ['Right', 'right'], ['Down', 'down'],
    ['Back', 'back'], ['Rewind', 'rewind'], ['Pause', 'play_pause'], ['Fast Forward', 'fast_forward'], ['Mute', 'mute']];
  for (const [title] of buttons) {
    const pressed = page.waitForResponse((r) => r.url().endsWith('/api/remote/press'));
    await page.click('.remote [title="' + title + '"]');
    await pressed;
  }
  const arrived = await waitFor(() => {
    const fresh = commands().slice(before).filter((c) => c.kind === 'remote_action');
    return fresh.length >= buttons.length && fresh;
  }, 'ten remote commands');
  assert.deepEqual(arrived.map((c) => c.action), buttons.map(([, action]) => action));
  await page.setViewportSize({ width: 375, height: 812 });
  await page.screenshot({ path: path.join(artifacts, 'remote-375.png'), fullPage: true });
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('at phone size the tabs scroll visibly and the player is shown as it is', async () => {
  await page.setViewportSize({ width: 390, height: 844 });
  const row = page.locator('nav.tabs');
  const shape = await row.evaluate((nav) => ({
    overflow: nav.scrollWidth > nav.clientWidth,
    bar: nav.offsetHeight - nav.clientHeight,
    mask: getComputedStyle(nav).maskImage || getComputedStyle(nav).webkitMaskImage,
  }));
  assert.ok(shape.overflow, 'the tabs are wider than a phone here');
  assert.ok(shape.bar > 0, 'a scroll bar shows under the tabs: ' + JSON.stringify(shape));
  assert.match(shape.mask, /gradient/, 'the right edge fades while more tabs lie beyond');
  await page.screenshot({ path: path.join(artifacts, 'tabs-390.png') });
  await openTab('Remote Control');
  const tab = await page.locator('nav.tabs button', { hasText: 'Remote Control' }).boundingBox();
  assert.ok(tab.x >= 0 && tab.x + tab.width <= 390, 'the chosen tab is in view: ' + JSON.stringify(tab));
  // The row marks its end from its scroll event, a render later.
  await page.waitForFunction(() => document.querySelector('nav.tabs').classList.contains('scrolled-to-end'));

  const nowPlaying = page.locator('.remote-now-playing');
  await host.tell('live');
  await nowPlaying.locator('.now-playing-name', { hasText: 'Fixture News' }).waitFor();
  await nowPlaying.locator('.badge', { hasText: 'Live TV' }).waitFor();
  assert.equal(await nowPlaying.locator('.progress-text').count(), 0, 'a channel has no length to show');
  await page.screenshot({ path: path.join(artifacts, 'remote-live-390.png'), fullPage: true });
  await host.tell('idle');
  await nowPlaying.locator('.now-playing-name', { hasText: 'Nothing is playing' }).waitFor();
  assert.equal(await nowPlaying.locator('.badge').count(), 0);
  assert.equal(await nowPlaying.locator('.progress-text').count(), 0);
  await page.screenshot({ path: path.join(artifacts, 'remote-idle-390.png'), fullPage: true });
  await host.tell('film');
  await nowPlaying.locator('.progress-text', { hasText: '12:05 / 45:00' }).waitFor();
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('export downloads the providers and import adds to them', async () => {
  await openTab('Import/Export');
  const downloading = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Export', exact: true }).click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), 'orvel-backup-' + new Date().toISOString().slice(0, 10) + '.json');
  const saved = path.join(artifacts, download.suggestedFilename());
  await download.saveAs(saved);
  const text = fs.readFileSync(saved, 'utf8');
  assert.match(text, /^\{\n {2}"success": true,\n {2}"providers": \[/);
  const backup = JSON.parse(text);
  assert.deepEqual(backup.providers.map((p) => p.name).sort(), ['Fixture TV', 'Loopback M3U']);
  // The page is not the machine's own user: the passwords stay at home.
  assert.doesNotMatch(text, /secret/);
  assert.equal(backup.providers.find((p) => p.name === 'Fixture TV').password, '********');
  assert.match(backup.note, /^Passwords are masked/);

  backup.providers.push({ name: 'Imported One', type: 'm3u', m3u_url: 'http://127.0.0.1:9/imported.m3u' });
  const restored = path.join(artifacts, 'restore.json');
  fs.writeFileSync(restored, JSON.stringify(backup));
  await page.setInputFiles('.file-input', restored);
  await page.locator('.import-message.success', { hasText: 'Successfully imported 3 providers!' }).waitFor();
  const atHome = await trusted('/api/export');
  assert.equal(atHome.providers.find((p) => p.name === 'Fixture TV').password, 'secret');
  await openTab('Providers');
  await page.locator('.provider-card', { hasText: 'Imported One' }).waitFor();

  fs.writeFileSync(restored, '{ not json');
  await openTab('Import/Export');
  await page.setInputFiles('.file-input', restored);
  await page.locator('.import-message.error', { hasText: 'Error importing data: ' }).waitFor();
});

// Every route that changes state, with a body the route would take as JSON.
const CHANGING = [
  ['/api/playback/stop', {}], ['/api/playback/play-pause', {}], ['/api/playback/seek?seconds=30', { seconds: 30 }],
  ['/api/v1/playback/play', {}], ['/api/v1/playback/pause', {}], ['/api/v1/playback/stop', {}],
  ['/api/play?provider=Fixture%20TV&type=live&id=101', { provider: 'Fixture TV', type: 'live', id: '101' }],
  ['/api/play-episode', { provider: 'Fixture TV', series_id: '401', episode_id: '1' }],
  ['/api/remote/press?action=up', { action: 'up' }], ['/api/hide-instructions', { hide: true }],
  ['/api/shutdown', {}], ['/api/v1/sync/trigger?id=1', {}],
  ['/api/v1/providers', { name: 'Hostile', type: 'm3u', m3u_url: 'http://127.0.0.1:9/h.m3u' }],
  ['/api/v1/providers/Fixture%20TV/refresh?forceIngest=1', {}],
  ['/api/v1/settings', { user_agent: 'Hostile' }],
  ['/api/import', { providers: [{ name: 'Hostile', type: 'm3u', m3u_url: 'http://127.0.0.1:9/h.m3u' }] }],
  ['/api/internal/control/next', {}], ['/api/internal/control/status', { is_playing: false, item_name: 'Hostile' }],
];

// A page of another site: every way a page can send a request without a
// preflight, against both names of the console's server.
function hostilePage(targets) {
  const plan = [];
  for (const target of targets) {
    for (const [route, body] of CHANGING) plan.push({ url: target + route, body: JSON.stringify(body) });
  }
  return `<!doctype html><meta charset="utf-8"><body><script>
  const plan = ${JSON.stringify(plan)};
  const settled = (element) => new Promise((resolve) => { element.onload = element.onerror = () => resolve(); });
  async function attack() {
    const waits = [];
    let n = 0;
    for (const { url, body } of plan) {
      const img = new Image();
      waits.push(settled(img));
      img.src = url;
      waits.push(fetch(url, { mode: 'no-cors' }).catch(() => {}));
      waits.push(fetch(url, { mode: 'no-cors', method: 'POST', body }).catch(() => {}));
      waits.push(fetch(url, { mode: 'no-cors', method: 'POST', body,
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }).catch(() => {}));
      // Forms into frames: text/plain with a body that reads as JSON, and urlencoded.
      for (const enctype of ['text/plain', 'application/x-www-form-urlencoded']) {
        const frame = document.createElement('iframe');
        frame.name = 'f' + n++;
        document.body.appendChild(frame);
        const form = document.createElement('form');
        form.method = 'POST';
        form.enctype = enctype;
        form.action = url;
        form.target = frame.name;
        const input = document.createElement('input');
        input.name = body.slice(0, -1) + (body.length > 2 ? ',' : '') + '"x":"';
        input.value = '"}';
        form.appendChild(input);
        document.body.appendChild(form);
        waits.push(settled(frame));
        form.submit();
      }
    }
    await Promise.all(waits);
    return plan.length;
  }
  </script>`;
}

test('a page of another site can neither drive the player nor change anything', async () => {
  const targets = ['http://127.0.0.1:' + host.port, 'http://127.0.0.2:' + host.port];
  const site = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' });
    response.end(hostilePage(targets));
  });
  site.listen(0, '127.0.0.2');
  await once(site, 'listening');
  const hostileBase = 'http://127.0.0.2:' + site.address().port;
  const providersBefore = await trusted('/api/v1/providers');
  const settingsBefore = await trusted('/api/v1/settings');
  const before = commands().length;
  const hostile = await context.newPage();
  const answers = [];
  const record = (response) => {
    const url = response.url();
    if (!url.startsWith(hostileBase) && !url.endsWith('/favicon.ico')) answers.push(response.status() + ' ' + url);
  };
  hostile.on('response', record);
  try {
    await hostile.goto(hostileBase + '/');
    assert.equal(await hostile.evaluate(() => attack()), CHANGING.length * targets.length);
    // A navigation of the whole page to each route.
    for (const target of targets) {
      for (const [route] of CHANGING) {
        await hostile.goto(hostileBase + '/');
        const answered = hostile.waitForResponse((r) => r.url().startsWith(target + '/api/'));
        await hostile.evaluate((url) => { location.href = url; }, target + route);
        await answered;
        // The page has left the site before the next round starts.
        await hostile.waitForURL((url) => !url.href.startsWith(hostileBase), { waitUntil: 'commit' }).catch(() => {});
        await hostile.waitForLoadState('load').catch(() => {});
      }
    }
  } finally {
    await hostile.close();
    site.close();
  }
  assert.ok(answers.length > 0, 'the page sent its requests');
  assert.deepEqual(answers.filter((answer) => !answer.startsWith('403 ')), [], 'every request was refused');

  // A command the machine itself sends now comes after anything the page got queued.
  const sentinel = await fetch('http://127.0.0.1:' + host.port + '/api/remote/press', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ action: 'down' }),
  });
  assert.equal(sentinel.status, 200);
  const arrived = await waitFor(() => {
    const fresh = commands().slice(before);
    return fresh.some((c) => c.kind === 'remote_action' && c.action === 'down') && fresh;
  }, 'the sentinel command');
  assert.deepEqual(arrived, [{ id: arrived[0].id, kind: 'remote_action', action: 'down' }]);
  assert.deepEqual(await trusted('/api/v1/providers'), providersBefore);
  assert.deepEqual(await trusted('/api/v1/settings'), settingsBefore);
  const status = await trusted('/api/playback/status');
  assert.equal(status.item_name, 'Fixture Film');

  // The console's own page in the same browser still plays and sends keys.
  await openTab('Remote Control');
  const pressed = page.waitForResponse((r) => r.url().endsWith('/api/remote/press'));
  await page.click('.remote [title="Up"]');
  assert.equal((await pressed).status(), 200);
  await openTab('Browse');
  await page.selectOption('.browse-controls select', 'Fixture TV');
  await page.click('.kind-buttons >> text=Live TV');
  const news = page.locator('.browse-category', { hasText: 'News' });
  await news.locator('text=(2 items)').waitFor();
  const row = news.locator('.result-row', { hasText: 'World News' });
  if (!(await row.isVisible())) await news.locator('.browse-category-header').click();
  await row.locator('text=▶ Play').click();
  await waitFor(() => {
    const fresh = commands().slice(before);
    return fresh.some((c) => c.kind === 'remote_action' && c.action === 'up') &&
      fresh.some((c) => c.kind === 'play_content' && c.content_id === BIG_ID);
  }, 'the console page still sends keys and plays');
});

test('a provider named as markup stays text', async () => {
  await openTab('Providers');
  await page.click('.section-header >> text=Add Provider');
  await page.fill('#provider-name', HOSTILE_NAME);
  await page.click('.kind-tabs >> text=M3U');
  await page.fill('#provider-m3u', 'http://127.0.0.1:9/hostile.m3u');
  await page.click('.modal button[type=submit]');
  await page.locator('.provider-name', { hasText: HOSTILE_NAME }).waitFor();
  await openTab('Browse');
  await page.selectOption('.browse-controls select', HOSTILE_NAME);
  await openTab('Providers');
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.evaluate(() => typeof window.__x), 'undefined');
  assert.equal(await page.evaluate(() => typeof window.__icon), 'undefined');

  await page.screenshot({ path: path.join(artifacts, 'providers-1280.png'), fullPage: true });
  await page.setViewportSize({ width: 375, height: 812 });
  await page.screenshot({ path: path.join(artifacts, 'providers-375.png'), fullPage: true });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, 'nothing is wider than a 375 px screen (' + overflow + ' px more)');
  await openTab('Search');
  await page.screenshot({ path: path.join(artifacts, 'search-375.png'), fullPage: true });
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('a host restart ends the session; a code in the address signs in again', async () => {
  const port = host.port;
  hostRestarting = true;
  await host.stop();
  await host.start(port);
  // The next request of the page (the status poll comes every 2 s) meets a
  // host that never issued its token.
  await page.locator('.auth-error', { hasText: 'Your session has expired. Please authenticate again.' }).waitFor();
  hostRestarting = false;
  assert.equal(await page.evaluate(() => localStorage.getItem('authToken')), null);
  await page.screenshot({ path: path.join(artifacts, 'signin-1280.png') });

  // The address the TV shows may carry the code: the page signs in by itself.
  await page.goto(base + '/?code=' + PASSCODE);
  await page.locator('.provider-card', { hasText: 'Fixture TV' }).waitFor();
});

test('the page ran without errors and without refused resources', () => {
  assert.deepEqual(pageProblems, []);
});
