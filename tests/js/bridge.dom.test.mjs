// The framework's own bridge script in chromium, over stand-in script message handlers that
// record what it posts: which presses in a page's drag regions become window moves and which
// double clicks toggle maximise.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { BRIDGE, HOSTED, close, launch, openPage } from './page_scripts.mjs';

before(launch);
after(close);

const START_DRAGGING = 'plugin:window|start_dragging';
const TOGGLE_MAXIMIZE = 'plugin:window|internal_toggle_maximize';

// Stands in for WebKit's message handlers; every post is kept as its parsed body.
const HANDLERS = `
  window.__posts = [];
  const handler = { postMessage(body) { window.__posts.push(JSON.parse(body)); return Promise.resolve(null); } };
  window.webkit = { messageHandlers: { frameworkBridge: handler, frameworkBridgePopup: handler } };
`;

const box = (top) => `position:absolute;left:0;top:${top}px;width:400px;height:40px`;
const PAGE = `<!doctype html><title>regions</title><body style="margin:0">
  <div id="bar" data-drag-region style="${box(0)}">
    <span id="bar-title" style="display:inline-block;width:100px;height:30px">title</span>
  </div>
  <div id="deep" data-drag-region="deep" style="${box(100)}">
    <span id="deep-title" style="display:inline-block;width:100px;height:30px">title</span>
    <button id="deep-button" style="width:80px;height:30px">go</button>
    <a id="deep-link" href="#x" style="display:inline-block;width:60px;height:30px">link</a>
    <div id="deep-tab" tabindex="0" style="display:inline-block;width:60px;height:30px">tab</div>
  </div>
  <div id="plain" style="${box(200)}">plain</div>
</body>`;

async function open() {
  const opened = await openPage('/regions', {
    pages: { '/regions': PAGE },
    bridge: false,
    before: HANDLERS + BRIDGE,
  });
  return opened;
}

async function centre(page, id) {
  const rect = await page.locator(`#${id}`).boundingBox();
  return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
}

// Press on an element, then move a few pixels with the button held, then release.
async function pressAndMove(page, id) {
  const { x, y } = await centre(page, id);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 5, y + 3);
  await page.mouse.up();
}

// The bridge posts from inside the event handlers, so by the time the input calls return every
// message the gesture caused has been posted. The page's other scripts post too; only the window
// commands count here.
const windowPosts = (page) =>
  page.evaluate(
    (names) => window.__posts.filter((post) => names.includes(post.cmd)),
    [START_DRAGGING, TOGGLE_MAXIMIZE],
  );
const commands = async (page) => (await windowPosts(page)).map((post) => post.cmd);

test('a press and motion starts a window move only where the region rules allow it', async () => {
  const cases = [
    ['bar', [START_DRAGGING]], // the region itself
    ['bar-title', []], // a child of a shallow region is not part of it
    ['deep-title', [START_DRAGGING]], // a plain child of a deep region is
    ['deep-button', []], // interactive children keep their own behaviour
    ['deep-link', []],
    ['deep-tab', []],
    ['plain', []],
  ];
  const { context, page } = await open();
  try {
    for (const [id, expected] of cases) {
      await page.evaluate(() => {
        window.__posts.length = 0;
      });
      await pressAndMove(page, id);
      assert.deepEqual(await commands(page), expected, `press and move on #${id}`);
    }
  } finally {
    await context.close();
  }
});

test('motion without the button held, and the second press of a double click, move nothing', async () => {
  const { context, page } = await open();
  try {
    const { x, y } = await centre(page, 'bar');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.move(x + 5, y + 3);
    assert.deepEqual(await commands(page), [], 'motion after the release');

    await page.mouse.down();
    await page.mouse.up();
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.move(x + 10, y);
    assert.deepEqual(await commands(page), [], 'motion with the second press held');
    await page.mouse.up({ clickCount: 2 });
    assert.deepEqual(await commands(page), [TOGGLE_MAXIMIZE], 'the double click itself');
  } finally {
    await context.close();
  }
});

