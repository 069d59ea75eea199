"""Who may call what through the shell's command bridge, on the shell's test build: every caller a
page can be (the hosted page in "main" and in "window-1", its same-origin and cross-origin
frames, a blank popup at about:blank, and pages of other origins in an app window) calls every
command of the matrix, and only the granted calls do anything. Malformed, keyless, huge and
flooding messages are refused or answered, and the shell keeps answering afterwards. A page of
another origin that calls without pause gets nothing while the user leaves it for a granted page."""

import os
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import unittest

from harness import FIXTURE, FixtureServer, Session, session_test, wait_until

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))
CA_BUNDLE = pathlib.Path("/etc/ssl/certs/ca-certificates.crt")

# What a call gives, by cell:
OK = "ok"              # granted, and done
HELD = "held"          # granted; the command itself needs a held mouse button and says so
REFUSED = "refused"    # refused by the authority, before any handler runs
KEY = "key"            # refused for want of the bridge's key, before anyone looks further

# An app window's own about:blank is no caller: nothing can run script in it (it has an opaque
# origin; the unit tests cover a call from there). A blank popup is about:blank with its
# opener's origin, which its opener scripts.
CALLERS = ("main", "window-1", "same-origin frame", "cross-origin frame", "blank popup",
           "https page", "http page")

