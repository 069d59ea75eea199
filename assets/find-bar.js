(function installFindBar() {
  'use strict';

  // The bar lives in a closed shadow tree: the page's styles do not reach into it and the page's
  // scripts cannot find its parts. Its state stays in this closure.
  let host = null;
  let input = null;
  let status = null;
  let index = -1;
  let query = '';
  // The selected match as the text node and the offsets in it, kept so that hiding the bar can
  // leave it selected; null until the first match.
  let match = null;

  const SKIPPED = 'script, style, noscript, textarea, input';
  const STYLE = `
    :host { color-scheme: light dark; }
    :host([hidden]) { display: none !important; }
    form {
      display: flex; align-items: center; gap: 8px; padding: 10px;
      background: Canvas; color: CanvasText; border: 1px solid GrayText; border-radius: 8px;
      box-shadow: 0 3px 12px #0003; font: 13px system-ui;
    }
    input { width: 200px; padding: 5px; }
    button { padding: 4px 8px; cursor: pointer; }
  `;

  // The page's scripts run after this one and may replace any prototype method; one that the bar
  // called on its own parts would hand them the part, and so reach into the closed tree. The bar
  // therefore uses the engine's functions as they are now.
  const apply = Reflect.apply;
  const method = (proto, name) => proto[name];
  const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
  const setter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).set;
  const native = {
    createElement: method(Document.prototype, 'createElement'),
    setAttribute: method(Element.prototype, 'setAttribute'),
    attachShadow: method(Element.prototype, 'attachShadow'),
    appendChild: method(Node.prototype, 'appendChild'),
    addEventListener: method(EventTarget.prototype, 'addEventListener'),
    preventDefault: method(Event.prototype, 'preventDefault'),
    key: getter(KeyboardEvent.prototype, 'key'),
    focus: method(HTMLElement.prototype, 'focus'),
    select: method(HTMLInputElement.prototype, 'select'),
    setSelectionRange: method(HTMLInputElement.prototype, 'setSelectionRange'),
    value: getter(HTMLInputElement.prototype, 'value'),
    selectionStart: getter(HTMLInputElement.prototype, 'selectionStart'),
    setText: setter(Node.prototype, 'textContent'),
    replaceSync: typeof CSSStyleSheet === 'function' ? CSSStyleSheet.prototype.replaceSync : undefined,
    setSheets:
      'adoptedStyleSheets' in ShadowRoot.prototype
        ? setter(ShadowRoot.prototype, 'adoptedStyleSheets')
        : undefined,
  };
  const SheetType = typeof CSSStyleSheet === 'function' ? CSSStyleSheet : undefined;

  // How the match is shown while the field has the focus. Giving the focus back to the field
  // collapses the page's selection in the web view, so the selection cannot show the match
  // then. The match is marked with a custom highlight instead: the engine paints it with the
  // text itself, so it scrolls, clips and stacks under the page's own layers as the text does,
  // which a mark laid over the page from the bar's tree (above everything) could not. What the
  // page can see of it is a range over its own text in CSS.highlights and one style rule among
  // its document's adopted sheets; the bar and its parts stay in the closed tree. The rule goes
  // into an adopted sheet because a constructed sheet is not subject to the page's style-src
  // policy; a page that replaces its adopted sheets gets the rule back at the next mark. When
  // the bar hides, the match becomes the page's selection again and the highlight goes.
  const HIGHLIGHT = 'quelmor-find-match';
  const HIGHLIGHT_STYLE = `::highlight(${HIGHLIGHT}) { background-color: #ff9632; color: #000; }`;
  const HighlightType = typeof Highlight === 'function' ? Highlight : undefined;
  const registry = typeof CSS === 'object' && CSS !== null ? CSS.highlights : undefined;
  const sheets = Object.getOwnPropertyDescriptor(Document.prototype, 'adoptedStyleSheets');
  const highlights = {
    set: registry ? Object.getPrototypeOf(registry).set : undefined,
    delete: registry ? Object.getPrototypeOf(registry).delete : undefined,
    getSheets: sheets ? sheets.get : undefined,
    setSheets: sheets ? sheets.set : undefined,
  };
  const canMark =
    HighlightType !== undefined && registry !== undefined && SheetType !== undefined &&
    native.replaceSync !== undefined && highlights.getSheets !== undefined;
  let highlightSheet = null;

  function element(tag, attributes, text) {
    const made = apply(native.createElement, document, [tag]);
    for (const name of Object.keys(attributes)) {
      apply(native.setAttribute, made, [name, attributes[name]]);
    }
    if (text !== undefined) apply(native.setText, made, [text]);
    return made;
  }

  const append = (parent, child) => apply(native.appendChild, parent, [child]);
  const on = (target, type, handler) => apply(native.addEventListener, target, [type, handler]);
  const setText = (node, text) => apply(native.setText, node, [text]);

  // A constructed style sheet is not subject to the page's style-src policy, which may forbid
  // style elements; engines without one get the element.
  function addStyle(root) {
    if (SheetType !== undefined && native.replaceSync && native.setSheets) {
      const sheet = new SheetType();
      apply(native.replaceSync, sheet, [STYLE]);
      apply(native.setSheets, root, [[sheet]]);
    } else {
      append(root, element('style', {}, STYLE));
    }
  }

  function build() {
    host = apply(native.createElement, document, ['div']);
    host.style.cssText = 'position: fixed; top: 12px; right: 16px; z-index: 2147483647;';
    const root = apply(native.attachShadow, host, [{ mode: 'closed' }]);
    addStyle(root);
    const form = element('form', { role: 'search' });
    input = element('input', { type: 'text', 'aria-label': 'Find in page', placeholder: 'Find in page' });
    status = element('span', { 'aria-live': 'polite' });
    const previous = element('button', { type: 'button', 'aria-label': 'Previous match' }, '↑');
    const next = element('button', { type: 'submit', 'aria-label': 'Next match' }, '↓');
    const close = element('button', { type: 'button', 'aria-label': 'Close find' }, '×');
    append(form, input);
    append(form, status);
    append(form, previous);
    append(form, next);
    append(form, close);
    append(root, form);

    on(form, 'submit', (event) => {
      apply(native.preventDefault, event, []);
      search(false);
    });
    on(previous, 'click', () => search(true));
    on(close, 'click', hide);
    on(input, 'input', () => search(false));
    on(input, 'keydown', (event) => {
      if (apply(native.key, event, []) === 'Escape') hide();
    });
    append(document.body || document.documentElement, host);
  }

  // A new range over the match, or null when its text has left the page.
  function matchRange() {
    if (match === null || !match.node.isConnected) return null;
    const range = document.createRange();
    range.setStart(match.node, Math.min(match.start, match.node.length));
    range.setEnd(match.node, Math.min(match.end, match.node.length));
    return range;
  }

  function mark(range) {
    if (!canMark || range === null) return;
    if (highlightSheet === null) {
      highlightSheet = new SheetType();
      apply(native.replaceSync, highlightSheet, [HIGHLIGHT_STYLE]);
    }
    const adopted = apply(highlights.getSheets, document, []);
    let present = false;
    const next = [];
    for (let i = 0; i < adopted.length; i += 1) {
      next[i] = adopted[i];
      if (adopted[i] === highlightSheet) present = true;
    }
    if (!present) {
      next[next.length] = highlightSheet;
      apply(highlights.setSheets, document, [next]);
    }
    apply(highlights.set, registry, [HIGHLIGHT, new HighlightType(range)]);
  }

  function unmark() {
    if (canMark) apply(highlights.delete, registry, [HIGHLIGHT]);
  }

  function select(range) {
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  function hide() {
    host.hidden = true;
    unmark();
    // The field's focus took the selection away from the match; hidden, the bar gives it back.
    const range = matchRange();
    if (range !== null) select(range);
  }

  function open() {
    if (host === null) build();
    host.hidden = false;
    apply(native.focus, input, []);
    apply(native.select, input, []);
    // The selection that hiding left on the match does not outlast the field's focus (typing
    // collapses it); the mark shows the match meanwhile.
    mark(matchRange());
  }

  // Every occurrence of `value` in the laid-out text of the body, in document order; hits in one
  // text node do not overlap. Shadow trees and frames are not walked.
  function collect(value) {
    const matches = [];
    if (!document.body) return matches;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (parent === null || parent.closest(SKIPPED) !== null) continue;
      if (parent.getClientRects().length === 0) continue;
      const text = node.data.toLocaleLowerCase();
      for (let at = text.indexOf(value); at !== -1; at = text.indexOf(value, at + value.length)) {
        matches.push({ node, offset: at });
      }
    }
    return matches;
  }

  function search(backward) {
    const caret = apply(native.selectionStart, input, []);
    const value = apply(native.value, input, []).toLocaleLowerCase();
    if (value === '') {
      setText(status, '');
      return;
    }
    if (value !== query) {
      index = -1;
      query = value;
    }
    const matches = collect(value);
    if (matches.length === 0) {
      setText(status, 'No matches');
      return;
    }
    // Backward with nothing selected yet starts from the end, as forward starts from the front.
    const from = index < 0 && backward ? 0 : index;
    index = (from + (backward ? -1 : 1) + matches.length) % matches.length;
    const { node, offset } = matches[index];
    // Lower-casing can lengthen a text; the range (made by matchRange) stays inside its node.
    match = { node, start: offset, end: offset + value.length };
    select(matchRange());
    node.parentElement.scrollIntoView({ block: 'center' });
    setText(status, `${index + 1} of ${matches.length}`);
    // Selecting page text takes the focus from the field; give it back so typing goes on there.
    apply(native.focus, input, [{ preventScroll: true }]);
    apply(native.setSelectionRange, input, [caret, caret]);
    mark(matchRange());
  }

  Object.defineProperty(window, '__quelmorFind', {
    value: Object.freeze({ open }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
