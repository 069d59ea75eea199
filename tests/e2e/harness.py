"""The end-to-end harness: runs a desktop program for real and watches it.

One Session is one run: a private X display (Xvfb) with openbox as window manager (maximise,
full screen and focus need one), a private session bus, a temporary HOME, a fake `xdg-open` first
on PATH that records the URLs it is asked to open, and loopback HTTP servers for the fixture
"hosted product". The program's JSON-lines log is read while it runs. Whatever the session
started, it stops again, also when the test fails; a failing test gets the log, the program's
standard error and the path of a screenshot printed.

    with Session([program, "--flag"], log="~/.quelmor/logs/quelmor-desktop.webkitgtk.log.jsonl") as s:
        s.wait_for_log_event("page_load_finished", {"window": "main"})
        s.send_keys("ctrl+n")
        s.screenshot("after-new-window")

Only the standard library and the Debian tools Xvfb, openbox, dbus-daemon, xdotool, xprop and
ImageMagick's import are used.
"""

import contextlib
import functools
import http.server
import io
import json
import os
import pathlib
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
SESSION_BUS_CONFIG = HERE.parent.parent / "scripts" / "session-bus.conf"
FIXTURE = HERE / "fixture"
SHELL_LOG = "~/.quelmor/logs/quelmor-desktop.webkitgtk.log.jsonl"
# Debian's own Python, which has PyGObject (python3-gi) for the helpers that speak GTK or AT-SPI.
SYSTEM_PYTHON = "/usr/bin/python3"

FAKE_XDG_OPEN = """#!/bin/sh
# Records what it was asked to open, and the environment it was given, instead of opening it;
# its start and its end go to a journal of launches too. While the hold file exists it does not
# finish (a launcher still busy); the status file, when there, says how it ends.
printf '%s\\n' "$1" >> "$E2E_OPENED_URLS"
printf 'start %s %s\\n' "$(date +%s.%N)" "$1" >> "$E2E_OPENED_URLS.launches"
env > "$E2E_OPENED_URLS.env"
while [ -e "$E2E_XDG_OPEN_HOLD" ]; do sleep 0.05; done
printf 'end %s %s\\n' "$(date +%s.%N)" "$1" >> "$E2E_OPENED_URLS.launches"
if [ -r "$E2E_XDG_OPEN_STATUS_FILE" ]; then exit "$(cat "$E2E_XDG_OPEN_STATUS_FILE")"; fi
exit "${E2E_XDG_OPEN_STATUS:-0}"
"""


class HarnessError(AssertionError):
    pass


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(0.02)


def nothing_happens_within(seconds, what, happened):
    """A deliberate quiet period: fails as soon as `happened()` is true within `seconds` s (it is
    asked to the end of the period and once more after it)."""
    deadline = time.monotonic() + seconds
    while True:
        if happened():
            raise HarnessError(f"{what} within the quiet period of {seconds} s")
        if time.monotonic() >= deadline:
            return
        time.sleep(0.05)


# GTK's default gtk-double-click-time (400 ms): presses further apart than this are single clicks.
DOUBLE_CLICK_TIME = 0.4


def wait_out_double_click():
    """Lets the double-click time pass, so the next press starts a new click count."""
    time.sleep(DOUBLE_CLICK_TIME + 0.2)


def is_dark(rgb):
    return max(rgb) < 0x60


def is_white(rgb):
    return min(rgb) >= 0xfa


def is_light(rgb):
    return min(rgb) >= 0xe0


def shows_text(box, least=150):
    """A condition on a Screen: dark text on a light ground fills the box (an unpainted window
    is black, and would count as all text)."""
    x, y, width, height = box
    return lambda screen: (screen.count(box, is_light) > width * height // 2
                           and screen.count(box, is_dark) > least)


class Screen:
    """The pixels of a screenshot: `pixel(x, y)` as (r, g, b), `count(box, which)` of a box
    (x, y, width, height) clipped to the screen."""

    def __init__(self, path):
        data = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"],
                              capture_output=True, check=True).stdout
        magic, width, height, _, pixels = data.split(maxsplit=4)
        if magic != b"P6":
            raise HarnessError(f"{path} is not an RGB image")
        self.path = path
        self.width, self.height, self.pixels = int(width), int(height), pixels

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def count(self, box, which):
        x, y, width, height = box
        found = 0
        for row in range(max(y, 0), min(y + height, self.height)):
            start = 3 * (row * self.width)
            line = self.pixels[start:start + 3 * self.width]
            for column in range(max(x, 0), min(x + width, self.width)):
                found += bool(which(tuple(line[3 * column:3 * column + 3])))
        return found


