// The find bar in chromium, attached as the shell attaches it. Two test hooks, installed before
// the page scripts, observe what the page cannot: the bar's closed shadow root (the bar takes
// attachShadow as it is at document start, which is this hook) and every range the bar selects
// (the web view hands the focus back to the field afterwards, which collapses the selection).

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { close, launch, openPage } from './page_scripts.mjs';

before(launch);
after(close);

function hooks() {
  const attach = Element.prototype.attachShadow;
  Element.prototype.attachShadow = function (init) {
    const root = attach.call(this, init);
    if (init && init.mode === 'closed') window.__barRoot = root;
    return root;
  };
  window.__selected = [];
  const addRange = Selection.prototype.addRange;
  Selection.prototype.addRange = function (range) {
    const parent = range.startContainer.parentElement;
    window.__selected.push(`${parent && parent.id}:${range.startOffset}:${range.toString()}`);
    return addRange.call(this, range);
  };
}

async function openBar(body, options = {}) {
  const opened = await openPage('/', {
    pages: { '/': `<!doctype html><title>page</title><body>${body}</body>` },
    before: hooks,
    ...options,
  });
  await opened.page.evaluate(() => window.__quelmorFind.open());
  const { page } = opened;
  const bar = {
    ...opened,
    status: () => page.evaluate(() => window.__barRoot.querySelector('span').textContent),
    // The last range the bar selected, as "<id of its element>:<offset>:<text>".
    selected: () => page.evaluate(() => window.__selected.at(-1) ?? null),
    selections: () => page.evaluate(() => window.__selected.length),
    click: (label) =>
      page.evaluate((l) => window.__barRoot.querySelector(`[aria-label="${l}"]`).click(), label),
    field: () =>
      page.evaluate(() => {
        const input = window.__barRoot.querySelector('input');
        return { value: input.value, start: input.selectionStart, end: input.selectionEnd, focused: window.__barRoot.activeElement === input };
      }),
    hidden: () => page.evaluate(() => document.body.lastElementChild.hidden),
  };
  return bar;
}

test('the bar: a closed tree at the end of the body, its markup, labels and place', async () => {
  const { page, context } = await openBar('<p>text</p>');
  const look = await page.evaluate(() => {
    const host = document.body.lastElementChild;
    const root = window.__barRoot;
    const form = root.querySelector('form');
    const parts = [...form.children].map((e) => [
      e.tagName, e.getAttribute('type'), e.getAttribute('aria-label'), e.getAttribute('placeholder'),
      e.getAttribute('aria-live'), e.textContent,
    ]);
    const style = getComputedStyle(host);
    return {
      tag: host.tagName,
      shadowRoot: host.shadowRoot,
      mode: root.mode,
      role: form.getAttribute('role'),
      parts,
      place: [style.position, style.top, style.right, style.zIndex],
      focused: root.activeElement === root.querySelector('input'),
      reachable: document.querySelectorAll('input, form').length,
    };
  });
  assert.deepEqual(look, {
    tag: 'DIV',
    shadowRoot: null,
    mode: 'closed',
    role: 'search',
    parts: [
      ['INPUT', 'text', 'Find in page', 'Find in page', null, ''],
      ['SPAN', null, null, null, 'polite', ''],
      ['BUTTON', 'button', 'Previous match', null, null, '↑'],
      ['BUTTON', 'submit', 'Next match', null, null, '↓'],
      ['BUTTON', 'button', 'Close find', null, null, '×'],
    ],
    place: ['fixed', '12px', '16px', '2147483647'],
    focused: true,
    reachable: 0,
  });
  await context.close();
});

