function installDiagnostics(config) {
  'use strict';

  // Only the top frame of the shell's own pages is watched: the hosted origin and the start page.
  // A custom scheme's URL has no serialisable origin, so the page's protocol and host are compared.
  const origins = config && Array.isArray(config.origins) ? config.origins : [];
  if (window.self !== window.top) return;
  if (!origins.includes(location.protocol + '//' + location.host)) return;

  const bridge = window.__FRAMEWORK_INTERNALS__;
  const invoke = bridge && typeof bridge.invoke === 'function' ? bridge.invoke : null;
  if (!invoke) return;
  // The bridge is a script message and never a request, but a request to its pseudo-host is the
  // framework's own traffic, not the page's.
  let ipcHost = null;
  try {
    ipcHost = new URL(bridge.ipcOrigin).hostname;
  } catch {
    // No pseudo-host to leave out.
  }

  const stringify = JSON.stringify;
  const ownDescriptor = Object.getOwnPropertyDescriptor;
  const warn = console.warn.bind(console);
  const pageId = randomUuid();
  const navigationType = firstNavigationType();
  const SENSITIVE =
    /pass|secret|token|api[_-]?key|authorization|cookie|credential|private[_-]?key|^(?:body|content|prompt|messages)$/i;
  let inFlight = 0;
  let dropped = 0;
  let warned = false;
  let intervalStarted = Date.now();
  let sent = 0;

  function randomUuid() {
    if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
    // Outside a secure context there is no randomUUID; the same version-4 layout from random bytes.
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  }

  function firstNavigationType() {
    try {
      const entry = performance.getEntriesByType('navigation')[0];
      if (entry && typeof entry.type === 'string') return entry.type;
    } catch {
      // No navigation timing in this engine.
    }
    return 'unknown';
  }

  // The first 24 own enumerable keys, in the usual key order. A large array or typed array would
  // otherwise have all its index keys listed just to keep 24 of them. A typed array has no holes
  // and its indices come first, so they are its first keys. An array may have holes and keys
  // beyond its indices: for-in visits its own enumerable keys in the same order as Object.keys
  // (indices ascending, then the other keys as they were added), so the loop can stop at the 24th
  // without walking the rest; it also visits inherited enumerable keys, which are left out.
  const hasOwn = Object.prototype.hasOwnProperty;
  function firstKeys(value) {
    if (ArrayBuffer.isView(value) && !(value instanceof DataView) && value.length > 24) {
      return Array.from({ length: 24 }, (_, i) => String(i));
    }
    if (!Array.isArray(value)) return Object.keys(value).slice(0, 24);
    const keys = [];
    for (const key in value) {
      if (!hasOwn.call(value, key)) continue;
      keys.push(key);
      if (keys.length === 24) break;
    }
    return keys;
  }

  // A bounded copy of a value: strings cut, objects copied key by key without running a getter
  // or a conversion method of the page's objects. The copies have no prototype, so nothing of the
  // page takes part when they are turned into JSON.
  function normalize(value, budget, depth = 0, seen = new Set()) {
    if (budget.characters <= 0) return '[truncated]';
    if (budget.entries <= 0) return '[truncated]';
    budget.entries -= 1;
    if (typeof value === 'string') {
      const text = value.slice(0, Math.min(4096, budget.characters));
      budget.characters -= text.length;
      return text;
    }
    if (value === null || typeof value === 'boolean' || typeof value === 'number') return value;
    if (typeof value !== 'object') return String(value).slice(0, 256);
    if (seen.has(value)) return '[circular]';
    if (depth >= 3) return '[depth limit]';
    seen.add(value);
    if (value instanceof Error) {
      const copy = Object.create(null);
      copy.name = normalize(value.name, budget, 0, new Set());
      copy.message = normalize(value.message, budget, 0, new Set());
      copy.stack = normalize(value.stack, budget, 0, new Set());
      return copy;
    }
    const copy = Object.create(null);
    for (const key of firstKeys(value)) {
      if (budget.characters <= 0 || budget.entries <= 0) {
        copy.__truncated = true;
        break;
      }
      const cut = key.slice(0, 128);
      budget.characters -= cut.length;
      if (key.length > 128 || SENSITIVE.test(key)) {
        copy[cut] = '[redacted]';
        continue;
      }
      const descriptor = ownDescriptor(value, key);
      copy[cut] =
        descriptor && 'value' in descriptor
          ? normalize(descriptor.value, budget, depth + 1, seen)
          : '[accessor]';
    }
    return copy;
  }

  // A cut can split a surrogate pair, and a page can log a lone surrogate; the bridge's JSON
  // reader refuses such text, which would lose the whole report.
  function wellFormed(text) {
    if (typeof text.toWellFormed === 'function') return text.toWellFormed();
    return text.replace(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
  }

  function message(args) {
    try {
      const budget = { characters: 8192, entries: 64 };
      const parts = [];
      const count = Math.min(args.length, 12);
      for (let i = 0; i < count; i += 1) {
        const part = normalize(args[i], budget);
        parts.push(typeof part === 'string' ? part : stringify(part));
      }
      return wellFormed(parts.join(' ').slice(0, 8192));
    } catch {
      return '[unserializable diagnostic]';
    }
  }

  function unavailable() {
    if (warned) return;
    warned = true;
    try {
      warn('Quelmor local diagnostics are unavailable. Check ~/.quelmor/logs permissions.');
    } catch {
      // Nothing else to tell.
    }
  }

  function send(event, text, persisted = false) {
    inFlight += 1;
    sent += 1;
    const record = {
      event,
      message: text,
      pageId,
      navigationType,
      online: navigator.onLine,
      visibilityState: document.visibilityState,
      persisted,
    };
    let call;
    try {
      call = invoke('record_diagnostic', { record });
    } catch {
      inFlight -= 1;
      unavailable();
      return;
    }
    Promise.resolve(call).then(
      () => {
        inFlight -= 1;
      },
      () => {
        inFlight -= 1;
        unavailable();
      },
    );
  }

  // Fixed windows of one second, at most 60 calls each and 8 unanswered at a time; what does not
  // fit is counted, and the count goes out ahead of the next report that fits.
  function report(event, args, persisted = false) {
    const now = Date.now();
    if (now - intervalStarted >= 1000) {
      intervalStarted = now;
      sent = 0;
    }
    if (inFlight >= 8 || sent >= 60) {
      dropped += 1;
      return;
    }
    if (dropped !== 0 && inFlight < 7) {
      send('log_records_dropped', String(dropped));
      dropped = 0;
    }
    send(event, args === undefined ? '' : message(args), persisted === true);
  }

  function wrapConsole(name, event) {
    const original = console[name];
    console[name] = function (...args) {
      try {
        report(event, args);
      } catch {
        // Diagnostics never reach the page.
      }
      return Reflect.apply(original, this, args);
    };
  }

  // The origin and path of a request's URL, or null when it is not a web request of the page.
  function requestUrl(input) {
    const raw = typeof input === 'string' || input instanceof URL ? String(input) : input.url;
    const url = new URL(raw, document.URL);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
    if (url.hostname === ipcHost) return null;
    return url.origin + url.pathname;
  }

  wrapConsole('error', 'console_error');
  wrapConsole('warn', 'console_warn');
  if (typeof window.fetch === 'function') {
    const originalFetch = window.fetch;
    window.fetch = function fetch(...args) {
      const pending = Reflect.apply(originalFetch, this, args);
      return pending.then(
        (response) => {
          try {
            const url = requestUrl(args[0]);
            if (url !== null && response.status >= 400) report('http_failure', [response.status, url]);
          } catch {
            // The response is the page's either way.
          }
          return response;
        },
        (error) => {
          try {
            const aborted = error !== null && typeof error === 'object' && error.name === 'AbortError';
            const url = aborted ? null : requestUrl(args[0]);
            if (url !== null) report('network_failure', [url, error]);
          } catch {
            // The failure is the page's either way.
          }
          throw error;
        },
      );
    };
  }

  function listen(type, handle, capture = false) {
    window.addEventListener(
      type,
      (event) => {
        try {
          handle(event);
        } catch {
          // Diagnostics never reach the page.
        }
      },
      capture,
    );
  }

  listen(
    'error',
    (event) => {
      if (event.message || event.error) {
        const error = event.error;
        report('uncaught_error', [error !== undefined && error !== null ? error : event.message]);
        return;
      }
      const target = event.target;
      if (target && target.tagName) {
        report('resource_load_failed', [target.tagName, target.src || target.href || '']);
      }
    },
    true,
  );
  listen('unhandledrejection', (event) => report('unhandled_rejection', [event.reason]));
  listen('pagehide', (event) => report('page_hidden', undefined, event.persisted));
  listen('pageshow', (event) => report('page_shown', undefined, event.persisted));
  listen('online', () => report('network_online'));
  listen('offline', () => report('network_offline'));
  listen('visibilitychange', () => report('visibility_changed'));

  report('page_started');
}
