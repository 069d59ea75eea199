function installMacosChrome({ origins, controlsWidth, controlsHeight }) {
  // No 'use strict' directive: a function with a destructured parameter cannot carry one.

  // Only the top frame of the shell's own pages: the hosted origin and the start page. A custom
  // scheme's URL has no serialisable origin, so the page's protocol and host are compared.
  if (window.self !== window.top) return;
  if (!Array.isArray(origins) || !origins.includes(location.protocol + '//' + location.host)) {
    return;
  }

  const HEADERS =
    '.workspace-space-header, .slotview-header, .subpanel-dock__tabs-bar, ' +
    '.workspace-space-page > header, .chrome-bar, .workspace-space-rail';
  const OPT_IN = '[data-macos-window-controls]';
  const EXCLUDED = '[data-app-region="no-drag"], .sidebar-preview-flyout';
  const OWN_MARK = 'data-quelmor-macos-drag';
  // The framework's drag-region attribute: its document-level handler moves the window for a
  // press in such an element and zooms it on a double click.
  const DRAG_ATTRIBUTE = 'data-drag-region';
  const PROBE_BACKGROUND = 'var(--surface-sidebar, var(--startup-bg, #fafafa))';
  const STARTUP_SURFACE = 'application-startup';
  const COLOR_TRIGGERS = [
    'style',
    'class',
    'data-theme',
    'data-theme-source',
    'data-theme-revision',
    'data-app-startup',
    'data-app-styles',
  ];

  const bridge = window.__FRAMEWORK_INTERNALS__;
  const invoke = bridge && typeof bridge.invoke === 'function' ? bridge.invoke : null;
  const freeze = Object.freeze;

  let fullscreen = false;
  let snapshot = null;
  let dragRegion = null;
  let scheduled = false;
  let syncing = false;
  let appliedColor = null;
  let probe = null;
  let context = null;

  // A window command as a promise, also when the bridge is missing or throws.
  function command(name, args) {
    return new Promise((resolve) => {
      if (invoke === null) throw new Error('the command bridge is unavailable');
      resolve(invoke(name, args));
    });
  }

  // The page zoom that the View menu sets: the leading number of the root's inline zoom; none,
  // an unreadable one or 0 is 1.
  function pageZoom() {
    const root = document.documentElement;
    if (!root || !root.style) return 1;
    const zoom = parseFloat(root.style.zoom);
    return Number.isFinite(zoom) && zoom !== 0 ? zoom : 1;
  }

  // The room for the window buttons stays the same on screen whatever the page zoom.
  function publish() {
    const zoom = pageZoom();
    const width = fullscreen ? 0 : controlsWidth / zoom;
    const height = fullscreen ? 0 : controlsHeight / zoom;
    if (snapshot && snapshot.controls.width === width && snapshot.controls.height === height) {
      return;
    }
    snapshot = freeze({
      platform: 'macos',
      titlebar: 'overlay',
      fullscreen,
      controls: freeze({ width, height }),
    });
    window.dispatchEvent(new Event('quelmor:desktop-chrome-changed'));
  }

  function clearDragRegion() {
    if (dragRegion) {
      dragRegion.removeAttribute(DRAG_ATTRIBUTE);
      dragRegion.removeAttribute(OWN_MARK);
    }
    dragRegion = null;
  }

  // Marks the pressed header as a drag area just before the framework's own handler sees the
  // press. Only headers in the top row (and the full-height rail) inside an area the page opted
  // in count; a header the page marked itself is left alone.
  function markDragRegion(event) {
    clearDragRegion();
    if (fullscreen || event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element)) return;
    if (target.closest(OPT_IN) === null) return;
    if (target.closest(EXCLUDED) !== null) return;
    const header = target.closest(HEADERS);
    if (header === null || header.hasAttribute(DRAG_ATTRIBUTE)) return;
    if (Math.abs(header.getBoundingClientRect().top) > 1) return;
    header.setAttribute(DRAG_ATTRIBUTE, 'deep');
    header.setAttribute(OWN_MARK, '');
    dragRegion = header;
  }

  function observeZoom() {
    const root = document.documentElement;
    const style = document.createElement('style');
    style.textContent = `[${OWN_MARK}] { -webkit-user-select: none; user-select: none; }`;
    root.appendChild(style);
    new MutationObserver(() => publish()).observe(root, {
      attributes: true,
      attributeFilter: ['style'],
    });
    publish();
  }

  // At most one colour sync per animation frame, however many triggers arrive.
  function schedule() {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(syncFrameColor);
  }

  function surfaceColor() {
    // During start-up and reloads the loading surface is what is on screen, whatever theme the
    // page has set already.
    const startup = document.getElementById(STARTUP_SURFACE);
    if (startup) {
      const style = getComputedStyle(startup);
      if (style.display !== 'none') return style.backgroundColor;
    }
    return getComputedStyle(probe).backgroundColor;
  }

  // A theme resolved from the system is never forced on the window: that would also pin the web
  // view's colour-scheme preference and stop later system changes.
  function chosenTheme() {
    const root = document.documentElement;
    const revision = root.getAttribute('data-theme-revision');
    const theme = root.getAttribute('data-theme');
    if (!revision || root.getAttribute('data-theme-source') === 'system') return null;
    return theme === 'light' || theme === 'dark' ? theme : null;
  }

  function syncFrameColor() {
    scheduled = false;
    if (syncing || !context) return;
    // The canvas resolves every colour syntax CSS has (colour mixes and other spaces included) to
    // the four channels the window takes.
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = surfaceColor();
    context.fillRect(0, 0, 1, 1);
    const [red, green, blue, alpha] = context.getImageData(0, 0, 1, 1).data;
    const color = [red, green, blue, alpha];
    const theme = chosenTheme();
    const key = `${theme}:${color.join(',')}`;
    if (key === appliedColor) return;
    syncing = true;
    command('plugin:window|set_theme', { value: theme })
      .then(() => command('plugin:window|set_background_color', { value: color }))
      .then(
        () => {
          appliedColor = key;
          syncing = false;
          // The page may have changed while the commands were in flight.
          schedule();
        },
        (error) => {
          // The next trigger tries again: nothing was applied.
          console.error('window_frame_color_sync_failed', error);
          syncing = false;
        },
      );
  }

  function observeFrameColor() {
    const root = document.documentElement;
    probe = document.createElement('span');
    probe.hidden = true;
    probe.style.backgroundColor = PROBE_BACKGROUND;
    root.appendChild(probe);
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    context = canvas.getContext('2d', { willReadFrequently: true });
    new MutationObserver(() => schedule()).observe(root, {
      attributes: true,
      attributeFilter: COLOR_TRIGGERS,
      childList: true,
    });
    document.addEventListener('DOMContentLoaded', () => schedule(), { once: true });
    window.addEventListener('load', () => schedule(), { once: true });
    matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => schedule());
    schedule();
  }

  function observeDocument() {
    document.documentElement.dataset.quelmorDesktop = 'macos';
    observeZoom();
    observeFrameColor();
  }

  Object.defineProperty(window, '__QUELMOR_DESKTOP__', {
    get: () => snapshot,
    enumerable: false,
    configurable: false,
  });
  window.addEventListener('quelmor:native-fullscreen', (event) => {
    if (typeof event.detail !== 'boolean') return;
    fullscreen = event.detail;
    if (fullscreen) clearDragRegion();
    publish();
  });
  publish();
  document.addEventListener('mousedown', markDragRegion, true);

  // The root element may not exist yet; the rest is installed at its first insertion, before the
  // page's deferred scripts apply the initial theme or draw their loading surface.
  if (document.documentElement) {
    observeDocument();
  } else {
    const waiting = new MutationObserver(() => {
      if (!document.documentElement) return;
      waiting.disconnect();
      observeDocument();
    });
    waiting.observe(document, { childList: true });
  }
}