test('one letter four times: 1 of 4, on and around forward, and back around with ↑', async () => {
  const bar = await openBar('<p id="one">Aa</p><p id="two">xa<b id="three">A</b></p>');
  await bar.page.keyboard.type('a');
  assert.equal(await bar.status(), '1 of 4');
  assert.equal(await bar.selected(), 'one:0:A');
  const steps = [];
  for (const step of ['Enter', 'Next match', 'Enter', 'Enter', 'Previous match', 'Previous match']) {
    if (step === 'Enter') await bar.page.keyboard.press('Enter');
    else await bar.click(step);
    steps.push([await bar.status(), await bar.selected()]);
  }
  assert.deepEqual(steps, [
    ['2 of 4', 'one:1:a'],
    ['3 of 4', 'two:1:a'],
    ['4 of 4', 'three:0:A'],
    ['1 of 4', 'one:0:A'],
    ['4 of 4', 'three:0:A'],
    ['3 of 4', 'two:1:a'],
  ]);
  // The focus is back in the field, with the caret where typing left it.
  assert.deepEqual(await bar.field(), { value: 'a', start: 1, end: 1, focused: true });
  await bar.context.close();
});

test('a changed query restarts, a case-only change steps on, and clearing keeps the last match', async () => {
  const bar = await openBar('<p id="p">ab ab AB a</p>');
  await bar.page.keyboard.type('a');
  await bar.page.keyboard.press('Enter');
  assert.deepEqual([await bar.status(), await bar.selected()], ['2 of 4', 'p:3:a']);
  await bar.page.keyboard.type('b');
  assert.deepEqual([await bar.status(), await bar.selected()], ['1 of 3', 'p:0:ab']);
  await bar.page.keyboard.press('Enter');
  assert.deepEqual([await bar.status(), await bar.selected()], ['2 of 3', 'p:3:ab']);
  // Typed over the "b", "aB" is the query "ab" again: the next match, not the first.
  await bar.page.keyboard.press('Shift+ArrowLeft');
  await bar.page.keyboard.type('B');
  assert.deepEqual([await bar.status(), await bar.selected()], ['3 of 3', 'p:6:AB']);
  await bar.page.keyboard.press('Backspace');
  assert.deepEqual([await bar.status(), await bar.selected()], ['1 of 4', 'p:0:a']);

  const before = await bar.selections();
  await bar.page.keyboard.press('Backspace');
  assert.equal(await bar.status(), '');
  assert.equal(await bar.selections(), before);
  // Nothing to find is said as such, and the selection stays.
  await bar.page.keyboard.type('zz');
  assert.equal(await bar.status(), 'No matches');
  assert.equal(await bar.selections(), before);
  await bar.context.close();
});

test('what is matched: whole text nodes, laid out, outside fields, scripts and shadow trees', async () => {
  const bar = await openBar(`
    <p id="run">aaaa</p>
    <p>fo<b>o</b>q</p>
    <p style="display:none">qq fooq</p>
    <p id="hidden" style="visibility:hidden">fooq</p>
    <p id="clear" style="color:transparent">fooq</p>
    <p id="far" style="position:absolute;top:5000px">fooq</p>
    <div style="overflow:hidden;height:0"><p id="clipped">fooq</p></div>
    <textarea>fooq</textarea><input value="fooq">
    <noscript>fooq</noscript><style>/* fooq */</style><script>/* fooq */</script>
    <div id="shadow"></div>
    <iframe srcdoc="<p>fooq</p>"></iframe>
    <script>document.getElementById('shadow').attachShadow({ mode: 'open' }).innerHTML = '<p>fooq</p>';</script>
  `);
  await bar.page.keyboard.type('aa');
  assert.equal(await bar.status(), '1 of 2');
  await bar.page.keyboard.press('Enter');
  assert.equal(await bar.selected(), 'run:2:aa');
  await bar.page.keyboard.press('Control+A');
  await bar.page.keyboard.type('fooq');
  // Not split text, not display:none; but hidden, transparent, far away and clipped text counts.
  assert.equal(await bar.status(), '1 of 4');
  const found = [];
  for (let i = 0; i < 4; i += 1) {
    found.push((await bar.selected()).split(':')[0]);
    await bar.page.keyboard.press('Enter');
  }
  assert.deepEqual(found, ['hidden', 'clear', 'far', 'clipped']);
  await bar.context.close();
});