test('a double click toggles maximise on a region but not on its interactive children', async () => {
  const { context, page } = await open();
  try {
    for (const [id, expected] of [
      ['deep-title', [TOGGLE_MAXIMIZE]],
      ['deep-button', []],
      ['plain', []],
    ]) {
      await page.evaluate(() => {
        window.__posts.length = 0;
      });
      const { x, y } = await centre(page, id);
      await page.mouse.dblclick(x, y);
      assert.deepEqual(await commands(page), expected, `double click on #${id}`);
    }
  } finally {
    await context.close();
  }
});

test('a window command carries the run key, the command and its arguments', async () => {
  const { context, page } = await open();
  try {
    await pressAndMove(page, 'bar');
    const posts = await windowPosts(page);
    const documentId = await page.evaluate(() => window.__FRAMEWORK_INTERNALS__.documentId);
    assert.deepEqual(posts, [{
      key: 'bridge-test-key', doc: documentId, href: `${HOSTED}/regions`, cmd: START_DRAGGING,
      args: {},
    }]);
    assert.equal(await page.evaluate(() => typeof window.__FRAMEWORK_INTERNALS__.invoke), 'function');
  } finally {
    await context.close();
  }
});

// What the native side ties a message to: the id the bridge drew for its document and the
// document's own address. The page's scripts cannot make a message name another document or
// another address than the one it is at; a new document draws a new id.
test('every message names its own document and address, whatever the page patches', async () => {
  const PATCHER = `<!doctype html><title>patcher</title><script>
    window.__tries = [];
    const tryTo = (what, action) => {
      try { action(); window.__tries.push(what + ': done'); } catch (e) { window.__tries.push(what + ': refused'); }
    };
    tryTo('href', () => Object.defineProperty(location, 'href', { get: () => 'https://forged.example/' }));
    tryTo('location', () => Object.defineProperty(window, 'location', { value: { href: 'https://forged.example/' } }));
    JSON.stringify = () => '"https://forged.example/"';
    crypto.getRandomValues = (array) => array.fill(0);
    history.pushState(null, '', '/patched/route');
    window.__FRAMEWORK_INTERNALS__.invoke('plugin:window|set_theme', { value: 'dark' });
  </script>`;
  const { context, page } = await openPage('/patcher', {
    pages: { '/patcher': PATCHER, '/next': '<!doctype html><title>next</title>' },
    bridge: false,
    before: HANDLERS + BRIDGE,
  });
  try {
    const first = await page.evaluate(() => ({
      id: window.__FRAMEWORK_INTERNALS__.documentId, posts: window.__posts, tries: window.__tries,
    }));
    assert.deepEqual(first.tries, ['href: refused', 'location: refused']);
    assert.match(first.id, /^[0-9a-f]{32}$/);
    const themed = first.posts.filter((post) => post.cmd === 'plugin:window|set_theme');
    assert.deepEqual(themed.map(({ doc, href }) => ({ doc, href })),
      [{ doc: first.id, href: `${HOSTED}/patched/route` }]);

    await page.goto(`${HOSTED}/next`);
    await page.evaluate(() => window.__FRAMEWORK_INTERNALS__.invoke('plugin:window|set_theme', { value: null }));
    const next = await page.evaluate(() => ({
      id: window.__FRAMEWORK_INTERNALS__.documentId, posts: window.__posts,
    }));
    assert.match(next.id, /^[0-9a-f]{32}$/);
    assert.notEqual(next.id, first.id);
    assert.deepEqual(next.posts.filter((post) => post.cmd === 'plugin:window|set_theme')
      .map(({ doc, href }) => ({ doc, href })), [{ doc: next.id, href: `${HOSTED}/next` }]);
  } finally {
    await context.close();
  }
});
