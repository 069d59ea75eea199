import { test } from 'node:test';
import assert from 'node:assert/strict';

import {
  NAVIGATION_TIMEOUT_MS,
  RETRY_DELAYS_MS,
  createStartPage,
  probeHostedProduct,
  resolveTarget,
} from '../../assets/start-module.mjs';

const HOME = 'https://app.quelmor.example/';

// A start page over a fake clock and a probe whose answers the test gives one by one.
function harness() {
  const timers = new Map();
  let nextId = 1;
  const events = [];
  const pendingProbes = [];
  const page = createStartPage({
    target: 'https://app.quelmor.example/inbox',
    probe: (url) => {
      events.push(`probe ${url}`);
      return new Promise((resolve, reject) => pendingProbes.push({ resolve, reject }));
    },
    navigate: (url) => events.push(`navigate ${url}`),
    stop: () => events.push('stop'),
    render: (state) => events.push(`render ${state}`),
    setTimer: (callback, delay) => {
      const id = nextId++;
      timers.set(id, { callback, delay });
      return id;
    },
    clearTimer: (id) => timers.delete(id),
  });
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  return {
    page,
    events,
    timers,
    async answer(value) {
      pendingProbes.shift().resolve(value);
      await settle();
    },
    async fail() {
      pendingProbes.shift().reject(new Error('network down'));
      await settle();
    },
    // Fires the one pending timer and returns its delay.
    async fire() {
      assert.equal(timers.size, 1, 'exactly one timer is pending');
      const [[id, { callback, delay }]] = timers;
      timers.delete(id);
      callback();
      await settle();
      return delay;
    },
  };
}

test('resolveTarget keeps targets on the hosted origin only', () => {
  const cases = [
    ['https://app.quelmor.example/a/b?c=1#d', 'https://app.quelmor.example/a/b?c=1#d'],
    ['https://APP.quelmor.example', 'https://app.quelmor.example/'],
    ['http://app.quelmor.example/a', HOME],
    ['https://other.example/a', HOME],
    ['https://app.quelmor.example:8443/a', HOME],
    ['not a url', HOME],
    [null, HOME],
  ];
  for (const [requested, expected] of cases) {
    assert.equal(resolveTarget(HOME, requested), expected, `requested ${requested}`);
  }
});

test('probeHostedProduct counts any answer as reachable and aborts after the timeout', async () => {
  const calls = [];
  const opaque = async (url, init) => {
    calls.push({ url, init });
    return { type: 'opaque', status: 0 };
  };
  assert.equal(await probeHostedProduct('https://app.quelmor.example/deep/path?q', opaque), true);
  assert.equal(calls[0].url, 'https://app.quelmor.example/');
  assert.equal(calls[0].init.method, 'HEAD');
  assert.equal(calls[0].init.mode, 'no-cors');
  assert.equal(calls[0].init.cache, 'no-store');

  assert.equal(await probeHostedProduct(HOME, async () => ({ status: 503 })), true);
  assert.equal(await probeHostedProduct(HOME, async () => { throw new TypeError('Load failed'); }), false);

  const hanging = (url, init) =>
    new Promise((_, reject) => init.signal.addEventListener('abort', () => reject(new Error('aborted'))));
  const started = Date.now();
  assert.equal(await probeHostedProduct(HOME, hanging, 30), false);
  assert.ok(Date.now() - started < 5000);
});

test('retry delays grow to thirty seconds and then repeat', async () => {
  const h = harness();
  h.page.connect();
  const delays = [];
  for (let i = 0; i < 7; i++) {
    await h.answer(false);
    delays.push(await h.fire());
  }
  assert.deepEqual(delays, [2000, 4000, 8000, 15000, 30000, 30000, 30000]);
  assert.deepEqual(RETRY_DELAYS_MS, [2000, 4000, 8000, 15000, 30000]);
});

test('first attempt shows loading, later ones checking, success loads then navigates', async () => {
  const h = harness();
  h.page.connect();
  await h.fail(); // an exception counts as no answer
  assert.deepEqual(h.events, ['render loading', 'probe https://app.quelmor.example/inbox', 'render offline']);
  h.events.length = 0;
  await h.fire();
  await h.answer(true);
  assert.deepEqual(h.events, [
    'render checking',
    'probe https://app.quelmor.example/inbox',
    'render loading',
    'navigate https://app.quelmor.example/inbox',
  ]);
  const [[, navigationTimer]] = h.timers;
  assert.equal(navigationTimer.delay, NAVIGATION_TIMEOUT_MS);
});

test('a navigation timeout counts as a failure without resetting the count', async () => {
  const h = harness();
  h.page.connect();
  for (let i = 0; i < 3; i++) {
    await h.answer(false);
    await h.fire();
  }
  await h.answer(true);
  h.events.length = 0;
  assert.equal(await h.fire(), NAVIGATION_TIMEOUT_MS);
  assert.deepEqual(h.events, ['stop', 'render offline']);
  const [[, retryTimer]] = h.timers;
  assert.equal(retryTimer.delay, 15000);
});

test('retryNow does nothing while a probe runs and cancels a pending wait', async () => {
  const h = harness();
  h.page.connect();
  h.page.retryNow();
  assert.equal(h.events.filter((e) => e.startsWith('probe')).length, 1);
  await h.answer(false);
  assert.equal(h.timers.size, 1);
  h.page.retryNow();
  assert.equal(h.timers.size, 0, 'the retry wait was cancelled');
  assert.equal(h.events.filter((e) => e.startsWith('probe')).length, 2);
  assert.equal(h.events.at(-1), 'probe https://app.quelmor.example/inbox');
});

test('a pending navigation is stopped before the page explains or probes again', async () => {
  const h = harness();
  h.page.connect();
  await h.answer(true);
  h.events.length = 0;
  // The navigation timer: the held navigation is stopped, then the page goes offline and waits.
  await h.fire();
  assert.deepEqual(h.events, ['stop', 'render offline']);
  h.events.length = 0;
  // The retry finds no navigation left to stop.
  await h.fire();
  assert.deepEqual(h.events, ['render checking', 'probe https://app.quelmor.example/inbox']);
  await h.answer(true);
  h.events.length = 0;
  // Going online while the second navigation is pending stops it before the probe.
  h.page.retryNow();
  assert.deepEqual(h.events, ['stop', 'render checking', 'probe https://app.quelmor.example/inbox']);
  await h.fail();
  assert.equal(h.events.filter((e) => e === 'stop').length, 1, 'stopped once');
});
