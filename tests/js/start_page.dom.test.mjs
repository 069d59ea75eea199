// The start page as the shell serves it (document and Content-Security-Policy from the
// start_page_document tool), loaded into Debian's chromium with a fake clock. The hosted origin is
// routed: each probe waits until the test answers it, fails it or leaves it hanging.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const TOOL = process.env.QUELMOR_START_PAGE_DOCUMENT;
if (!TOOL) throw new Error('QUELMOR_START_PAGE_DOCUMENT must name the start_page_document program');
const DOCUMENT = execFileSync(TOOL);
const CSP = execFileSync(TOOL, ['--csp'], { encoding: 'utf8' }).trim();
const HOME = execFileSync(TOOL, ['--hosted-url'], { encoding: 'utf8' }).trim();
const HOSTED_ORIGIN = new URL(HOME).origin;

// Where the page is served here; the shell's own scheme is not one chromium knows.
const START = 'http://start.test/';
const CLOCK_START = new Date('2030-01-01T00:00:00Z').getTime();
// Real time the network gets to deliver a request before a test concludes none was made.
const QUIET_MS = 250;

// Real time the page gets to reach a state or send a probe; generous, for a loaded machine.
const WAIT_MS = 10000;

// What shows in each state: the status block, the offline block, and the retry button.
const shows = (state, status, offline, button, disabled) => ({
  state,
  status,
  offline,
  button,
  disabled,
});
const LOADING = shows('loading', true, false, 'Try again', false);
const OFFLINE = shows('offline', false, true, 'Try again', false);
const CHECKING = shows('checking', false, true, 'Trying again…', true);

