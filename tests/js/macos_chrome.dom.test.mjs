// The window-chrome page script in chromium, attached after the diagnostics and find-bar scripts
// as the shell attaches it, with a fake bridge that records the window commands.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { close, ELSEWHERE, HOSTED, launch, openPage } from './page_scripts.mjs';

before(launch);
after(close);

const SET_THEME = 'plugin:window|set_theme';
const SET_COLOR = 'plugin:window|set_background_color';
const PAGE = '<!doctype html><title>hosted</title><body><p>hosted product</p></body>';

// Counts the chrome-changed events from the very first one, which comes during installation.
function countChanges() {
  window.__changes = [];
  window.addEventListener('quelmor:desktop-chrome-changed', (event) => {
    window.__changes.push({
      type: event.constructor.name,
      bubbles: event.bubbles,
      cancelable: event.cancelable,
      snapshot: window.__QUELMOR_DESKTOP__,
    });
  });
}

const windowCommands = (page) =>
  page.evaluate(
    ([theme, color]) =>
      window.__fake.calls.filter((call) => call.command === theme || call.command === color),
    [SET_THEME, SET_COLOR],
  );

// A deliberate quiet period of a few animation frames: a sync booked now would have run and
// answered by then (the fake answers at once).
const quietFrames = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        let left = 4;
        const next = () => (--left === 0 ? resolve() : requestAnimationFrame(next));
        requestAnimationFrame(next);
      }),
  );

async function untilCommands(page, count) {
  try {
    await page.waitForFunction(
      ([n, theme, color]) =>
        window.__fake.calls.filter((c) => c.command === theme || c.command === color).length >= n,
      [count, SET_THEME, SET_COLOR],
      { timeout: 10000 },
    );
  } catch (error) {
    throw new Error(`${error.message}; commands so far: ${JSON.stringify(await windowCommands(page))}`);
  }
}

// The commands of every sync since `from`, once the page is quiet.
async function settledSyncs(page, from = 0) {
  await quietFrames(page);
  return (await windowCommands(page)).slice(from);
}

test('only the top frame of a configured origin gets the global, the listeners and the attribute', async () => {
  const frame = '<!doctype html><body>frame</body>';
  const top = await openPage('/', {
    chrome: true,
    pages: { '/': `${PAGE}<iframe src="/frame"></iframe>`, '/frame': frame },
  });
  await top.page.waitForFunction(() => document.querySelector('iframe').contentDocument?.body);
  assert.equal(await top.page.evaluate(() => document.documentElement.dataset.quelmorDesktop), 'macos');
  assert.equal(await top.page.evaluate(() => typeof window.__QUELMOR_DESKTOP__), 'object');
  const inFrame = await top.page.frames()[1].evaluate(() => [
    typeof window.__QUELMOR_DESKTOP__,
    document.documentElement.hasAttribute('data-quelmor-desktop'),
  ]);
  assert.deepEqual(inFrame, ['undefined', false]);
  await top.context.close();

  for (const path of [`${ELSEWHERE}/`, 'about:blank']) {
    const other = await openPage(path, { chrome: true, pages: { '/': PAGE } });
    const seen = await other.page.evaluate(() => [
      typeof window.__QUELMOR_DESKTOP__,
      document.documentElement.hasAttribute('data-quelmor-desktop'),
      document.querySelectorAll('span[hidden], style').length,
      window.__fake.calls.length,
    ]);
    assert.deepEqual(seen, ['undefined', false, 0, 0], path);
    await other.context.close();
  }
});

