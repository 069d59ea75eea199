"""Sign-in popups and links for new windows, in the shell's test build: the hosted page (the
"popups" fixture) asks for windows the ways pages and sign-in libraries do, one key each, and
the fake xdg-open records what reaches the default browser."""

import glob
import json
import os
import subprocess
import unittest

from harness import Session, nothing_happens_within, session_test, wait_until

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))
POPUP_TITLE = "Open in browser"
FAILURE_TEXT = ("The default browser could not be opened. Close this window and try opening the "
                "sign-in page again.")


def authorize(state):
    return f"https://id.example/authorize?client_id=quelmor&state={state}"


def popup_windows(s, visible=False):
    """X ids of the popups: every realised one, or only those on the screen."""
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + [
        "--name", f"^{POPUP_TITLE}$"]
    return subprocess.run(args, env=s.env, capture_output=True, text=True).stdout.split()


def dark_fraction(path, geometry):
    """The share of dark pixels (text) in a region of a screenshot."""
    x, y, width, height = geometry
    result = subprocess.run(
        ["convert", str(path), "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-colorspace",
         "Gray", "-threshold", "50%", "-format", "%[fx:1-mean]", "info:"],
        capture_output=True, text=True, check=True)
    return float(result.stdout)


class PopupShellCase(unittest.TestCase):
    session_options = {}

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="popups", **self.session_options)

    def ready(self, s, window="main", log_after=0, report_after=0):
        """Waits until `window` shows the hosted page and the page has reported in."""
        s.wait_for_log_event("page_load_finished", {"window": window, "surface": "hosted"},
                             timeout=20, after=log_after)
        s.wait_for_report(lambda r: r["event"] == "loaded", after=report_after)

    def press(self, s, key, event=None, where=lambda r: True):
        """Presses `key` in the focused window; with `event`, returns the page's report of it."""
        mark = len(s.hosted_server.reports)
        s.send_keys(key)
        if event is None:
            return None
        return s.wait_for_report(lambda r: r["event"] == event and where(r), after=mark)

    def wait_opened(self, s, urls):
        wait_until(lambda: len(s.opened_urls()) >= len(urls), 10, f"xdg-open to get {urls}")
        self.assertEqual(s.opened_urls(), urls)


class LinkTest(PopupShellCase):
    @session_test
    def test_web_and_mail_links_for_new_windows_go_to_the_default_applications(self, s):
        self.ready(s)
        mark = s.mark()
        self.press(s, "l", "clicked")
        self.wait_opened(s, ["https://links.example/page?x=1"])
        self.press(s, "m", "clicked")
        self.wait_opened(s, ["https://links.example/page?x=1",
                             "mailto:someone@example.com?subject=Hi"])
        # A popup opened directly on the identity provider: the page gets no window.
        direct = self.press(s, "o", "direct")
        self.assertTrue(direct["isNull"])
        self.wait_opened(s, ["https://links.example/page?x=1",
                             "mailto:someone@example.com?subject=Hi", authorize("direct")])
        # What the shell set in its environment for its own engine stays its own: the browser
        # starts as it would from the desktop.
        # The shell does not wait for xdg-open, so the fake one may still be writing it.
        handed = wait_until(lambda: "E2E_OPENED_URLS" in s.xdg_open_environment() and
                            s.xdg_open_environment(), 10, "xdg-open's environment")
        self.assertIn("E2E_OPENED_URLS", handed)
        self.assertFalse({"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER"} & handed)
        # No window was made for any of them, and the page stayed where it was.
        self.assertEqual(popup_windows(s), [])
        self.assertEqual([r for r in s.records()[mark:] if r["msg"].startswith("page_load_")], [])


class SignInTest(PopupShellCase):
    @session_test
    def test_a_blank_popup_sent_to_the_identity_provider_is_handed_off_and_destroyed(self, s):
        self.ready(s)
        s.hold_xdg_open(True)
        opened = self.press(s, "s", "opened")
        self.assertFalse(opened["isNull"])
        self.assertEqual(opened["address"], "about:blank")
        self.assertTrue(opened["closeReplaced"])
        self.wait_opened(s, [authorize("assign")])
        # While the browser is being opened the popup exists but was never shown.
        self.assertEqual(len(popup_windows(s)), 1)
        self.assertEqual(popup_windows(s, visible=True), [])
        # A second assignment during the hand-off is dropped: xdg-open is not started again.
        self.press(s, "a", "assigned")
        nothing_happens_within(1.0, "xdg-open started again",
                               lambda: s.opened_urls() != [authorize("assign")])
        s.hold_xdg_open(False)
        s.wait_for_report(lambda r: r["event"] == "closed" and r["id"] == 1)
        self.assertEqual(s.opened_urls(), [authorize("assign")])
        wait_until(lambda: popup_windows(s) == [], 10, "the popup to be destroyed")

        # The other ways libraries send the blank popup on: location.href and location.replace.
        self.press(s, "h", "closed", lambda r: r["id"] == 2)
        self.press(s, "r", "closed", lambda r: r["id"] == 3)
        self.assertEqual(s.opened_urls(),
                         [authorize("assign"), authorize("href"), authorize("replace")])
        self.assertEqual(s.records("native_log"), [])


