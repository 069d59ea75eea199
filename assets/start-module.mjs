// The start page's logic: probe the hosted origin, move on to the target once it answers, and
// explain and retry while it does not. It reaches the network, the location, the document and the
// clock only through the options it is given, so it runs the same under test.

export const RETRY_DELAYS_MS = Object.freeze([2000, 4000, 8000, 15000, 30000]);
export const NAVIGATION_TIMEOUT_MS = 20000;
const PROBE_TIMEOUT_MS = 8000;

// The target to open: the requested URL when it lies on the hosted origin, else the hosted URL.
export function resolveTarget(home, requested) {
  const homeUrl = new URL(home);
  if (requested != null) {
    try {
      const requestedUrl = new URL(requested);
      if (requestedUrl.origin === homeUrl.origin) return requestedUrl.href;
    } catch {
      // Not a URL: fall back to the hosted URL.
    }
  }
  return homeUrl.href;
}

// Whether the target's origin answers at all. Any response counts, an error status or an opaque
// one included: the hosted product then explains its own state.
export async function probeHostedProduct(target, fetchFn = globalThis.fetch, timeoutMs = PROBE_TIMEOUT_MS) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    await fetchFn(new URL('/', target).href, {
      method: 'HEAD',
      mode: 'no-cors',
      cache: 'no-store',
      signal: controller.signal,
    });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

export function createStartPage({ target, probe, navigate, stop, render, setTimer, clearTimer }) {
  let failures = 0;
  let timer = null;
  let checking = false;
  let navigating = false;

  // While a navigation is pending the engine holds this document: it draws none of its changes and
  // fails its requests at once, until the navigation ends. Stopping it makes the page live again.
  const stopNavigation = () => {
    if (navigating) {
      navigating = false;
      stop();
    }
  };

  const cancelTimer = () => {
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
  };

  const wait = (callback, delay) => {
    cancelTimer();
    timer = setTimer(callback, delay);
  };

  const unreachable = () => {
    render('offline');
    const delay = RETRY_DELAYS_MS[Math.min(failures, RETRY_DELAYS_MS.length - 1)];
    failures += 1;
    wait(connect, delay);
  };

  const navigationFailed = () => {
    stopNavigation();
    unreachable();
  };

  async function connect() {
    if (checking) return;
    checking = true;
    cancelTimer();
    stopNavigation();
    render(failures === 0 ? 'loading' : 'checking');
    let answered;
    try {
      answered = await probe(target);
    } catch {
      answered = false;
    }
    checking = false;
    if (!answered) {
      unreachable();
      return;
    }
    render('loading');
    navigating = true;
    navigate(target);
    // When the target replaces this page the timer dies with the document; when this page is still
    // here, the navigation failed after the check or is still held by the server.
    wait(navigationFailed, NAVIGATION_TIMEOUT_MS);
  }

  return { connect, retryNow: connect };
}