test('the snapshot is frozen, read-only and follows full screen with one event per change', async () => {
  const { context, page } = await openPage('/', { chrome: true, before: countChanges, pages: { '/': PAGE } });
  const first = await page.evaluate(() => {
    const descriptor = Object.getOwnPropertyDescriptor(window, '__QUELMOR_DESKTOP__');
    const snapshot = window.__QUELMOR_DESKTOP__;
    let strictThrew = false;
    try {
      (function strict() {
        'use strict';
        window.__QUELMOR_DESKTOP__ = { platform: 'other' };
      })();
    } catch (error) {
      strictThrew = error instanceof TypeError;
    }
    window.__QUELMOR_DESKTOP__ = { platform: 'other' };
    snapshot.controls.width = 1;
    return {
      snapshot,
      keys: Object.keys(snapshot),
      same: window.__QUELMOR_DESKTOP__ === snapshot,
      frozen: [Object.isFrozen(snapshot), Object.isFrozen(snapshot.controls)],
      accessor: [typeof descriptor.get, descriptor.set, descriptor.enumerable, descriptor.configurable],
      strictThrew,
      changes: window.__changes,
    };
  });
  const atRest = { platform: 'macos', titlebar: 'overlay', fullscreen: false, controls: { width: 56, height: 35 } };
  assert.deepEqual(first.snapshot, atRest);
  assert.deepEqual(first.keys, ['platform', 'titlebar', 'fullscreen', 'controls']);
  assert.equal(first.same, true);
  assert.deepEqual(first.frozen, [true, true]);
  assert.deepEqual(first.accessor, ['function', undefined, false, false]);
  assert.equal(first.strictThrew, true);
  // One event, during installation: a plain Event that neither bubbles nor can be cancelled.
  assert.deepEqual(first.changes, [{ type: 'Event', bubbles: false, cancelable: false, snapshot: atRest }]);

  const send = (detail) =>
    page.evaluate((d) => {
      window.dispatchEvent(new CustomEvent('quelmor:native-fullscreen', { detail: d }));
      return { snapshot: window.__QUELMOR_DESKTOP__, changes: window.__changes.length };
    }, detail);
  const full = { platform: 'macos', titlebar: 'overlay', fullscreen: true, controls: { width: 0, height: 0 } };
  assert.deepEqual(await send(true), { snapshot: full, changes: 2 });
  assert.deepEqual(await send(true), { snapshot: full, changes: 2 }, 'the same state again fires nothing');
  for (const detail of ['false', 0, null, { value: false }]) {
    assert.deepEqual(await send(detail), { snapshot: full, changes: 2 }, `detail ${JSON.stringify(detail)}`);
  }
  // A plain event has no detail at all.
  await page.evaluate(() => window.dispatchEvent(new Event('quelmor:native-fullscreen')));
  assert.deepEqual(await send(false), { snapshot: atRest, changes: 3 });
  await context.close();
});

test('the button room follows the page zoom, an empty or unreadable zoom counting as 1', async () => {
  const { context, page } = await openPage('/', { chrome: true, before: countChanges, pages: { '/': PAGE } });
  const zoomTo = (apply) =>
    page.evaluate(async (source) => {
      // The zoom observer reports after the change, as a microtask.
      new Function(source)();
      await Promise.resolve();
      return { controls: { ...window.__QUELMOR_DESKTOP__.controls }, changes: window.__changes.length };
    }, apply);
  assert.deepEqual(await zoomTo('document.documentElement.style.zoom = 2'), {
    controls: { width: 28, height: 17.5 },
    changes: 2,
  });
  assert.deepEqual(await zoomTo('document.documentElement.style.zoom = 1.25'), {
    controls: { width: 56 / 1.25, height: 28 },
    changes: 3,
  });
  assert.deepEqual(await zoomTo("document.documentElement.style.zoom = ''"), {
    controls: { width: 56, height: 35 },
    changes: 4,
  });
  assert.deepEqual(await zoomTo("document.documentElement.setAttribute('style', 'zoom: abc')"), {
    controls: { width: 56, height: 35 },
    changes: 4,
  });
  // In full screen there is no room to keep, whatever the zoom.
  await page.evaluate(() =>
    window.dispatchEvent(new CustomEvent('quelmor:native-fullscreen', { detail: true })),
  );
  assert.deepEqual(await zoomTo('document.documentElement.style.zoom = 3'), {
    controls: { width: 0, height: 0 },
    changes: 5,
  });
  await context.close();
});

const DRAG_PAGE = `<!doctype html><title>drag</title>
<style>
  body { margin: 0; }
  .row { display: flex; height: 40px; }
  .row > * { flex: 1; margin: 0; }
</style>
<body>
  <div data-macos-window-controls>
    <div class="row">
      <header class="chrome-bar" id="bar"><span id="title">Title</span>
        <b data-app-region="no-drag" id="no-drag">fixed</b><i class="sidebar-preview-flyout" id="flyout">fly</i></header>
      <header class="chrome-bar" id="own" data-drag-region>own</header>
      <div class="workspace-space-page"><header id="page-header">page</header></div>
    </div>
    <div class="chrome-bar" id="low">second row</div>
    <p id="plain">plain</p>
  </div>
  <header class="chrome-bar" id="outside" style="position: fixed; top: 0; right: 0">outside</header>
  <div style="height: 3000px"></div>
</body>`;

