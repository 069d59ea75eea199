// The page diagnostics script in chromium, attached as the shell attaches it, with a fake bridge
// that records the calls of record_diagnostic.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { close, ELSEWHERE, HOSTED, launch, openPage } from './page_scripts.mjs';

before(launch);
after(close);

const PAGE = '<!doctype html><title>hosted</title><body><p>hosted product</p></body>';
const WARNING = 'Quelmor local diagnostics are unavailable. Check ~/.quelmor/logs permissions.';
const CLOCK = new Date('2030-01-01T00:00:00Z').getTime();

// What every document reports by itself once loaded: page_started, then the load's pageshow.
const LOADED = 2;

const calls = (page) => page.evaluate(() => window.__fake.calls);
const records = async (page) => (await calls(page)).map((call) => call.args.record);
const events = async (page) => (await records(page)).map((r) => r.event);
// Lets answers that are already due arrive (the fake resolves at once).
// Microtasks only: the tests with a paused clock have no timers.
const settle = (page) =>
  page.evaluate(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
async function untilRecords(page, count) {
  try {
    await page.waitForFunction((n) => window.__fake.calls.length >= n, count, { timeout: 10000 });
  } catch (error) {
    throw new Error(`${error.message}; calls so far: ${JSON.stringify(await events(page))}`);
  }
}

// The message of one console.error call made with what `make` returns in the page.
async function messageOf(page, make) {
  const before = (await calls(page)).length;
  await page.evaluate(`console.error(...(${make})())`);
  const all = await records(page);
  assert.equal(all.length, before + 1);
  assert.equal(all.at(-1).event, 'console_error');
  return all.at(-1).message;
}

test('the top frame of a configured origin starts with page_started; frames and other origins are untouched', async () => {
  const frame = '<!doctype html><body><script>console.error("from the frame")</script></body>';
  const { context, page } = await openPage('/', {
    pages: { '/': `${PAGE}<iframe src="/frame"></iframe>`, '/frame': frame },
  });
  const [started] = await calls(page);
  assert.equal(started.command, 'record_diagnostic');
  const { pageId, ...rest } = started.args.record;
  assert.match(pageId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(Object.keys(started.args.record), [
    'event', 'message', 'pageId', 'navigationType', 'online', 'visibilityState', 'persisted',
  ]);
  assert.deepEqual(rest, {
    event: 'page_started', message: '', navigationType: 'navigate', online: true,
    visibilityState: 'visible', persisted: false,
  });
  // The frame's console and fetch are the engine's own, and it reported nothing.
  const inFrame = await page.frames()[1].evaluate(() => [
    console.error.toString().includes('[native code]'),
    window.fetch.toString().includes('[native code]'),
  ]);
  assert.deepEqual(inFrame, [true, true]);
  // The load's own pageshow follows; nothing came from the frame.
  assert.deepEqual(await events(page), ['page_started', 'page_shown']);
  await context.close();

  for (const options of [
    { path: `${ELSEWHERE}/`, pages: { '/': PAGE } },
    { path: '/', pages: { '/': PAGE }, bridge: false },
  ]) {
    const other = await openPage(options.path, options);
    const untouched = await other.page.evaluate(() => [
      console.error.toString().includes('[native code]'),
      console.warn.toString().includes('[native code]'),
      window.fetch.toString().includes('[native code]'),
    ]);
    assert.deepEqual(untouched, [true, true, true], options.path);
    if (options.bridge !== false) assert.deepEqual(await calls(other.page), []);
    await other.context.close();
  }
});

test('messages are bounded copies: redaction, cuts, depth, cycles, errors, and no getter runs', async () => {
  const { context, page } = await openPage('/', { pages: { '/': PAGE } });
  const cases = [
    [
      'sensitive keys',
      '() => [{ apiKey: "k", API_KEY: "k", Authorization: "a", message: "m", messages: ["x"], compass: "n", password: 1, private_key: 1, "api-key": 1, sessionToken: 1, Cookie: 1, body: "b", bodyText: "t", Content: "c", prompt: "p", userCredential: 1, clientSecret: 1 }]',
      '{"apiKey":"[redacted]","API_KEY":"[redacted]","Authorization":"[redacted]","message":"m","messages":"[redacted]","compass":"[redacted]","password":"[redacted]","private_key":"[redacted]","api-key":"[redacted]","sessionToken":"[redacted]","Cookie":"[redacted]","body":"[redacted]","bodyText":"t","Content":"[redacted]","prompt":"[redacted]","userCredential":"[redacted]","clientSecret":"[redacted]"}',
    ],
    ['an array is an object keyed by index', '() => [[1, 2]]', '{"0":1,"1":2}'],
    ['strings and other values side by side', '() => ["x", 1, null, true, undefined, Symbol("s"), 10n]', 'x 1 null true undefined Symbol(s) 10'],
    ['a 5000-character string keeps 4096', '() => ["y".repeat(5000)]', 'y'.repeat(4096)],
    ['the 13th argument is left out', '() => Array.from({ length: 13 }, (_, i) => String(i + 1))', '1 2 3 4 5 6 7 8 9 10 11 12'],
    ['a cycle', '() => { const a = { n: 1 }; a.self = a; return [a]; }', '{"n":1,"self":"[circular]"}'],
    ['three levels below the argument', '() => [{ a: { b: { c: { d: 1 } } } }]', '{"a":{"b":{"c":"[depth limit]"}}}'],
    ['a getter is never run', '() => [{ get value() { window.__ran = true; return 1; }, plain: 2 }]', '{"value":"[accessor]","plain":2}'],
    ['a long key is cut and its value redacted', '() => [{ ["k".repeat(130)]: "v" }]', `{"${'k'.repeat(128)}":"[redacted]"}`],
    ['24 keys of an object', '() => [Object.fromEntries(Array.from({ length: 30 }, (_, i) => ["k" + i, i]))]',
      JSON.stringify(Object.fromEntries(Array.from({ length: 24 }, (_, i) => ['k' + i, i])))],
    ['24 entries of a large array', '() => [new Array(100000).fill(7)]',
      JSON.stringify(Object.fromEntries(Array.from({ length: 24 }, (_, i) => [String(i), 7])))],
    // The first 24 own enumerable keys of a long array, not its indices 0 to 23.
    ['a long array with one element far out', '() => { const a = []; a[30] = 7; return ["x", a]; }',
      'x {"30":7}'],
    ['a long array with holes and a key of its own',
      '() => { const a = [1]; a[25] = 2; a.extra = 3; Object.defineProperty(a, "hidden", { value: 4 }); return [a]; }',
      '{"0":1,"25":2,"extra":3}'],
    ['24 keys of a long sparse array, in order',
      '() => { const a = []; for (let i = 0; i < 30; i += 1) a[i * 1000] = i; a.extra = 1; return [a]; }',
      JSON.stringify(Object.fromEntries(Array.from({ length: 24 }, (_, i) => [String(i * 1000), i])))],
    ['an inherited enumerable key is not own',
      '() => { const a = []; Object.setPrototypeOf(a, Object.create(Array.prototype, { inherited: { value: 1, enumerable: true } })); a[40] = 1; return [a]; }',
      '{"40":1}'],
    ['24 entries of a large typed array', '() => [new Uint8Array(1000).fill(5)]',
      JSON.stringify(Object.fromEntries(Array.from({ length: 24 }, (_, i) => [String(i), 5])))],
    ['the 64 entries run out inside the third object',
      '() => { const o = () => Object.fromEntries(Array.from({ length: 24 }, (_, i) => ["k" + i, i])); return [{ a: o(), b: o(), c: o() }]; }',
      JSON.stringify({
        a: Object.fromEntries(Array.from({ length: 24 }, (_, i) => ['k' + i, i])),
        b: Object.fromEntries(Array.from({ length: 24 }, (_, i) => ['k' + i, i])),
        c: { ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => ['k' + i, i])), __truncated: true },
      })],
    ['a key named __proto__ stays a key', '() => [JSON.parse(\'{"__proto__": {"x": 1}}\')]', '{"__proto__":{"x":1}}'],
    ['a surrogate pair cut in half, and a lone one', '() => ["x".repeat(4095) + "\u{1F600}", "\uDC00"]', `${'x'.repeat(4095)}\uFFFD \uFFFD`],
    ['a value whose keys cannot be read', '() => [new Proxy({}, { ownKeys() { throw new Error("no"); } })]', '[unserializable diagnostic]'],
  ];
  for (const [name, make, expected] of cases) {
    assert.equal(await messageOf(page, make), expected, name);
  }
  assert.equal(await page.evaluate(() => window.__ran), undefined);

  // The character budget is shared by the arguments of one message: two 4096-character strings
  // use it up, and the third argument is cut to nothing.
  const budget = await messageOf(page, '() => ["a".repeat(4096), "b".repeat(4096), "c", { k: 1 }]');
  assert.equal(budget, `${'a'.repeat(4096)} ${'b'.repeat(4096)}`.slice(0, 8192));

  const error = JSON.parse(await messageOf(page, '() => [new TypeError("boom")]'));
  assert.deepEqual(Object.keys(error), ['name', 'message', 'stack']);
  assert.equal(error.name, 'TypeError');
  assert.equal(error.message, 'boom');
  assert.match(error.stack, /boom/);
  await context.close();
});