# One row per command of fixture/shell-access/matrix.js, one cell per caller, in CALLERS order.
# A command that a capability starts granting is one more row here and one more entry there.
MATRIX = {
    #              main     window-1 same-fr. cross-f. popup    https    http
    "record":     (OK,      OK,      KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "devtools":   (OK,      OK,      KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "drag":       (HELD,    HELD,    KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "background": (OK,      OK,      KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "theme":      (OK,      OK,      KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "maximize":   (OK,      OK,      KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "notify":     (OK,      OK,      KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "granted":    (OK,      OK,      KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "request":    (OK,      OK,      KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "close":      (REFUSED, REFUSED, KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "title":      (REFUSED, REFUSED, KEY,     KEY,     REFUSED, REFUSED, REFUSED),
    "open":       (REFUSED, REFUSED, KEY,     KEY,     REFUSED, REFUSED, REFUSED),
}

# The answers of the granted calls that return something.
VALUES = {"granted": True, "request": "granted"}


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1 and its key, made for this run."""
    key, cert = folder / "key.pem", folder / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True, timeout=60)
    return key, cert


def private_mounts_work():
    return shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "--mount", "true"], capture_output=True).returncode == 0


class AccessMatrixTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="e2e-access-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.values = {}
        served = FIXTURE / "shell-access"
        self.other = FixtureServer(served, self.values)
        self.addCleanup(self.other.stop)
        self.values["OTHER_ORIGIN"] = self.other.origin
        # The web view checks certificates against the system's trust store. The test's own
        # certificate is added to it for the shell alone: a bundle with it is mounted over the
        # system's in a mount namespace of the shell's own, so the build itself trusts nothing more.
        self.argv = [os.environ["E2E_SHELL"]]
        self.https = None
        if CA_BUNDLE.exists() and private_mounts_work():
            key, cert = make_certificate(self.folder)
            bundle = self.folder / "ca-certificates.crt"
            bundle.write_bytes(CA_BUNDLE.read_bytes() + b"\n" + cert.read_bytes())
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(cert, key)
            self.https = FixtureServer(served, self.values, tls=tls)
            self.addCleanup(self.https.stop)
            self.values["FOREIGN_ORIGIN"] = self.https.origin
            self.argv = ["unshare", "--mount", "sh", "-c",
                         'mount --bind "$0" "$1" && exec "$2"', str(bundle), str(CA_BUNDLE),
                         os.environ["E2E_SHELL"]]
        self.values.setdefault("FOREIGN_ORIGIN", self.other.origin)

    def make_session(self, name):
        return Session(self.argv, name=f"{type(self).__name__}.{name}", hosted_port=PORT,
                       hosted="shell-access", notification_server=True, values=self.values)

    def report(self, s, event, server=None, where=lambda r: True, after=0, timeout=60):
        return s.wait_for_report(lambda r: r["event"] == event and where(r), timeout=timeout,
                                 after=after, server=server)

    def check_cell(self, caller, command, expected, result, key_reason):
        where = f"{command} from {caller}: {result}"
        if expected == OK:
            self.assertTrue(result["ok"], where)
            if command in VALUES:
                self.assertEqual(result["value"], VALUES[command], where)
        else:
            self.assertFalse(result["ok"], where)
            reason = {HELD: "no mouse button is held", REFUSED: "not allowed",
                      KEY: key_reason}[expected]
            self.assertIn(reason, result["error"], where)

    def check_column(self, caller, results, key_reason="does not carry the bridge key"):
        """Every cell of the caller's column. A message with no key at all is malformed (the key
        is part of every message); one with another key is refused for it."""
        column = CALLERS.index(caller)
        self.assertEqual(sorted(results), sorted(MATRIX), caller)
        for command, cells in MATRIX.items():
            with self.subTest(caller=caller, command=command):
                self.check_cell(caller, command, cells[column], results[command], key_reason)

    @session_test
    def test_only_what_the_capabilities_grant_succeeds(self, s):
        hosted = s.hosted_server
        # The start page's own diagnostics reached the log before the hosted page loaded: the
        # start page may record diagnostics (its other cells are in the unit tests: nothing
        # there calls them).
        load = s.wait_for_log_event("page_load_started", {"window": "main", "surface": "hosted"},
                                    timeout=30)
        started = s.records("page_started")
        self.assertTrue(started and s.records().index(started[0]) < s.records().index(load))

        main = self.report(s, "loaded")["page"]
        self.check_column("main", self.report(s, "matrix", where=lambda r: r["page"] == main)
                          ["results"])
        frames = self.report(s, "frames", where=lambda r: r["page"] == main)["frames"]
        for caller, frame in (("same-origin frame", frames["same"]),
                              ("cross-origin frame", frames["cross"])):
            self.assertEqual((frame["global"], frame["channel"]), ("undefined", "object"))
            self.check_column(caller, frame["keyless"], key_reason="malformed bridge message")
            self.check_column(caller, frame["guessed"])
        self.check_bad_messages(self.report(s, "bad", where=lambda r: r["page"] == main))
        self.check_flood(self.report(s, "flood", where=lambda r: r["page"] == main))

        log_mark, report_mark = s.mark(), len(hosted.reports)
        s.send_keys("ctrl+n")
        s.wait_for_log_event("page_load_finished", {"window": "window-1", "surface": "hosted"},
                             after=log_mark, timeout=30)
        window_1 = self.report(s, "loaded", after=report_mark)["page"]
        self.check_column("window-1", self.report(s, "matrix", where=lambda r: r["page"] ==
                                                  window_1)["results"])
        self.report(s, "flood", where=lambda r: r["page"] == window_1)

        # window-1 has the focus; its blank popup calls.
        report_mark = len(hosted.reports)
        s.send_keys("p")
        popup = self.report(s, "popup", after=report_mark)
        self.assertEqual((popup["address"], popup["global"]), ("about:blank", "object"))
        self.check_column("blank popup", popup["results"])

        # window-1 goes to a page of another origin, over HTTPS where the test can make the web
        # view trust its certificate, then over HTTP.
        log_mark = s.mark()
        if self.https is not None:
            s.send_keys("f")
            s.wait_for_log_event("page_load_finished",
                                 {"window": "window-1", "surface": "external"}, after=log_mark)
            foreign = self.report(s, "matrix", server=self.https)
            self.check_column("https page", foreign["results"])
            log_mark = s.mark()
        else:
            with self.subTest(caller="https page"):
                self.skipTest("no private mount namespace here: the https column was not run")
        s.send_keys("h")
        other = self.report(s, "matrix", server=self.other)
        self.check_column("http page", other["results"])
        s.wait_for_log_event("page_load_finished", {"window": "window-1", "surface": "external"},
                             after=log_mark)

        # Nothing refused left a trace: only the two hosted pages' records and notifications,
        # no URL handed to the browser, both windows still there under their own title.
        recorded = [(r["message"], r["context"]["window"]) for r in s.records("console_warn")
                    if r["message"].startswith("access-matrix ")]
        self.assertEqual(sorted(recorded), sorted([(f"access-matrix {main}", "main"),
                                                   (f"access-matrix {window_1}", "window-1")]))
        wait_until(lambda: len(s.notifications()) >= 2, 10, "the granted notifications")
        self.assertEqual(sorted(summary for summary, _ in s.notifications()),
                         sorted([f"access {main}", f"access {window_1}"]))
        self.assertEqual(s.opened_urls(), [])
        self.assertEqual(len(s.visible_windows("quelmor")), 2)

        # The main thread still answers: a new window opens and the hosted page loads in it.
        log_mark = s.mark()
        s.send_keys("ctrl+n")
        s.wait_for_log_event("page_load_finished", {"window": "window-2", "surface": "hosted"},
                             after=log_mark, timeout=30)
        self.assertIsNone(s.process.poll())

    def check_bad_messages(self, report):
        results = report["results"]
        expected = {
            "notText": "malformed bridge message",
            "notJson": "malformed bridge message",
            "noKey": "malformed bridge message",
            "emptyKey": "does not carry the bridge key",
            "wrongKey": "does not carry the bridge key",
            "deep": "malformed bridge message",
            "hugeKeyless": "does not carry the bridge key",
            "argsNotObject": "must be an object",
            "unknown": "not allowed",
            "hugeArgs": "Diagnostic exceeds size limit",
        }
        for name, reason in expected.items():
            with self.subTest(message=name):
                self.assertFalse(results[name]["ok"], results[name])
                self.assertIn(reason, results[name]["error"])
        self.assertEqual(results["after"], {"ok": True, "value": True})

    def check_flood(self, report):
        self.assertEqual(report["sent"], 4000)
        self.assertEqual((report["answered"], report["refused"]), (2000, 2000))
        self.assertEqual(report["after"], {"ok": True, "value": "granted"})


class ForeignPageLeftTest(unittest.TestCase):
    """The foreign page of fixture/shell-foreign calls record_diagnostic and set_background_color
    without pause while the user leaves it from the menu: Home (the view's address turns to the
    start page at once, while the foreign page still runs until the start page commits), Back to
    the hosted page, and Reload. Each of its calls is judged by the page itself, so none gets
    through: no record of it in the log, and no call it made was answered as done (the page
    reports every answer it gets the moment it gets it; the window's colour itself cannot tell,
    as each granted page sets its own right after it commits)."""

    def setUp(self):
        self.values = {}
        self.other = FixtureServer(FIXTURE / "shell-foreign", self.values)
        self.addCleanup(self.other.stop)
        self.values["OTHER_ORIGIN"] = self.other.origin

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="shell-foreign", values=self.values)

    def to_foreign_page(self, s):
        log_mark, report_mark = s.mark(), len(self.other.reports)
        s.send_keys("f")
        s.wait_for_log_event("page_load_finished", {"window": "main", "surface": "external"},
                             after=log_mark, timeout=30)
        s.wait_for_report(lambda r: r["event"] == "spraying", after=report_mark,
                          server=self.other, timeout=30)

    @session_test
    def test_a_foreign_page_calling_without_pause_gets_nothing_while_it_is_left(self, s):
        s.wait_for_log_event("page_load_finished", {"window": "main", "surface": "hosted"},
                             timeout=30)
        for action, keys, lands in (("home", "ctrl+shift+h", "hosted"),
                                    ("back", "ctrl+bracketleft", "hosted"),
                                    ("reload", "ctrl+r", "external")):
            with self.subTest(action=action):
                self.to_foreign_page(s)
                log_mark, report_mark = s.mark(), len(self.other.reports)
                s.send_keys(keys)
                s.wait_for_log_event("native_menu_action", lambda r: r["message"] == action,
                                     after=log_mark)
                s.wait_for_log_event("page_load_finished", {"window": "main", "surface": lands},
                                     after=log_mark, timeout=30)
                if lands == "external":
                    # The reloaded page is at work again: its predecessor's last calls are in.
                    s.wait_for_report(lambda r: r["event"] == "spraying", after=report_mark,
                                      server=self.other, timeout=30)
        forged = [r for r in s.records("console_warn")
                  if r["message"].startswith("forged by ")]
        self.assertEqual(forged, [])
        self.assertEqual([r for r in self.other.reports if r["event"] == "forged"], [])
        self.assertIsNone(s.process.poll())


if __name__ == "__main__":
    unittest.main()