test('a press marks the pressed top header as a drag area, by every rule, until the next press', async () => {
  const { context, page } = await openPage('/', { chrome: true, pages: { '/': DRAG_PAGE } });
  // Presses the element with `button` (after scrolling to `scroll`) and tells which elements
  // then carry the script's mark, with the framework's attribute beside it.
  const press = (id, { button = 0, scroll = 0 } = {}) =>
    page.evaluate(
      ({ id, button, scroll }) => {
        window.scrollTo(0, scroll);
        document.getElementById(id).dispatchEvent(
          new MouseEvent('mousedown', { bubbles: true, cancelable: true, button }),
        );
        return [...document.querySelectorAll('[data-quelmor-macos-drag]')].map(
          (marked) => `${marked.id}:${marked.getAttribute('data-drag-region')}:${marked.getAttribute('data-quelmor-macos-drag')}`,
        );
      },
      { id, button, scroll },
    );
  const cases = [
    ['a press on a header child marks the header', 'title', {}, ['bar:deep:']],
    ['a press on the header itself', 'bar', {}, ['bar:deep:']],
    ['a page header at the top', 'page-header', {}, ['page-header:deep:']],
    ['a secondary-button press marks nothing', 'title', { button: 2 }, []],
    ['no-drag areas never drag', 'no-drag', {}, []],
    ['the preview flyout never drags', 'flyout', {}, []],
    ['a header below the top row', 'low', {}, []],
    ['no header around the target', 'plain', {}, []],
    ['a header outside the opted-in areas', 'outside', {}, []],
    ['a header the page marked itself', 'own', {}, []],
    ['scrolled down by 2 pixels', 'title', { scroll: 2 }, []],
    ['scrolled down by 1 pixel', 'title', { scroll: 1 }, ['bar:deep:']],
  ];
  for (const [name, id, options, marked] of cases) {
    // Each press first clears the previous mark: start every case from a marked header.
    assert.deepEqual(await press('title'), ['bar:deep:'], `${name}: the header before`);
    assert.deepEqual(await press(id, options), marked, name);
  }
  // The page's own mark stays through all of it.
  assert.equal(await page.evaluate(() => document.getElementById('own').getAttribute('data-drag-region')), '');
  // A marked header is not for selecting text.
  assert.deepEqual(await press('title'), ['bar:deep:']);
  const selecting = await page.evaluate(() => {
    const of = (id) => getComputedStyle(document.getElementById(id)).userSelect;
    return [of('bar'), of('plain')];
  });
  assert.deepEqual(selecting, ['none', 'auto']);

  // Full screen clears the mark at once, and nothing is marked while it lasts.
  const fullscreen = (detail) =>
    page.evaluate((d) => {
      window.dispatchEvent(new CustomEvent('quelmor:native-fullscreen', { detail: d }));
      return document.querySelectorAll('[data-quelmor-macos-drag], #bar[data-drag-region]').length;
    }, detail);
  assert.equal(await fullscreen(true), 0);
  assert.deepEqual(await press('title'), []);
  assert.equal(await fullscreen(false), 0);
  assert.deepEqual(await press('title'), ['bar:deep:']);
  await context.close();
});

test('the window takes the surface colour and only an explicitly chosen theme', async () => {
  const startup = `<!doctype html><title>start</title>
    <style>:root { --surface-sidebar: #123456; } #application-startup { background: rgb(1, 2, 3); }</style>
    <body><div id="application-startup">loading</div></body>`;
  const { context, page } = await openPage('/', { chrome: true, pages: { '/': startup } });
  await untilCommands(page, 2);
  // While the start-up surface is shown it is what the window shows; then the sidebar token.
  assert.deepEqual(await settledSyncs(page), [
    { command: SET_THEME, args: { value: null } },
    { command: SET_COLOR, args: { value: [1, 2, 3, 255] } },
  ]);
  await page.evaluate(() => {
    document.getElementById('application-startup').style.display = 'none';
    document.documentElement.setAttribute('data-app-startup', 'done');
  });
  await untilCommands(page, 4);
  assert.deepEqual((await settledSyncs(page, 2)).map((c) => c.args.value), [null, [18, 52, 86, 255]]);

  // The theme: only with a revision, a source other than the system, and "light" or "dark".
  const steps = [
    ['dark chosen by the user', { 'data-theme': 'dark', 'data-theme-source': 'user', 'data-theme-revision': '1' }, 'dark'],
    ['dark resolved from the system', { 'data-theme-source': 'system' }, null],
    ['chosen again', { 'data-theme-source': 'user' }, 'dark'],
    ['an empty revision', { 'data-theme-revision': '' }, null],
    ['light with a revision', { 'data-theme-revision': '2', 'data-theme': 'light' }, 'light'],
    ['a theme that is neither', { 'data-theme': 'sepia' }, null],
  ];
  let seen = (await windowCommands(page)).length;
  for (const [name, attributes, theme] of steps) {
    await page.evaluate((set) => {
      for (const [key, value] of Object.entries(set)) document.documentElement.setAttribute(key, value);
    }, attributes);
    await untilCommands(page, seen + 2);
    assert.deepEqual(await settledSyncs(page, seen), [
      { command: SET_THEME, args: { value: theme } },
      { command: SET_COLOR, args: { value: [18, 52, 86, 255] } },
    ], name);
    seen += 2;
  }
  await context.close();

  // Neither token: #fafafa; the start-up token when there is no sidebar token.
  for (const [style, color] of [['', [250, 250, 250, 255]], [':root { --startup-bg: rgb(9, 8, 7); }', [9, 8, 7, 255]]]) {
    const other = await openPage('/', { chrome: true, pages: { '/': `<!doctype html><style>${style}</style><body>x</body>` } });
    await untilCommands(other.page, 2);
    assert.deepEqual((await settledSyncs(other.page)).map((c) => c.args.value), [null, color]);
    await other.context.close();
  }
});