let browser;
before(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
});
after(() => browser?.close());

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Opens the start page in a fresh context and returns what the tests drive it with.
async function openStartPage({ to, hostedPage = true } = {}) {
  const context = await browser.newContext({ reducedMotion: 'no-preference' });
  const page = await context.newPage();

  // Whatever the page complains about: uncaught errors, policy violations, console errors. A
  // failed or error-status probe makes chromium log the failed load; that is the page working.
  const problems = [];
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const failedProbe =
      message.text().startsWith('Failed to load resource') &&
      message.location().url.startsWith(HOSTED_ORIGIN);
    if (!failedProbe) problems.push(`console: ${message.text()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (event) =>
      console.error(`securitypolicyviolation: ${event.violatedDirective} ${event.blockedURI}`),
    );
  });

  await page.clock.install({ time: CLOCK_START });
  await page.clock.pauseAt(CLOCK_START + 1000);

  await page.route(`${START}**`, (route) =>
    route.fulfill({
      status: 200,
      headers: {
        'Content-Type': 'text/html; charset=utf-8',
        'Cache-Control': 'no-store',
        'Content-Security-Policy': CSP,
      },
      body: DOCUMENT,
    }),
  );

  const probes = [];
  const unclaimed = [];
  const waiters = [];
  const navigations = [];
  await page.route(`${HOSTED_ORIGIN}/**`, (route) => {
    const request = route.request();
    if (request.isNavigationRequest()) {
      navigations.push(request.url());
      // Without the hosted page the navigation gets No Content: it ends without a new document
      // and the start page stays, as when the hosted product fails after the probe answered.
      if (hostedPage) {
        route.fulfill({ contentType: 'text/html', body: '<title>hosted product</title>' });
      } else {
        route.fulfill({ status: 204 });
      }
      return;
    }
    const probe = {
      method: request.method(),
      url: request.url(),
      resourceType: request.resourceType(),
      answer: (status = 204) => route.fulfill({ status }),
      fail: () => route.abort(),
    };
    probes.push(probe);
    if (waiters.length) waiters.shift()(probe);
    else unclaimed.push(probe);
  });

  const url = to === undefined ? START : `${START}?${new URLSearchParams({ to })}`;
  await page.goto(url);

  return {
    context,
    page,
    problems,
    probes,
    navigations,
    // The next probe the page sends, in order.
    nextProbe() {
      if (unclaimed.length) return Promise.resolve(unclaimed.shift());
      return new Promise((resolve, reject) => {
        const noProbe = () => reject(new Error('no probe reached the hosted origin'));
        const timer = setTimeout(noProbe, WAIT_MS);
        waiters.push((probe) => {
          clearTimeout(timer);
          resolve(probe);
        });
      });
    },
    // Asserts no probe is sent now; give the network its moment first.
    async noProbe(message) {
      const before = probes.length;
      await sleep(QUIET_MS);
      assert.equal(probes.length, before, message);
      assert.equal(unclaimed.length, 0, message);
    },
    // Waits until the page has asked for the given number of navigations to the hosted origin.
    async navigated(count) {
      for (let waited = 0; navigations.length < count; waited += 10) {
        if (waited > WAIT_MS) throw new Error(`${navigations.length} navigations, not ${count}`);
        await sleep(10);
      }
      assert.equal(navigations.length, count);
    },
    reaches: (state) =>
      page.waitForFunction((s) => document.documentElement.dataset.state === s, state, {
        timeout: WAIT_MS,
      }),
    view: () =>
      page.evaluate(() => {
        const shown = (selector) => document.querySelector(selector).checkVisibility();
        const retry = document.getElementById('retry');
        return {
          state: document.documentElement.dataset.state,
          status: shown('.startup-status'),
          offline: shown('.offline'),
          button: retry.textContent,
          disabled: retry.disabled,
        };
      }),
    runFor: (ms) => page.clock.runFor(ms),
    // Makes the page believe it was hidden or shown again, as the shell's window does.
    setVisibility: (visibility) =>
      page.evaluate((v) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => v });
        document.dispatchEvent(new Event('visibilitychange'));
      }, visibility),
    // Retry triggers sent as events, so that they reach the page even where a user could not click.
    clickRetry: () =>
      page.evaluate(() => document.getElementById('retry').dispatchEvent(new MouseEvent('click'))),
    goOnline: () => page.evaluate(() => window.dispatchEvent(new Event('online'))),
  };
}

// Every test runs on its own page and ends with the page having raised no complaint.
function startPageTest(name, options, body) {
  test(name, { timeout: 30000 }, async () => {
    const start = await openStartPage(options);
    try {
      await body(start);
      assert.deepEqual(start.problems, [], 'the page raised no error and broke no policy');
    } finally {
      await start.context.close();
    }
  });
}

// Fails the first probe and waits for the explanation.
async function offline(start) {
  await (await start.nextProbe()).fail();
  await start.reaches('offline');
}

startPageTest('loads, then explains that quelmor is out of reach', {}, async (start) => {
  const { page } = start;
  const probe = await start.nextProbe();
  assert.deepEqual(await start.view(), LOADING);
  assert.equal(await page.locator('.startup-status').innerText(), 'loading...');
  assert.ok(await page.locator('.startup-progress').isVisible());
  assert.deepEqual(
    { method: probe.method, url: probe.url, resourceType: probe.resourceType },
    { method: 'HEAD', url: `${HOSTED_ORIGIN}/`, resourceType: 'fetch' },
  );

  await probe.fail();
  await start.reaches('offline');
  assert.deepEqual(await start.view(), OFFLINE);
  assert.equal(await page.locator('.offline-title').innerText(), 'Can’t reach quelmor');
  assert.equal(
    await page.locator('.offline-detail').innerText(),
    'Check your internet connection. quelmor opens as soon as it can connect.',
  );
  const offlineBlock = page.locator('.offline');
  assert.equal(await offlineBlock.evaluate((node) => getComputedStyle(node).display), 'grid');
  assert.ok(await page.getByRole('button', { name: 'Try again' }).isEnabled());
});

startPageTest('retries after 2, 4, 8, 15 and then every 30 seconds', {}, async (start) => {
  await offline(start);
  for (const delay of [2000, 4000, 8000, 15000, 30000, 30000]) {
    await start.runFor(delay - 1);
    assert.equal((await start.view()).state, 'offline', `no retry before ${delay} ms`);
    await start.runFor(1);
    assert.deepEqual(await start.view(), CHECKING, `retry after ${delay} ms`);
    await (await start.nextProbe()).fail();
    await start.reaches('offline');
  }
  assert.equal(start.probes.length, 7);
});

startPageTest('gives a probe that never answers up after 8 seconds', {}, async (start) => {
  await start.nextProbe(); // left hanging
  await start.runFor(7999);
  assert.equal((await start.view()).state, 'loading');
  await start.runFor(1);
  await start.reaches('offline');
  assert.deepEqual(await start.view(), OFFLINE);
});

const deepLink = `${HOSTED_ORIGIN}/inbox/42?view=all&q=a+b#reply`;
const settings = `${HOSTED_ORIGIN}/settings`;
for (const [name, to, opens, status = 204] of [
  ['no target', undefined, HOME],
  ['a target on the hosted origin, path, query and fragment kept', deepLink, deepLink],
  ['a target on another origin', 'https://elsewhere.example/inbox', HOME],
  ['a target on the hosted host over http', `http://${new URL(HOME).host}/inbox`, HOME],
  ['a target that is no URL', 'inbox/42', HOME],
  ['an error status from the probe', settings, settings, 500],
]) {
  startPageTest(`opens the target once reachable: ${name}`, { to }, async (start) => {
    const { page } = start;
    const historyLength = await page.evaluate(() => history.length);
    const probe = await start.nextProbe();
    assert.equal(probe.url, `${HOSTED_ORIGIN}/`, 'the probe asks for the origin root');
    await probe.answer(status);
    await page.waitForURL(opens, { timeout: WAIT_MS });
    assert.equal(page.url(), opens);
    assert.equal(await page.title(), 'hosted product');
    assert.equal(await page.evaluate(() => history.length), historyLength, 'no history entry');
    assert.equal(start.probes.length, 1);
  });
}

const stays = { hostedPage: false };
startPageTest('goes offline when still shown 20 s after navigating', stays, async (start) => {
  await (await start.nextProbe()).answer();
  await start.navigated(1);
  await start.runFor(19999);
  assert.deepEqual(await start.view(), LOADING);
  await start.runFor(1);
  assert.deepEqual(await start.view(), OFFLINE);
  await start.runFor(2000);
  assert.deepEqual(await start.view(), CHECKING);
  await (await start.nextProbe()).answer();
  await start.navigated(2);
  assert.deepEqual(await start.view(), LOADING);
});

startPageTest('Try again probes at once and starts the wait anew', {}, async (start) => {
  await offline(start);
  await start.runFor(1000);
  await start.page.getByRole('button', { name: 'Try again' }).click();
  assert.deepEqual(await start.view(), CHECKING);
  await (await start.nextProbe()).fail();
  await start.reaches('offline');
  // The wait that was running when the button was pressed must not fire; the next one is 4 s.
  await start.runFor(3999);
  assert.equal((await start.view()).state, 'offline');
  await start.noProbe('the earlier wait was cleared');
  await start.runFor(1);
  assert.equal((await start.view()).state, 'checking');
  await start.nextProbe();
});

startPageTest('coming back online probes at once', {}, async (start) => {
  await offline(start);
  await start.context.setOffline(true);
  await start.context.setOffline(false);
  await start.nextProbe();
  assert.deepEqual(await start.view(), CHECKING);
});

startPageTest('ignores Try again and going online while a probe runs', {}, async (start) => {
  // The first probe, before the button is even shown.
  const first = await start.nextProbe();
  await start.clickRetry();
  await start.goOnline();
  await start.noProbe('no second probe during the first');
  await first.fail();
  await start.reaches('offline');

  // A retry, with the button disabled.
  await start.runFor(2000);
  await start.nextProbe();
  await start.clickRetry();
  await start.goOnline();
  await start.setVisibility('visible');
  await start.noProbe('no second probe during a retry');
  assert.deepEqual(await start.view(), CHECKING);
  assert.equal(start.probes.length, 2);
});

startPageTest('probes when shown again while offline, not while hidden', {}, async (start) => {
  await offline(start);
  await start.setVisibility('hidden');
  await start.noProbe('no probe on being hidden');
  assert.deepEqual(await start.view(), OFFLINE);
  await start.setVisibility('visible');
  await start.nextProbe();
  assert.deepEqual(await start.view(), CHECKING);
  assert.equal(start.probes.length, 2);
});

startPageTest('does not probe when shown again after navigating', stays, async (start) => {
  await (await start.nextProbe()).answer();
  await start.navigated(1);
  await start.setVisibility('visible');
  await start.noProbe('the navigation is given its time');
  assert.deepEqual(await start.view(), LOADING);
  assert.equal(start.probes.length, 1);
});

startPageTest('keeps the progress bar still when motion is to be reduced', {}, async (start) => {
  const fill = start.page.locator('.startup-progress-fill');
  const motion = () =>
    fill.evaluate((node) => {
      const style = getComputedStyle(node);
      return { animation: style.animationName, transform: style.transform };
    });
  assert.equal((await motion()).animation, 'startup-progress');
  await start.page.emulateMedia({ reducedMotion: 'reduce' });
  assert.deepEqual(await motion(), { animation: 'none', transform: 'matrix(1, 0, 0, 1, 38, 0)' });
});

startPageTest('runs under the policy it is served with', {}, async (start) => {
  await offline(start);
  // The policy is in force: what it forbids is refused and reported, so the empty complaint list
  // every test ends with means something.
  await start.page.evaluate(() => {
    const image = document.createElement('img');
    image.src = 'https://elsewhere.example/pixel.png';
    document.body.append(image);
  });
  await sleep(QUIET_MS);
  const complaints = start.problems.splice(0);
  const reported = 'securitypolicyviolation: img-src https://elsewhere.example/pixel.png';
  assert.ok(complaints.includes(`console: ${reported}`), complaints.join('\n'));
});