def launcher_running(s):
    """Whether the session's fake xdg-open is still running (it runs under /bin/sh)."""
    fake = str(s.tmp / "bin" / "xdg-open")
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    if fake.encode() in cmdline.read().split(b"\0"):
                        return True
            except OSError:
                pass
    return False


class ForegroundBrowserTest(PopupShellCase):
    """Without a recognised desktop xdg-open runs the browser and waits for it; here the fake one
    stays in the foreground until the session ends (longer than 40 s would take)."""

    @session_test
    def test_a_browser_in_the_foreground_holds_no_window(self, s):
        self.ready(s)
        s.hold_xdg_open(True)
        self.press(s, "l", "clicked")
        self.wait_opened(s, ["https://links.example/page?x=1"])
        # Keys still reach the page, and the menu still opens windows.
        self.press(s, "k", "key")
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        s.send_keys("ctrl+n")
        self.ready(s, "window-1", log_after=log_mark, report_after=report_mark)

        # A sign-in hand-off to a browser that does not come back is taken as started: the
        # popup goes within a few seconds while the launcher still runs.
        self.press(s, "s", "opened")
        self.wait_opened(s, ["https://links.example/page?x=1", authorize("assign")])
        s.wait_for_report(lambda r: r["event"] == "closed", after=report_mark)
        wait_until(lambda: popup_windows(s) == [], 10, "the popup to be destroyed")
        self.assertTrue(launcher_running(s))
        self.press(s, "k", "key")
        self.assertEqual([r for r in s.records("native_log")
                          if r["message"] == "external_browser_open_failed"], [])


def most_holding_places(launches, grace):
    """The most launchers that ran at the same moment while still within their first `grace`
    seconds, by the journal of their starts and ends: past its grace period (3 s in the shell) a
    launcher counts as a browser that started and gives up its place, though it runs on."""
    started = {}
    most = 0
    for event, at, url in launches:
        if event == "end":
            started.pop(url, None)
            continue
        started[url] = at
        most = max(most, sum(1 for since in started.values() if at - since < grace))
    return most


class LinkFloodTest(PopupShellCase):
    """A page that asks for 500 outside addresses in one key press: four launchers run at a time,
    sixteen more addresses wait, and the rest are refused with one record. A launcher still
    running after the shell's grace period (3 s) counts as a browser that started and no longer
    holds its place, so the count of those running at once leaves out the ones past 2.5 s: a
    slow machine may let the held launchers pass it."""

    @session_test
    def test_a_flood_of_links_runs_four_launchers_at_a_time_and_refuses_past_the_bound(self, s):
        self.ready(s)
        asked = [f"https://flood.example/{i}" for i in range(500)]
        s.hold_xdg_open(True)
        mark = len(s.hosted_server.reports)
        s.send_keys("f")
        wait_until(lambda: len(s.opened_urls()) >= 4, 10, "the first launchers")
        nothing_happens_within(0.5, "a fifth launcher while four run",
                               lambda: len(s.opened_urls()) > 4)
        self.assertEqual(s.opened_urls(), asked[:4])
        # The gesture ends with every request decided, and the page gets no window.
        flooded = s.wait_for_report(lambda r: r["event"] == "flooded", after=mark)
        self.assertEqual(flooded["denied"], 500, flooded)
        # It keeps getting its keys while the launchers run.
        self.press(s, "k", "key")
        refused = s.wait_for_log_event(
            "native_log", lambda r: r["message"] == "external_browser_open_refused")
        self.assertEqual(refused["level"], "WARN")
        self.assertEqual(refused["context"], {"target": "quelmor_desktop::external_windows"})

        # Released, each one that ends makes room for the next waiting address, in order.
        s.hold_xdg_open(False)
        wait_until(lambda: [e for e, _, _ in s.launches()].count("end") >= 20, 20,
                   "the twenty launchers to end")
        nothing_happens_within(1.0, "a launcher for an address past the bound",
                               lambda: len(s.opened_urls()) > 20)
        self.assertEqual(s.opened_urls(), asked[:20])
        self.assertEqual(most_holding_places(s.launches(), grace=2.5), 4, s.launches())
        self.assertEqual([r["message"] for r in s.records("native_log")],
                         ["external_browser_open_refused"])
        self.press(s, "k", "key")