test('the count follows content that changes between steps', async () => {
  const bar = await openBar('<p id="a">x</p><p id="b">x</p><p id="c">x</p><p id="d">x</p>');
  await bar.page.keyboard.type('x');
  await bar.page.keyboard.press('Enter');
  assert.equal(await bar.status(), '2 of 4');
  await bar.page.evaluate(() => {
    document.getElementById('a').remove();
    document.getElementById('b').remove();
  });
  await bar.page.keyboard.press('Enter');
  // The remembered index 1 steps on in the new list of two: to the first.
  assert.deepEqual([await bar.status(), await bar.selected()], ['1 of 2', 'c:0:x']);
  await bar.page.evaluate(() => document.body.insertAdjacentHTML('afterbegin', '<p id="e">x</p>'));
  await bar.page.keyboard.press('Enter');
  assert.deepEqual([await bar.status(), await bar.selected()], ['2 of 3', 'c:0:x']);
  await bar.context.close();

  // A query that found nothing, then content that has it: ↑ goes to the last match, as ↓ goes to
  // the first.
  const empty = await openBar('<p id="a">a</p>');
  await empty.page.keyboard.type('y');
  assert.equal(await empty.status(), 'No matches');
  await empty.page.evaluate(() => {
    for (const id of ['y1', 'y2', 'y3']) document.body.insertAdjacentHTML('beforeend', `<p id="${id}">y</p>`);
  });
  await empty.click('Previous match');
  assert.deepEqual([await empty.status(), await empty.selected()], ['3 of 3', 'y3:0:y']);
  await empty.context.close();
});

test('Escape and × hide the bar and open() brings it back; Enter never submits the page', async () => {
  const bar = await openBar(`
    <form id="page-form" action="/submitted"><input name="q"></form><p>needle</p>
    <script>
      window.__submits = 0;
      document.addEventListener('submit', () => { window.__submits += 1; }, true);
    </script>`);
  const url = bar.page.url();
  await bar.page.keyboard.type('needle');
  await bar.page.keyboard.press('Enter');
  await bar.page.keyboard.press('Enter');
  assert.equal(await bar.status(), '1 of 1');
  await bar.page.keyboard.press('ArrowUp');
  assert.equal(await bar.status(), '1 of 1');
  await bar.page.keyboard.press('Escape');
  assert.equal(await bar.hidden(), true);
  await bar.page.evaluate(() => window.__quelmorFind.open());
  assert.equal(await bar.hidden(), false);
  // Reopened, the field's text is selected, so typing replaces it.
  assert.deepEqual(await bar.field(), { value: 'needle', start: 0, end: 6, focused: true });
  assert.equal(await bar.status(), '1 of 1');
  await bar.click('Close find');
  assert.equal(await bar.hidden(), true);
  assert.equal(await bar.page.evaluate(() => window.__submits), 0);
  assert.equal(bar.page.url(), url);
  await bar.context.close();
});

