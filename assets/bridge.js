// The page side of the command bridge, run at document start in the top frame before any script
// of the page, so what it captures here is the engine's own: the handler's postMessage,
// JSON.stringify and Object's functions. The key never takes part in a call the page could hook:
// the message text is put together by string concatenation, and only the caller's own values go
// through JSON.stringify (an object holding the key would reach a page's Object.prototype.toJSON).
//
// Every message names the document that sent it. The script draws a random id for its document
// here, at document start, and puts it and the document's own address (read from its Location,
// whose properties no page can redefine) into each message. The native side asks the page for
// that id each time the web view commits a document, and lets a message speak for the window only
// when it carries the id of the document committed last: a page that still runs while the next
// one loads, or that was replaced, is refused whatever address the view shows by then.
// The backend fills in the @NAME@ markers with JSON texts before it injects the script.
(function () {
  'use strict';
  const keyJson = @KEY@;
  const handlers = window.webkit.messageHandlers;
  const channel = window.opener !== null ? handlers[@POPUP_HANDLER@] : handlers[@HANDLER@];
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const reject = Promise.reject.bind(Promise);
  const place = window.location;

  const digits = '0123456789abcdef';
  const drawn = crypto.getRandomValues(new Uint8Array(16));
  let documentId = '';
  for (let i = 0; i < drawn.length; i++) documentId += digits[drawn[i] >> 4] + digits[drawn[i] & 15];
  const documentJson = '"' + documentId + '"';

  function invoke(command, args) {
    if (typeof command !== 'string') return reject(new TypeError('the command must be a string'));
    let body;
    try {
      body = '{"key":' + keyJson + ',"doc":' + documentJson + ',"href":' + stringify(place.href) +
        ',"cmd":' + stringify(command) + ',"args":' +
        (args === undefined ? '{}' : stringify(args)) + '}';
    } catch (error) {
      return reject(error);
    }
    return post(body);
  }

  Object.defineProperty(window, @GLOBAL@, {
    value: Object.freeze({ invoke, ipcOrigin: @IPC_ORIGIN@, documentId }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  const dragAttribute = @DRAG_ATTRIBUTE@;
  const interactive = 'a[href], area[href], button, input, select, textarea, label, summary, ' +
    'option, iframe, [contenteditable]:not([contenteditable="false"]), [tabindex]:not([tabindex="-1"]), ' +
    '[role="button"], [role="link"], [role="checkbox"], [role="radio"], [role="switch"], ' +
    '[role="slider"], [role="textbox"], [role="tab"], [role="menuitem"], [role="option"]';

  function dragRegion(target) {
    if (!(target instanceof Element)) return null;
    for (let element = target; element !== null; element = element.parentElement) {
      if (!element.hasAttribute(dragAttribute)) continue;
      if (element === target) return element;
      if (element.getAttribute(dragAttribute) !== 'deep') return null;
      for (let inner = target; inner !== element; inner = inner.parentElement) {
        if (inner.matches(interactive)) return null;
      }
      return element;
    }
    return null;
  }

  function send(command) {
    invoke(command).catch(() => {});
  }

  // The move starts on the first motion with the button held, not on the press: a window move
  // takes the pointer away from the page, and a double click would never arrive.
  let armed = false;
  document.addEventListener('mousedown', (event) => {
    armed = event.button === 0 && event.detail <= 1 && dragRegion(event.target) !== null;
  });
  document.addEventListener('mousemove', (event) => {
    if (!armed) return;
    armed = false;
    if ((event.buttons & 1) !== 0) send('plugin:window|start_dragging');
  });
  document.addEventListener('mouseup', () => {
    armed = false;
  });
  document.addEventListener('dblclick', (event) => {
    if (event.button === 0 && dragRegion(event.target) !== null) {
      send('plugin:window|internal_toggle_maximize');
    }
  });
})();
