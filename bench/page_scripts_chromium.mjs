// What the page scripts cost the page, in Debian's chromium, each against a baseline in the same
// run: console.error with a typical object argument with the diagnostics script installed and
// without it (median per call, reports that are made, not dropped), and the find bar's search on
// a page of 10 000 text nodes against a bare walk of the same text nodes.
//
//   node page_scripts_chromium.mjs <page_scripts program>
//
// The pages are cross-origin isolated, so performance.now() has its fine resolution.
import { execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';

const tool = process.argv[2];
const DIAGNOSTICS = execFileSync(tool, ['--diagnostics'], { encoding: 'utf8' });
const FIND_BAR = execFileSync(tool, ['--find-bar'], { encoding: 'utf8' });
const ORIGIN = 'https://app.quelmor.example';

function bridge() {
  Object.defineProperty(window, '__FRAMEWORK_INTERNALS__', {
    value: Object.freeze({ invoke: () => Promise.resolve(null), ipcOrigin: 'ipc://localhost' }),
  });
  const attach = Element.prototype.attachShadow;
  Element.prototype.attachShadow = function (init) {
    const root = attach.call(this, init);
    window.__barRoot = root;
    return root;
  };
}

async function open(browser, body, scripts) {
  const page = await browser.newPage();
  await page.addInitScript(bridge);
  for (const script of scripts) await page.addInitScript(script);
  await page.route(`${ORIGIN}/**`, (route) =>
    route.fulfill({
      contentType: 'text/html',
      headers: { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' },
      body: `<!doctype html><body>${body}</body>`,
    }),
  );
  await page.goto(`${ORIGIN}/`);
  return page;
}

// Batches of 8 calls (the script's in-flight cap), one batch every 150 ms (so 60 calls per
// second are never reached): every call is a report that is made.
async function consoleErrorMicros(page) {
  return page.evaluate(async () => {
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const argument = {
      status: 500,
      url: 'https://app.quelmor.example/api/v1/projects/42/items?page=3',
      user: { id: 'u-1234', name: 'Ada', roles: ['owner', 'editor'] },
      request: { method: 'GET', attempt: 2, headers: { accept: 'application/json', authorization: 'Bearer x' } },
      error: new Error('request failed'),
    };
    const perCall = [];
    for (let batch = 0; batch < 40; batch += 1) {
      const start = performance.now();
      for (let i = 0; i < 8; i += 1) console.error('Request failed', argument);
      perCall.push(((performance.now() - start) * 1000) / 8);
      await sleep(150);
    }
    perCall.sort((a, b) => a - b);
    return perCall[perCall.length >> 1];
  });
}

async function findMillis(page) {
  return page.evaluate(() => {
    window.__quelmorFind.open();
    const input = window.__barRoot.querySelector('input');
    const times = { bar: [], walk: [] };
    const queries = ['word 7', 'word 42', 'item', 'zz', 'word 9999', 'or'];
    for (let round = 0; round < 5; round += 1) {
      for (const query of queries) {
        input.value = query;
        let start = performance.now();
        input.dispatchEvent(new Event('input'));
        times.bar.push(performance.now() - start);
        start = performance.now();
        let hits = 0;
        const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const text = node.data.toLocaleLowerCase();
          for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length)) hits += 1;
        }
        times.walk.push(performance.now() - start);
        if (hits < 0) throw new Error('unreachable');
      }
    }
    const median = (values) => values.sort((a, b) => a - b)[values.length >> 1];
    return { bar: median(times.bar), walk: median(times.walk) };
  });
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
try {
  const text = '<p>Request failed</p>';
  const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
  // The engine's console under a driver that listens to it (every call is serialised for the
  // driver), and a console whose error function does nothing, which leaves the script's own work.
  const silent = () => {
    console.error = () => {};
  };
  for (const [name, before] of [['the engine\'s console', []], ['a silent console', [silent]]]) {
    const rounds = [];
    for (let round = 0; round < 3; round += 1) {
      const without = await open(browser, text, before);
      const plain = await consoleErrorMicros(without);
      await without.close();
      const withScript = await open(browser, text, [...before, DIAGNOSTICS]);
      const watched = await consoleErrorMicros(withScript);
      await withScript.close();
      rounds.push({ plain, watched });
    }
    const plain = median(rounds.map((r) => r.plain));
    const watched = median(rounds.map((r) => r.watched));
    console.log(`console.error on ${name}, median per call: ${watched.toFixed(1)} us with the ` +
      `diagnostics script, ${plain.toFixed(1)} us without: ratio ${(watched / plain).toFixed(2)}`);
  }

  const spans = Array.from({ length: 10000 }, (_, i) => `<span>word ${i} item </span>`).join('');
  const page = await open(browser, `<div>${spans}</div>`, [FIND_BAR]);
  const nodes = await page.evaluate(() => {
    let count = 0;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) count += 1;
    return count;
  });
  const find = await findMillis(page);
  console.log(`find bar search over ${nodes} text nodes, median: ${find.bar.toFixed(2)} ms; ` +
    `a bare walk of the same nodes ${find.walk.toFixed(2)} ms: ratio ${(find.bar / find.walk).toFixed(2)}`);
} finally {
  await browser.close();
}