test('the wrappers return what the replaced functions return and never throw for diagnostics', async () => {
  // The page's console and fetch as the script finds them: they record their receiver and answer
  // with marks of their own.
  const before = () => {
    window.__seen = [];
    console.error = function (...args) {
      window.__seen.push([this === console, ...args]);
      if (args[0] === 'throw') throw new RangeError('from the console');
      return 'error-result';
    };
    console.warn = function (...args) {
      window.__seen.push(['warn', ...args]);
      return 'warn-result';
    };
    window.__response = { status: 500 };
    window.fetch = function (input) {
      if (input === 'sync') throw new SyntaxError('at once');
      return Promise.resolve(window.__response);
    };
  };
  const { context, page, warnings } = await openPage('/', { pages: { '/': PAGE }, before });
  const results = await page.evaluate(async () => {
    const out = [console.error('e', 1), console.warn('w')];
    try {
      console.error('throw');
    } catch (error) {
      out.push(error instanceof RangeError && error.message);
    }
    try {
      fetch('sync');
    } catch (error) {
      out.push(error instanceof SyntaxError && error.message);
    }
    out.push((await fetch('/api')) === window.__response);
    window.__fake.mode = 'throw';
    out.push(console.error('bridge throws'));
    window.__fake.mode = 'reject';
    out.push(console.error('bridge rejects'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    out.push(console.error('rejects again'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    return out;
  });
  assert.deepEqual(results, [
    'error-result', 'warn-result', 'from the console', 'at once', true,
    'error-result', 'error-result', 'error-result',
  ]);
  assert.deepEqual(await events(page), [
    'page_started', 'page_shown', 'console_error', 'console_warn', 'console_error', 'http_failure',
    'console_error', 'console_error', 'console_error',
  ]);
  // Every call reached the page's own functions with console as receiver; the one-time warning
  // went to the console's own warn function, not through the wrapper, and only once.
  const seen = await page.evaluate(() => window.__seen);
  assert.deepEqual(seen.filter((s) => s[0] === 'warn'), [['warn', 'w'], ['warn', WARNING]]);
  assert.ok(seen.filter((s) => s[0] !== 'warn').every((s) => s[0] === true));
  assert.deepEqual(warnings, []);  // the page's warn replaced the engine's, which saw nothing
  await context.close();
});

test('a failed call warns once per document on the console itself', async () => {
  const { context, page, warnings } = await openPage('/', { pages: { '/': PAGE } });
  await page.evaluate(async () => {
    window.__fake.mode = 'reject';
    console.error('a');
    console.error('b');
    await new Promise((resolve) => setTimeout(resolve, 0));
    window.__fake.mode = 'throw';
    console.error('c');
  });
  assert.deepEqual(warnings, [WARNING]);
  assert.deepEqual(await events(page), [
    'page_started', 'page_shown', 'console_error', 'console_error', 'console_error',
  ]);
  await page.reload();
  await page.evaluate(async () => {
    window.__fake.mode = 'reject';
    console.error('new document');
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  assert.deepEqual(warnings, [WARNING, WARNING]);
  await context.close();
});

test('rate window: 61 answered reports make 60 calls; windows are fixed at 1000 ms and the next reports the drops', async () => {
  const { context, page } = await openPage('/', { pages: { '/': PAGE }, clock: CLOCK });
  await page.clock.runFor(1000);  // a window of its own, without page_started
  await page.evaluate(async () => {
    for (let i = 0; i < 61; i += 1) {
      console.error(`r${i}`);
      await Promise.resolve();
      await Promise.resolve();
    }
  });
  let all = await records(page);
  assert.equal(all.length, LOADED + 60);
  assert.equal(all.at(-1).message, 'r59');
  await page.clock.runFor(999);
  await page.evaluate(() => console.error('still the same window'));
  assert.equal((await records(page)).length, LOADED + 60);
  await page.clock.runFor(1);
  await page.evaluate(() => console.error('next window'));
  all = await records(page);
  assert.deepEqual(all.slice(LOADED + 60).map((r) => [r.event, r.message]), [
    ['log_records_dropped', '2'],
    ['console_error', 'next window'],
  ]);
  await context.close();
});

test('in flight: a burst of 20 makes 8 calls; the count goes out once fewer than 7 are unanswered', async () => {
  const { context, page } = await openPage('/', { pages: { '/': PAGE }, clock: CLOCK });
  await settle(page);
  await page.evaluate(() => {
    for (let i = 0; i < 20; i += 1) console.error(`burst ${i}`);
  });
  assert.equal((await records(page)).length, LOADED + 8);
  await settle(page);
  await page.evaluate(() => console.error('after the burst'));
  const tail = (await records(page)).slice(LOADED + 8).map((r) => [r.event, r.message]);
  assert.deepEqual(tail, [['log_records_dropped', '12'], ['console_error', 'after the burst']]);

  // Eight unanswered calls: everything is counted. With 7 in flight a report passes, but the
  // count waits for fewer than 7.
  await page.clock.runFor(1000);
  await page.evaluate(() => {
    window.__fake.mode = 'hold';
    for (let i = 0; i < 10; i += 1) console.error(`held ${i}`);
    window.__fake.release(1);
  });
  await settle(page);
  await page.evaluate(() => console.error('seven in flight'));
  await page.evaluate(() => window.__fake.release(2));
  await settle(page);
  await page.evaluate(() => console.error('six in flight'));
  const held = (await records(page)).slice(LOADED + 10).map((r) => [r.event, r.message]);
  assert.deepEqual(held, [
    ...Array.from({ length: 8 }, (_, i) => ['console_error', `held ${i}`]),
    ['console_error', 'seven in flight'],
    ['log_records_dropped', '2'],
    ['console_error', 'six in flight'],
  ]);
  await context.close();
});

test('fetch: 404 without its query, network failures, and nothing for aborts, data URLs or success', async () => {
  const { context, page } = await openPage('/app/', { pages: { '/app/': PAGE } });
  await page.route(`${HOSTED}/api/**`, (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/api/missing') return route.fulfill({ status: 404, body: 'no' });
    if (url.pathname === '/api/down') return route.abort('connectionrefused');
    if (url.pathname === '/api/slow') return new Promise(() => {});
    return route.fulfill({ status: 200, body: 'ok' });
  });
  const statuses = await page.evaluate(async () => {
    const out = [];
    out.push((await fetch('/api/missing?secret=1#frag')).status);
    out.push((await fetch(new Request('../api/missing?token=2'))).status);
    out.push((await fetch(new URL('https://app.quelmor.example/api/ok'))).status);
    out.push((await fetch('data:text/plain,hi')).status);
    try {
      await fetch('/api/down?x=1');
    } catch (error) {
      out.push(error.name);
    }
    const abort = new AbortController();
    const slow = fetch('/api/slow', { signal: abort.signal });
    abort.abort();
    try {
      await slow;
    } catch (error) {
      out.push(error.name);
    }
    return out;
  });
  assert.deepEqual(statuses, [404, 404, 200, 200, 'TypeError', 'AbortError']);
  const reported = (await records(page)).slice(LOADED).map((r) => [r.event, r.message]);
  assert.equal(reported.length, 3);
  assert.deepEqual(reported.slice(0, 2), [
    ['http_failure', '404 https://app.quelmor.example/api/missing'],
    ['http_failure', '404 https://app.quelmor.example/api/missing'],
  ]);
  assert.equal(reported[2][0], 'network_failure');
  assert.match(reported[2][1], /^https:\/\/app\.quelmor\.example\/api\/down \{"name":"TypeError","message":"Failed to fetch"/);
  await context.close();
});

test('page events: errors, rejections, failed resources, lifecycle, network and visibility', async () => {
  const { context, page } = await openPage('/', { pages: { '/': PAGE } });
  await page.route(`${HOSTED}/missing.png`, (route) => route.fulfill({ status: 404 }));
  await page.evaluate(() => {
    setTimeout(() => {
      throw new RangeError('thrown');
    });
    Promise.reject(new Error('rejected'));
    const image = document.createElement('img');
    image.src = '/missing.png';
    document.body.append(image);
  });
  await untilRecords(page, LOADED + 3);
  await page.evaluate(() => {
    for (const [type, persisted] of [['pagehide', true], ['pageshow', true], ['pageshow', false]]) {
      window.dispatchEvent(new PageTransitionEvent(type, { persisted }));
    }
    window.dispatchEvent(new Event('online'));
    window.dispatchEvent(new Event('offline'));
    document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
  });
  await untilRecords(page, LOADED + 9);
  const all = (await records(page)).slice(LOADED);
  const by = (event) => all.filter((r) => r.event === event);
  assert.deepEqual(by('page_hidden').map((r) => [r.message, r.persisted]), [['', true]]);
  assert.deepEqual(by('page_shown').map((r) => r.persisted), [true, false]);
  assert.equal(by('network_online').length, 1);
  assert.equal(by('network_offline').length, 1);
  assert.equal(by('visibility_changed').length, 1);
  assert.deepEqual(JSON.parse(by('uncaught_error')[0].message).message, 'thrown');
  assert.deepEqual(JSON.parse(by('unhandled_rejection')[0].message).message, 'rejected');
  assert.deepEqual(by('resource_load_failed').map((r) => r.message), [`IMG ${HOSTED}/missing.png`]);
  for (const record of all) {
    if (record.event !== 'page_hidden' && record.event !== 'page_shown') {
      assert.equal(record.persisted, false, record.event);
    }
  }
  await context.close();
});