def _read_line(fd, program, what, timeout=10):
    """The first line a starting program writes to `fd` (then closed), without its newline."""
    line = b""
    deadline = time.monotonic() + timeout
    try:
        while not line.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
                raise HarnessError(f"{program} did not report {what}")
            chunk = os.read(fd, 256)
            if not chunk:
                raise HarnessError(f"{program} ended before reporting {what}")
            line += chunk
    finally:
        os.close(fd)
    return line.decode().strip()


class FixtureServer:
    """A loopback HTTP server for one folder of the fixture. In .html files, every {{NAME}} is
    replaced by values[NAME], so pages can name the other servers' origins. The JSON bodies pages
    POST to /report are kept, in order, in `reports`; `arrivals` holds when each one arrived, on
    time.monotonic(). Every HEAD and GET request is kept as (method, path, time.monotonic()) in
    `requests`. With `reset_gets`, HEAD requests are answered but the connection of every GET is
    reset, as a server that fails after a probe reached it does. With `tls` (an ssl.SSLContext
    for a server) it speaks HTTPS."""

    def __init__(self, folder, values, port=0, reset_gets=False, tls=None):
        folder = pathlib.Path(folder)
        server_values = values
        reports = self.reports = []
        arrivals = self.arrivals = []
        requests = self.requests = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(folder), **kwargs)

            def log_message(self, *args):
                pass

            def setup(self):
                if hasattr(self.request, "do_handshake"):
                    self.request.do_handshake()
                super().setup()

            def do_HEAD(self):
                requests.append(("HEAD", self.path, time.monotonic()))
                super().do_HEAD()

            def do_GET(self):
                requests.append(("GET", self.path, time.monotonic()))
                if not reset_gets:
                    super().do_GET()
                    return
                # A zero linger time makes close() send a reset instead of an orderly end.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True

            def do_POST(self):
                arrived = time.monotonic()  # before the body is read: the request is here
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                if self.path != "/report":
                    self.send_error(404)
                    return
                with contextlib.suppress(ValueError):
                    reports.append(json.loads(body))
                    arrivals.append(arrived)
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def send_head(self):
                path = pathlib.Path(self.translate_path(self.path))
                if path.is_dir():
                    path = path / "index.html"
                if path.suffix != ".html" or not path.is_file():
                    return super().send_head()
                text = path.read_text()
                for name, value in server_values.items():
                    text = text.replace("{{" + name + "}}", value)
                body = text.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                return io.BytesIO(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.scheme = "http"
        if tls is not None:
            # The handshake happens in the request's own thread, so a client that never
            # finishes it holds up no other.
            self.server.socket = tls.wrap_socket(self.server.socket, server_side=True,
                                                 do_handshake_on_connect=False)
            self.scheme = "https"
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return f"{self.scheme}://127.0.0.1:{self.server.server_address[1]}"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Session:
    """One run of `argv` under a fresh display, bus and HOME.

    argv may contain "{HOSTED}", "{LOG}" and "{HOME}", replaced by the hosted page's URL, the log
    path and the session's HOME.
    `log` is where the program writes its JSON-lines log ("~" is the session's HOME).
    `hosted_port` fixes the hosted server's port (a test build of the shell names it in its
    compiled-in configuration); 0 picks a free one. `hosted` is the fixture folder it serves
    (a path, or a folder name under tests/e2e/fixture); with `hosted_up=False` it starts only
    when the test calls start_hosted(); with `hosted_reset_gets=True` it answers only HEAD
    requests and resets every GET. In `env` values, "{HOME}" is the session's HOME; a value of
    None removes the variable. `home` names a HOME folder that outlives the session (a profile
    kept from one run to the next); without it every session gets a fresh one.
    """

    def __init__(self, argv, *, name=None, log=SHELL_LOG, hosted_port=0, hosted="hosted",
                 hosted_up=True, hosted_reset_gets=False, env=None, xdg_open_status=0,
                 screen=(1280, 800), stdin=False, notification_server=False, values=None,
                 home=None, accessibility=False):
        self.argv = list(argv)
        self.name = name or "session"
        self.log_spec = log
        self.hosted_port = hosted_port
        self.hosted_folder = FIXTURE / hosted
        self.hosted_up = hosted_up
        self.hosted_reset_gets = hosted_reset_gets
        self.hosted_server = None
        self.extra_env = dict(env or {})
        self.xdg_open_status = xdg_open_status
        self.screen = screen
        self.want_stdin = stdin
        self.notification_server = notification_server
        self.extra_values = dict(values or {})
        self.kept_home = pathlib.Path(home) if home is not None else None
        self.accessibility = accessibility
        self._started = []  # (name, Popen), stopped in reverse order
        self._servers = []
        self._read_offset = 0
        self._records = []
        self.process = None
        self.screenshots = []

    # --- start and stop ----------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.report_failure()
            self.stop()
            raise
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None:
            self.report_failure()
        self.stop()
        return False

    def start(self):
        self.tmp = pathlib.Path(tempfile.mkdtemp(prefix=f"e2e-{self.name}-"))
        self.home = self.kept_home or self.tmp / "home"
        self.home.mkdir(parents=True, exist_ok=self.kept_home is not None)
        runtime = self.tmp / "run"
        runtime.mkdir(mode=0o700)
        bin_dir = self.tmp / "bin"
        bin_dir.mkdir()
        fake = bin_dir / "xdg-open"
        fake.write_text(FAKE_XDG_OPEN)
        fake.chmod(0o755)
        self.opened_file = self.tmp / "opened-urls"
        artifacts = os.environ.get("E2E_ARTIFACTS") or str(self.tmp / "artifacts")
        self.artifacts = pathlib.Path(artifacts) / self.name
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.log_path = pathlib.Path(self.log_spec.replace("~", str(self.home), 1))
        self.log_path.parent.mkdir(parents=True, exist_ok=True)

        self.display = self._start_xvfb()
        self._start_openbox()
        self.bus = self._start_bus()
        if self.notification_server:
            self._start_dunst()
        if self.accessibility:
            self._start_accessibility_bus()
        self._start_servers()

        self.env = {
            "PATH": f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "HOME": str(self.home),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus,
            "XDG_RUNTIME_DIR": str(runtime),
            "LANG": "C.UTF-8",
            # No accessibility bus and no portals: both would start services on the bus.
            "NO_AT_BRIDGE": "1",
            "GTK_USE_PORTAL": "0",
            # Software GL here: compositing would cost start-up time and memory for nothing.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "E2E_OPENED_URLS": str(self.opened_file),
            "E2E_XDG_OPEN_STATUS": str(self.xdg_open_status),
            "E2E_XDG_OPEN_STATUS_FILE": str(self.tmp / "xdg-open-status"),
            "E2E_XDG_OPEN_HOLD": str(self.tmp / "xdg-open-hold"),
        }
        if self.accessibility:
            del self.env["NO_AT_BRIDGE"]
        for name, value in self.extra_env.items():
            if value is None:
                self.env.pop(name, None)
            else:
                self.env[name] = value.replace("{HOME}", str(self.home))
        self.process = self.launch(self.argv, stdin=self.want_stdin, name="program")

    def launch(self, argv, *, stdin=False, name="program", env=None):
        """Starts a program in the session (the first one is self.process); its standard
        output and error go to files in the artifacts folder."""
        argv = [a.replace("{HOSTED}", self.hosted_url).replace("{LOG}", str(self.log_path))
                .replace("{HOME}", str(self.home)) for a in argv]
        count = sum(1 for n, _ in self._started if n.startswith(name))
        stem = f"{name}-{count}" if count else name
        out = open(self.artifacts / f"{stem}.stdout", "wb")
        err = open(self.artifacts / f"{stem}.stderr", "wb")
        process = subprocess.Popen(
            argv, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL, stdout=out,
            stderr=err, env={**self.env, **(env or {})}, cwd=str(self.home),
            start_new_session=True)
        out.close()
        err.close()
        process.stderr_path = self.artifacts / f"{stem}.stderr"
        self._started.append((stem, process))
        return process

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        width, height = self.screen
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        self._started.append(("Xvfb", xvfb))
        return ":" + _read_line(read_end, "Xvfb", "its display")

    def _start_openbox(self):
        env = {**os.environ, "DISPLAY": self.display, "HOME": str(self.home)}
        openbox = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        self._started.append(("openbox", openbox))

        def managed():
            result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                    capture_output=True, text=True)
            return "window id" in result.stdout

        wait_until(managed, 10, "openbox to manage the display")

    def _start_bus(self):
        read_end, write_end = os.pipe()
        bus = subprocess.Popen(
            ["dbus-daemon", f"--config-file={SESSION_BUS_CONFIG}", "--nofork", "--nopidfile",
             f"--print-address={write_end}"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        self._started.append(("dbus-daemon", bus))
        return _read_line(read_end, "dbus-daemon", "its address")

    def _start_dunst(self):
        """A real notification server on the session's bus: dunst, which prints every
        notification it shows."""
        env = {**os.environ, "DISPLAY": self.display, "HOME": str(self.home),
               "DBUS_SESSION_BUS_ADDRESS": self.bus}
        self.dunst_output = self.tmp / "dunst.out"
        with open(self.dunst_output, "wb") as out:
            dunst = subprocess.Popen(["dunst", "-print"], env=env, stdout=out,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self._started.append(("dunst", dunst))
        self._dunst_env = env

        def serving():
            return subprocess.run(["dunstctl", "is-paused"], env=env, capture_output=True,
                                  timeout=5).returncode == 0

        wait_until(serving, 10, "dunst to serve notifications")

    def _start_accessibility_bus(self):
        """The accessibility bus, started before the program so that GTK finds it at once (the
        session bus starts no services on demand)."""
        env = {**os.environ, "DISPLAY": self.display, "HOME": str(self.home),
               "DBUS_SESSION_BUS_ADDRESS": self.bus}
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
        self._started.append(("at-spi-bus-launcher", launcher))

        def answering():
            return subprocess.run(["dbus-send", "--session", "--print-reply",
                                   "--dest=org.a11y.Bus", "/org/a11y/bus",
                                   "org.a11y.Bus.GetAddress"], env=env, capture_output=True,
                                  timeout=5).returncode == 0

        wait_until(answering, 10, "the accessibility bus")

    def accessible_texts(self, title):
        """The texts of the labels shown in the window of this title, as the accessibility bus
        tells them (sessions made with accessibility=True); None while there is no such window."""
        result = subprocess.run([SYSTEM_PYTHON, str(HERE / "accessible_texts.py"), title],
                                env=self.env, capture_output=True, text=True, timeout=30)
        return json.loads(result.stdout) if result.returncode == 0 else None

    def notifications(self):
        """(summary, body) of every notification the server has shown, in order."""
        text = self.dunst_output.read_text(errors="replace") if self.notification_server else ""
        return re.findall(r"^\s*summary: '(.*)'\n\s*body: '(.*)'$", text, re.MULTILINE)

    def click_notification(self):
        """Invokes the default action of the newest notification, as a click on it does."""
        subprocess.run(["dunstctl", "action", "0"], env=self._dunst_env, check=True,
                       capture_output=True, timeout=10)

    def _start_servers(self):
        self._values = dict(self.extra_values)
        self.frame_server = FixtureServer(FIXTURE / "frame", self._values)
        self._servers.append(self.frame_server)
        self._values["FRAME_ORIGIN"] = self.frame_server.origin
        if self.hosted_up:
            self.start_hosted()
        else:
            self.hosted_url = f"http://127.0.0.1:{self.hosted_port}/"

    def start_hosted(self):
        """Starts the hosted product's server (once)."""
        if self.hosted_server is not None:
            return
        self.hosted_server = FixtureServer(self.hosted_folder, self._values, port=self.hosted_port,
                                           reset_gets=self.hosted_reset_gets)
        self._servers.append(self.hosted_server)
        self._values["HOSTED_ORIGIN"] = self.hosted_server.origin
        self.hosted_url = self.hosted_server.origin + "/"

    def wait_for_report(self, where, timeout=10, after=0, server=None):
        """The first report the hosted page (or a page of `server`) POSTed, from index `after`
        on, for which `where` (a callable) is true."""

        def found():
            source = server or self.hosted_server
            reports = source.reports if source else []
            return next((r for r in reports[after:] if where(r)), None)

        return wait_until(found, timeout, "a report of the hosted page")

    def stop(self):
        """Ends the program (SIGTERM, as a session logout does, then SIGKILL after 10 s) and
        everything else the session started; returns the program's exit status."""
        status = None
        for stem, process in reversed(self._started):
            if process.stdin is not None:
                with contextlib.suppress(OSError):
                    process.stdin.close()
            if process.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    with contextlib.suppress(ProcessLookupError):
                        os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
            # Helpers of the program (web processes) and of the tools go with their group.
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(process.pid, signal.SIGKILL)
            if process is self.process:
                status = process.returncode
        self._started.clear()
        for server in self._servers:
            server.stop()
        self._servers.clear()
        self.hosted_server = None
        if getattr(self, "tmp", None) is not None:
            shutil.rmtree(self.tmp, ignore_errors=True)
            self.tmp = None
        return status

    def stop_program(self, timeout=10):
        """SIGTERM to the program alone; returns its exit status."""
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=timeout)

    # --- the log -----------------------------------------------------------------------

    def records(self, msg=None):
        """Every record written so far (of event `msg`)."""
        if self.log_path.exists():
            with open(self.log_path, "rb") as log:
                log.seek(self._read_offset)
                data = log.read()
            complete = data.rfind(b"\n") + 1
            self._read_offset += complete
            for line in data[:complete].splitlines():
                with contextlib.suppress(ValueError):
                    self._records.append(json.loads(line))
        if msg is None:
            return list(self._records)
        return [r for r in self._records if r.get("msg") == msg]

    def wait_for_log_event(self, msg, where=None, timeout=10, after=0):
        """The first record of event `msg` from index `after` on whose context holds every
        item of `where` (a dict), or for which `where` (a callable) is true."""

        def matches(record):
            if record.get("msg") != msg:
                return False
            context = record.get("context") or {}
            if callable(where):
                return where(record)
            return all(context.get(k) == v for k, v in (where or {}).items())

        def found():
            for record in self.records()[after:]:
                if matches(record):
                    return record
            if self.process is not None and self.process.poll() is not None:
                raise HarnessError(f"the program ended (status {self.process.returncode}) "
                                   f"before logging {msg} {where or ''}")
            return None

        return wait_until(found, timeout, f"log event {msg} {where or ''}")

    def mark(self):
        """The index where records written from now on begin (for `after`)."""
        return len(self.records())

    # --- the display -------------------------------------------------------------------

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                                text=True, timeout=20)
        if result.returncode != 0:
            raise HarnessError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
        return result.stdout

    def send_keys(self, *keys):
        """Key presses (xdotool names: "ctrl+n", "ctrl+plus", "Return") to the focused window."""
        self.xdotool("key", "--delay", "80", *keys)

    def visible_windows(self, title):
        """The X ids of the visible (mapped) windows with exactly this title."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                env=self.env, capture_output=True, text=True)
        return result.stdout.split()

    def find_window(self, title, timeout=10):
        """The X id of the visible window with exactly this title."""

        def search():
            ids = self.visible_windows(title)
            return ids[0] if ids else None

        return wait_until(search, timeout, f"a window titled {title}")

    def geometry(self, window_id):
        """x, y, width, height of a window on the screen."""
        info = subprocess.run(["xwininfo", "-id", str(window_id)], env=self.env,
                              capture_output=True, text=True).stdout
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def mouse_drag(self, start, end, steps=8, button=1):
        """Press `button` (X's numbers; 1 the primary) at `start`, move to `end` in steps,
        release."""
        x0, y0 = start
        x1, y1 = end
        self.xdotool("mousemove", x0, y0)
        time.sleep(0.1)
        self.xdotool("mousedown", button)
        time.sleep(0.1)
        for step in range(1, steps + 1):
            self.xdotool("mousemove", x0 + (x1 - x0) * step // steps,
                         y0 + (y1 - y0) * step // steps)
            time.sleep(0.05)
        time.sleep(0.1)
        self.xdotool("mouseup", button)

    def double_click(self, point, button=1):
        self.xdotool("mousemove", *point)
        time.sleep(0.1)
        self.xdotool("click", "--repeat", 2, "--delay", 80, button)

    def screenshot(self, label):
        """Saves the whole screen as a PNG in the artifacts folder and returns its path."""
        path = self.artifacts / f"{len(self.screenshots):02d}-{label}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True,
                       capture_output=True, timeout=20)
        self.screenshots.append(path)
        return path

    def pixels(self, label):
        """A screenshot's pixels."""
        return Screen(self.screenshot(label))

    def wait_for_screen(self, label, condition, what, timeout=10):
        """Screenshots until `condition(Screen)` holds, and that Screen: a repaint trails the
        event that asked for it. The attempts share one file, the last one's."""
        path = self.artifacts / f"{len(self.screenshots):02d}-{label}.png"
        self.screenshots.append(path)

        def shot():
            subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True,
                           capture_output=True, timeout=20)
            screen = Screen(path)
            return screen if condition(screen) else None

        return wait_until(shot, timeout, what)

    def window_box(self, title, timeout=10):
        """(x, y, width, height) on the screen of the visible window with exactly this title."""
        return self.geometry(self.find_window(title, timeout))

    # --- what the program did outside ---------------------------------------------------

    def opened_urls(self):
        """The URLs the program handed to xdg-open, in order."""
        if not self.opened_file.exists():
            return []
        return self.opened_file.read_text().splitlines()

    def launches(self):
        """The starts and ends of the fake xdg-open, in order: ("start" or "end", the wall-clock
        time in seconds, URL)."""
        path = pathlib.Path(str(self.opened_file) + ".launches")
        if not path.exists():
            return []
        journal = []
        for line in path.read_text().splitlines():
            event, at, url = line.split(" ", 2)
            journal.append((event, float(at), url))
        return journal

    def xdg_open_environment(self):
        """The names of the environment variables the latest xdg-open was started with."""
        path = pathlib.Path(str(self.opened_file) + ".env")
        if not path.exists():
            return set()
        return {line.partition("=")[0] for line in path.read_text().splitlines() if "=" in line}

    def set_xdg_open_status(self, status):
        """How the fake xdg-open ends from now on (0: success)."""
        staged = self.tmp / "xdg-open-status.new"
        staged.write_text(f"{status}\n")
        staged.replace(self.tmp / "xdg-open-status")  # never read half written

    def hold_xdg_open(self, held):
        """While held, the fake xdg-open records its URL and then waits until released."""
        hold = self.tmp / "xdg-open-hold"
        if held:
            hold.touch()
        else:
            hold.unlink(missing_ok=True)

    def report_failure(self):
        """Prints what a failing test needs: the log, standard error and a screenshot."""
        lines = []
        try:
            shot = self.screenshot("failure")
            lines.append(f"screenshot: {shot}")
        except Exception as error:  # noqa: BLE001 - the report must not fail
            lines.append(f"screenshot failed: {error}")
        with contextlib.suppress(Exception):
            lines.append("--- log ---")
            lines += [json.dumps(r) for r in self.records()]
        if self.process is not None and self.process.poll() is None:
            lines.append("--- program stacks ---")
            lines.append(self._stacks(self.process.pid))
        for stem, process in self._started:
            path = getattr(process, "stderr_path", None)
            if path is not None and path.exists():
                lines.append(f"--- {stem} stderr ---")
                lines.append(path.read_text(errors="replace")[-8000:])
        print("\n".join(lines), file=sys.stderr)

    @staticmethod
    def _stacks(pid):
        """Every thread's stack of a running program: what a hang is waiting for."""
        if shutil.which("gdb") is None:
            return "(gdb is not installed)"
        try:
            result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx",
                                     "-ex", "thread apply all bt 30"],
                                    capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            return "(gdb timed out)"
        return "\n".join(line for line in result.stdout.splitlines()
                         if line.startswith(("#", "Thread")))[-12000:]


def session_test(function):
    """Decorator for unittest methods taking a started session as their argument: the test
    case's `make_session()` builds it."""

    @functools.wraps(function)
    def run(self):
        with self.make_session(function.__name__) as session:
            function(self, session)

    return run
