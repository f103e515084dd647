// The web console in Debian's Chromium as a phone uses it, for tests of the
// real program: one action per run, against the address the TV shows.
//
//   node phone.mjs --browser PATH --base http://127.0.0.2:PORT --code CODE --shots DIR ACTION ARGS...
//
//   add-m3u NAME M3U_URL      Add Provider -> M3U -> Save; waits for its card.
//   add-xtream NAME URL USER PASSWORD   Add Provider -> XStream -> Save; waits for its card.
//                             Both adds wait 3 s more for what the page sends next.
//   play-search QUERY NAME [PROVIDER]   Search -> the first row named NAME (of PROVIDER) -> Play.
//   remote TITLE...           Remote Control -> the buttons of these titles ("Select" is OK), in turn.
//
// Prints one JSON line: what the page sent ({"play": body} for a play,
// {"pressed": [body, ...]} for the remote's buttons), with the page's console
// errors and the requests it sent after the sign-in as "consoleErrors" and
// "sent".
import path from 'node:path';
import { chromium } from 'playwright-core';

const options = {};
const rest = [];
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; ++i) {
  if (argv[i].startsWith('--')) options[argv[i].slice(2)] = argv[++i];
  else rest.push(argv[i]);
}
const [action, ...values] = rest;
const TIMEOUT = 60000;

const browser = await chromium.launch({
  executablePath: options.browser || '/usr/bin/chromium',
  headless: true,
  chromiumSandbox: false,
  args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--no-first-run',
    '--disable-sync', '--disable-default-apps'],
});
let code = 0;
try {
  const context = await browser.newContext({ viewport: { width: 412, height: 915 } });
  context.setDefaultTimeout(TIMEOUT);
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (message) => {
    // The browser asks for a favicon the console does not have.
    if (message.type() === 'error' && !/favicon\.ico$/.test(message.location().url)) consoleErrors.push(message.text());
  });
  page.on('pageerror', (error) => consoleErrors.push('page error: ' + error.message));
  const sent = [];
  page.on('request', (r) => sent.push(r.method() + ' ' + new URL(r.url()).pathname + new URL(r.url()).search));
  const print = (answer) => console.log(JSON.stringify({ ...answer, consoleErrors, sent }));
  await page.goto(options.base + '/?code=' + options.code);
  await page.locator('nav.tabs').waitFor();
  const shot = (name) => page.screenshot({ path: path.join(options.shots, name), fullPage: true });
  // Add Provider -> KIND, `fill` the kind's fields, Save; waits for its card.
  const addProvider = async (name, kind, fill) => {
    await page.click('.section-header >> text=Add Provider');
    await page.fill('#provider-name', name);
    await page.click('.kind-tabs >> text=' + kind);
    await fill();
    const created = page.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/api/v1/providers'));
    await page.click('.modal button[type=submit]');
    const answer = await (await created).json();
    await page.locator('.provider-card', { hasText: name }).waitFor();
    await page.waitForTimeout(3000);
    await shot('phone_added_' + kind.toLowerCase() + '.png');
    print({ added: answer });
  };
  if (action === 'add-m3u') {
    const [name, url] = values;
    await addProvider(name, 'M3U', () => page.fill('#provider-m3u', url));
  } else if (action === 'add-xtream') {
    const [name, url, user, password] = values;
    await addProvider(name, 'XStream', async () => {
      await page.fill('#provider-url', url);
      await page.fill('#provider-user', user);
      await page.fill('#provider-password', password);
    });
  } else if (action === 'play-search') {
    const [query, name, provider] = values;
    await page.locator('nav.tabs button', { hasText: 'Search' }).click();
    await page.fill('.search-input', query);
    await page.click('.search-controls >> text=Search');
    let rows = page.locator('.result-row', { hasText: name });
    if (provider) rows = rows.filter({ hasText: provider });
    const row = rows.first();
    await row.waitFor();
    const played = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/api/play'));
    await row.locator('text=▶ Play').click();
    const body = (await played).postDataJSON();
    await shot('phone_played.png');
    print({ play: body });
  } else if (action === 'remote') {
    await page.locator('nav.tabs button', { hasText: 'Remote Control' }).click();
    const pressed = [];
    for (const title of values) {
      const answered = page.waitForResponse((r) => r.request().method() === 'POST' && r.url().endsWith('/api/remote/press'));
      await page.click('button.remote-btn[title="' + title + '"]');
      const response = await answered;
      if (!response.ok()) throw new Error(title + ': ' + response.status());
      pressed.push(response.request().postDataJSON());
    }
    await shot('phone_remote.png');
    print({ pressed });
  } else {
    throw new Error('unknown action ' + action);
  }
} catch (error) {
  console.error(error.stack || String(error));
  code = 1;
} finally {
  await browser.close();
}
process.exit(code);