test('the match is marked while the field has the focus, and selected once the bar hides', async () => {
  const bar = await openBar('<p id="p">one two one</p><p id="q">one</p>');
  const { page } = bar;
  // The mark as the page could see it: the ranges of the bar's highlight, and whether the rule
  // that paints it is among the document's sheets.
  const mark = () =>
    page.evaluate(() => {
      const highlight = CSS.highlights.get('quelmor-find-match');
      const painted = [...document.adoptedStyleSheets].some((sheet) =>
        [...sheet.cssRules].some((rule) => rule.cssText.startsWith('::highlight(quelmor-find-match)')));
      return {
        ranges: highlight
          ? [...highlight].map((r) => `${r.startContainer.parentElement.id}:${r.startOffset}:${r}`)
          : [],
        painted,
      };
    });
  const selection = () =>
    page.evaluate(() => {
      const s = getSelection();
      return s.rangeCount ? `${s.anchorNode.parentElement?.id}:${s.anchorOffset}:${s}` : null;
    });

  await page.keyboard.type('one');
  assert.deepEqual(await mark(), { ranges: ['p:0:one'], painted: true });
  await page.keyboard.press('Enter');
  assert.deepEqual(await mark(), { ranges: ['p:8:one'], painted: true });
  // Clearing the field and a query without matches leave the mark where the selection stays.
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('zz');
  assert.equal(await bar.status(), 'No matches');
  assert.deepEqual((await mark()).ranges, ['p:8:one']);

  await page.keyboard.press('Escape');
  assert.equal(await bar.hidden(), true);
  assert.deepEqual((await mark()).ranges, []);
  assert.equal(await selection(), 'p:8:one');

  // Reopened, the field takes the focus again and the mark comes back on the selected match.
  await page.evaluate(() => window.__quelmorFind.open());
  assert.deepEqual((await mark()).ranges, ['p:8:one']);
  assert.equal((await bar.field()).focused, true);

  // A page that replaces its adopted sheets keeps its own and gets the rule back at the next mark.
  await page.evaluate(() => {
    const own = new CSSStyleSheet();
    own.replaceSync('p { color: rgb(1, 2, 3); }');
    document.adoptedStyleSheets = [own];
  });
  await page.keyboard.press('Control+A');
  await page.keyboard.type('one');
  assert.deepEqual(await mark(), { ranges: ['p:0:one'], painted: true });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('q')).color), 'rgb(1, 2, 3)');

  await bar.context.close();
});

test("the page's own scripts cannot reach into the bar", async () => {
  // The page replaces the functions the bar would call on its parts before the bar is built.
  const page = `<p>secret text</p><script>
    window.__reached = [];
    const note = (what) => function (...args) { window.__reached.push(what + ' ' + this.tagName); };
    for (const [proto, name] of [[Element.prototype, 'attachShadow'], [Node.prototype, 'appendChild'],
        [EventTarget.prototype, 'addEventListener'], [HTMLElement.prototype, 'focus'],
        [HTMLInputElement.prototype, 'select'], [HTMLInputElement.prototype, 'setSelectionRange'],
        [Element.prototype, 'setAttribute'], [Event.prototype, 'preventDefault']]) {
      const original = proto[name];
      proto[name] = function (...args) { note(name).apply(this, args); return original.apply(this, args); };
    }
    const text = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
    Object.defineProperty(Node.prototype, 'textContent', { get: text.get,
      set(value) { window.__reached.push('textContent ' + this.tagName); text.set.call(this, value); } });
    const value = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
    Object.defineProperty(HTMLInputElement.prototype, 'value', { set: value.set,
      get() { window.__reached.push('value ' + this.tagName); return value.get.call(this); } });
    Document.prototype.createElement = function () { throw new Error('page createElement'); };
    window.__quelmorFind = null;
  </script>`;
  const bar = await openBar(page);
  await bar.page.keyboard.type('secret');
  await bar.page.keyboard.press('Enter');
  assert.equal(await bar.status(), '1 of 1');
  assert.deepEqual(await bar.page.evaluate(() => window.__reached), []);
  assert.equal(await bar.page.evaluate(() => typeof window.__quelmorFind.open), 'function');
  await bar.context.close();
});

test('light and dark follow the system colours', async () => {
  const colours = [];
  for (const colorScheme of ['light', 'dark']) {
    const bar = await openBar('<p>x</p>', { colorScheme });
    colours.push(
      await bar.page.evaluate(() => {
        const style = getComputedStyle(window.__barRoot.querySelector('form'));
        return [style.backgroundColor, style.color, style.borderTopColor, style.borderRadius];
      }),
    );
    await bar.context.close();
  }
  const [light, dark] = colours;
  assert.equal(light[3], '8px');
  assert.notEqual(light[0], dark[0]);
  assert.notEqual(light[1], dark[1]);
  assert.equal(light[0], 'rgb(255, 255, 255)');
});