test('changes within one frame coalesce into one sync, and an unchanged colour sends nothing', async () => {
  const countFrames = () => {
    window.__frames = 0;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => {
      window.__frames += 1;
      return request(callback);
    };
  };
  const { context, page } = await openPage('/', { chrome: true, before: countFrames, pages: { '/': PAGE } });
  await untilCommands(page, 2);
  const before = (await settledSyncs(page)).length;
  assert.equal(before, 2, 'one sync for the loaded page');

  // Unchanged theme and colour: triggers run, no command goes out.
  await page.evaluate(() => {
    document.documentElement.className = 'other';
    document.documentElement.setAttribute('data-app-styles', 'ready');
  });
  assert.equal((await settledSyncs(page)).length, before);

  const frames = await page.evaluate(async () => {
    const before = window.__frames;
    // Each change is delivered to the observer on its own (a microtask apart), all within one
    // task and so before the next frame.
    for (let i = 0; i < 10; i += 1) {
      document.documentElement.style.setProperty('--surface-sidebar', `rgb(${i}, 100, 200)`);
      await Promise.resolve();
    }
    return window.__frames - before;
  });
  assert.equal(frames, 1, 'one animation frame booked for the ten changes');
  await untilCommands(page, before + 2);
  assert.deepEqual(await settledSyncs(page, before), [
    { command: SET_THEME, args: { value: null } },
    { command: SET_COLOR, args: { value: [9, 100, 200, 255] } },
  ]);
  await context.close();
});

test('a failing window command is a console error, skips the rest and is tried again later', async () => {
  // The page's console.error as the script finds it (the diagnostics script passes calls on).
  const failTheme = () => {
    window.__fakeFailing = ['plugin:window|set_theme'];
    window.__errors = [];
    const original = console.error;
    console.error = (...args) => {
      window.__errors.push(args.map(String).join(' '));
      return original.apply(console, args);
    };
  };
  const { context, page } = await openPage('/', { chrome: true, before: failTheme, pages: { '/': PAGE } });
  const failures = () =>
    page.evaluate(() => window.__errors.filter((text) => text.startsWith('window_frame_color_sync_failed')));
  await untilCommands(page, 1);
  // Every trigger of the loading page may try again; none gets past the theme.
  const tried = await settledSyncs(page);
  assert.ok(tried.every((call) => call.command === SET_THEME), JSON.stringify(tried));
  assert.deepEqual(await failures(), tried.map(() => 'window_frame_color_sync_failed Error: plugin:window|set_theme refused'));

  // The next trigger sends both again: nothing was applied.
  await page.evaluate(() => {
    window.__fakeFailing = ['plugin:window|set_background_color'];
    document.documentElement.className = 'retry';
  });
  await untilCommands(page, tried.length + 2);
  assert.deepEqual((await settledSyncs(page, tried.length)).map((c) => c.command), [SET_THEME, SET_COLOR]);
  assert.equal((await failures()).at(-1), 'window_frame_color_sync_failed Error: plugin:window|set_background_color refused');
  await page.evaluate(() => {
    window.__fakeFailing = [];
    document.documentElement.className = 'again';
  });
  await untilCommands(page, tried.length + 4);
  assert.deepEqual((await settledSyncs(page, tried.length + 2)).map((c) => c.command), [SET_THEME, SET_COLOR]);
  assert.equal((await failures()).length, tried.length + 1);
  await context.close();
});

test('without a 2D canvas there are no colour syncs and the rest still works', async () => {
  const noCanvas = () => {
    HTMLCanvasElement.prototype.getContext = () => null;
  };
  const { context, page } = await openPage('/', { chrome: true, before: noCanvas, pages: { '/': PAGE } });
  await page.evaluate(() => document.documentElement.setAttribute('data-theme-revision', '3'));
  assert.deepEqual(await settledSyncs(page), []);
  assert.equal(await page.evaluate(() => window.__QUELMOR_DESKTOP__.controls.width), 56);
  await context.close();
});