class BlankFloodTest(PopupShellCase):
    """A page that opens 500 blank windows in one key press, as a sign-in library gone wrong
    would: the window gets a few hidden popups, the rest are refused with one record, and the
    popups that never went anywhere go with their window."""

    @session_test
    def test_a_flood_of_blank_windows_gets_a_few_popups_that_go_with_their_window(self, s):
        self.ready(s)
        flooded = self.press(s, "w", "blank_flooded")
        self.assertEqual(flooded["made"], 4, flooded)
        wait_until(lambda: len(popup_windows(s)) >= 4, 10, "the four popups")
        self.assertEqual(len(popup_windows(s)), 4)
        self.assertEqual(popup_windows(s, visible=True), [])
        # The page goes on getting its keys.
        self.press(s, "k", "key")
        refused = s.wait_for_log_event(
            "native_log", lambda r: r["message"] == "external_popup_refused")
        self.assertEqual(refused["level"], "WARN")
        self.assertEqual(refused["context"], {"target": "quelmor_desktop::external_windows"})
        self.assertEqual([r["message"] for r in s.records("native_log")],
                         ["external_popup_refused"])
        self.assertEqual(s.opened_urls(), [])

        # None of them ever navigated; closing their window takes them all.
        s.send_keys("ctrl+w")
        wait_until(lambda: popup_windows(s) == [], 10, "the popups to go with their window")


class FailingBrowserTest(PopupShellCase):
    session_options = {"xdg_open_status": 3}

    @session_test
    def test_the_popup_shows_the_failure_and_a_later_assignment_tries_again(self, s):
        self.ready(s)
        main = s.find_window("quelmor")
        self.press(s, "s", "opened")
        self.wait_opened(s, [authorize("assign")])
        popup = s.find_window(POPUP_TITLE)
        wait_until(lambda: s.xdotool("getactivewindow").strip() == popup, 10,
                   "the popup to have the focus")
        record = s.wait_for_log_event("native_log",
                                      lambda r: r["message"] == "external_browser_open_failed")
        self.assertEqual(record["level"], "ERROR")
        self.assertEqual(record["context"], {"target": "quelmor_desktop::external_windows"})

        # Its body is the failure text alone: a band of dark text below the menu bar, and white
        # page below it.
        x, y, width, height = s.geometry(popup)
        text_band = (x, y + 28, width, 60)
        below = (x + 4, y + 120, width - 8, height - 140)
        shot = wait_until(lambda: (lambda p: p if dark_fraction(p, text_band) > 0.01 else None)(
            s.screenshot("failure-popup")), 10, "the failure text on the screen")
        self.assertLess(dark_fraction(shot, text_band), 0.3)
        self.assertEqual(dark_fraction(shot, below), 0.0)
        s.xdotool("windowactivate", "--sync", main)
        text = self.press(s, "t", "text")
        self.assertEqual(text, {**text, "text": FAILURE_TEXT, "closed": False})

        s.set_xdg_open_status(0)
        self.press(s, "a", "closed", lambda r: r["id"] == 1)
        self.assertEqual(s.opened_urls(), [authorize("assign"), authorize("again")])
        wait_until(lambda: popup_windows(s) == [], 10, "the popup to be destroyed")


class PopupLifeTest(PopupShellCase):
    @session_test
    def test_popups_close_with_the_page_and_with_their_parent_and_are_never_saved(self, s):
        self.ready(s)
        # The opener closes its still-blank popup.
        opened = self.press(s, "c", "opened")
        self.assertTrue(opened["closeReplaced"])
        s.wait_for_report(lambda r: r["event"] == "closed" and r["id"] == 1)
        wait_until(lambda: popup_windows(s) == [], 10, "the closed popup to be destroyed")

        # A popup's own window.open gets nothing, not even for a web URL.
        self.press(s, "b", "opened", lambda r: r["id"] == 2)
        self.assertEqual(self.press(s, "p", "popup_open") | {"page": None},
                         {"event": "popup_open", "page": None, "blank": True, "web": True})
        self.assertEqual(s.opened_urls(), [])

        # window-1 gets a popup too; destroying window-1 takes its popup and leaves main's.
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        s.send_keys("ctrl+n")
        self.ready(s, "window-1", log_after=log_mark, report_after=report_mark)
        self.press(s, "b", "opened")
        wait_until(lambda: len(popup_windows(s)) == 2, 10, "two popups")
        s.send_keys("ctrl+w")
        wait_until(lambda: len(popup_windows(s)) == 1, 10, "window-1's popup to go")
        s.xdotool("windowactivate", "--sync", s.find_window("quelmor"))
        self.assertFalse(self.press(s, "t", "text")["closed"])

        s.send_keys("ctrl+q")
        s.wait_for_log_event("app_exited")
        self.assertEqual(s.process.wait(timeout=10), 0)
        files = glob.glob(str(s.home / ".config" / "*" / ".window-state.json"))
        self.assertEqual(len(files), 1, files)
        with open(files[0]) as state:
            labels = list(json.load(state))
        self.assertIn("main", labels)
        self.assertEqual([label for label in labels if label.startswith("external-popup-")], [])


if __name__ == "__main__":
    unittest.main()
