(function installFindBar() {
  'use strict';

  // The bar lives in a closed shadow tree: the page's styles do not reach into it and the page's
  // scripts cannot find its parts. Its state stays in this closure.
  let host = null;
  let input = null;
  let status = null;
  let index = -1;
  let query = '';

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

  function hide() {
    host.hidden = true;
  }

  function open() {
    if (host === null) build();
    host.hidden = false;
    apply(native.focus, input, []);
    apply(native.select, input, []);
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
    // Lower-casing can lengthen a text; the range must stay inside its node.
    const range = document.createRange();
    range.setStart(node, Math.min(offset, node.length));
    range.setEnd(node, Math.min(offset + value.length, node.length));
    const selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    node.parentElement.scrollIntoView({ block: 'center' });
    setText(status, `${index + 1} of ${matches.length}`);
    // Selecting page text takes the focus from the field; give it back so typing goes on there.
    apply(native.focus, input, [{ preventScroll: true }]);
    apply(native.setSelectionRange, input, [caret, caret]);
  }

  Object.defineProperty(window, '__quelmorFind', {
    value: Object.freeze({ open }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
