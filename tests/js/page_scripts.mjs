// The shell's page scripts as every app window gets them (from the page_scripts tool), and pages
// of the hosted origin served to Debian's chromium with those scripts attached in the shell's
// order: the framework's bridge (here a fake that records calls), diagnostics, find bar and, for
// the pages that ask for it, the window-chrome script.

import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const TOOL = process.env.QUELMOR_PAGE_SCRIPTS;
if (!TOOL) throw new Error('QUELMOR_PAGE_SCRIPTS must name the page_scripts program');

export const DIAGNOSTICS = execFileSync(TOOL, ['--diagnostics'], { encoding: 'utf8' });
export const FIND_BAR = execFileSync(TOOL, ['--find-bar'], { encoding: 'utf8' });
export const CHROME = execFileSync(TOOL, ['--chrome'], { encoding: 'utf8' });
// The framework's real bridge, for a fixed key; it posts to window.webkit.messageHandlers.
export const BRIDGE = execFileSync(TOOL, ['--bridge'], { encoding: 'utf8' });
export const HOSTED = 'https://app.quelmor.example';
export const ELSEWHERE = 'https://elsewhere.example';
export const WAIT_MS = 10000;

// The framework's page-side bridge, frozen like the real one. Its invoke records every call in
// window.__fake.calls and answers by window.__fake.mode: "resolve" (at once), "hold" (until the
// test calls window.__fake.release(n)), "reject", or "throw" (at once, without a promise).
// Commands named in window.__fakeFailing (which a `before` script may set up) reject whatever the
// mode, with "<command> refused".
function fakeBridge() {
  const fake = { calls: [], mode: 'resolve', held: [] };
  fake.release = (count = Infinity) => {
    for (let i = 0; i < count && fake.held.length; i += 1) fake.held.shift()(null);
  };
  window.__fake = fake;
  function invoke(command, args) {
    fake.calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
    if ((window.__fakeFailing ?? []).includes(command)) {
      return Promise.reject(new Error(`${command} refused`));
    }
    if (fake.mode === 'throw') throw new Error('bridge gone');
    if (fake.mode === 'reject') return Promise.reject(new Error('Diagnostic exceeds size limit'));
    if (fake.mode === 'hold') return new Promise((resolve) => fake.held.push(resolve));
    return Promise.resolve(null);
  }
  Object.defineProperty(window, '__FRAMEWORK_INTERNALS__', {
    value: Object.freeze({ invoke, ipcOrigin: 'ipc://localhost' }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
}

let browser;
export async function launch() {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
  return browser;
}
export const close = () => browser?.close();

// A fresh page with the bridge and the shell's scripts; `before` runs as an init script ahead of
// them (test hooks, or a page's own replacement of a function the scripts wrap). `pages` maps
// paths of the hosted origin (and of ELSEWHERE) to HTML; other requests are left to `routes`.
export async function openPage(
  path,
  { pages = {}, before, bridge = true, clock, colorScheme, chrome = false } = {},
) {
  const context = await browser.newContext({ colorScheme: colorScheme ?? 'light' });
  const page = await context.newPage();
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning') warnings.push(message.text());
  });
  if (clock !== undefined) {
    await page.clock.install({ time: clock });
    await page.clock.pauseAt(clock + 60000);
  }
  if (before) await page.addInitScript(before);
  if (bridge) await page.addInitScript(fakeBridge);
  await page.addInitScript(DIAGNOSTICS);
  await page.addInitScript(FIND_BAR);
  if (chrome) await page.addInitScript(CHROME);
  for (const origin of [HOSTED, ELSEWHERE]) {
    await page.route(`${origin}/**`, (route) => {
      const url = new URL(route.request().url());
      const body = pages[url.pathname];
      if (body === undefined) return route.fallback();
      return route.fulfill({ contentType: 'text/html; charset=utf-8', body });
    });
  }
  await page.goto(/^[a-z][a-z0-9+.-]*:/i.test(path) ? path : `${HOSTED}${path}`);
  return { context, page, warnings };
}
