"""Page diagnostics and the find bar on the shell itself (its test build, whose hosted URL is this
test's loopback server): what a hosted page reports lands in the log through record_diagnostic,
redacted and bounded; a sub-frame gets nothing through; Ctrl+F opens the find bar."""

import os
import subprocess
import time
import unittest

from harness import Session, session_test

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))
HOSTED_ORIGIN = f"http://127.0.0.1:{PORT}"


def page_records(session, page_id):
    return [r for r in session.records() if (r.get("context") or {}).get("page_id") == page_id]


def light_and_dark(path, box):
    """Fractions of near-white and of dark pixels in box = (x, y, width, height) of a PNG."""
    x, y, width, height = box
    result = subprocess.run(
        ["convert", str(path), "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8",
         "txt:-"], capture_output=True, text=True, check=True)
    light = dark = total = 0
    for line in result.stdout.splitlines()[1:]:
        values = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        r, g, b = (float(v) for v in values)
        total += 1
        light += min(r, g, b) > 235
        dark += max(r, g, b) < 90
    return light / total, dark / total


def wait_for_screen(session, label, box, condition, timeout=15):
    """Screenshots until the (light, dark) fractions of box satisfy condition; the last one's
    path and fractions. A repaint can trail the page's own reports on a loaded machine."""
    deadline = time.monotonic() + timeout
    while True:
        path = session.screenshot(label)
        fractions = light_and_dark(path, box)
        if condition(*fractions) or time.monotonic() >= deadline:
            return path, fractions


class DiagnosticsCase(unittest.TestCase):
    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="diagnostics")

    def hosted_page_id(self, s):
        """The page id of the hosted document in "main": the page_started after its load began."""
        load = s.wait_for_log_event("page_load_started", {"window": "main", "surface": "hosted"},
                                    timeout=30)
        after = s.records().index(load)
        return s.wait_for_log_event("page_started", {"window": "main"}, after=after)["context"][
            "page_id"]


class PageDiagnosticsTest(DiagnosticsCase):
    @session_test
    def test_reports_of_the_hosted_page_and_the_start_page_land_in_the_log(self, s):
        page_id = self.hosted_page_id(s)
        # The start page is watched too: its own page_started came first, with another id.
        started = s.records("page_started")
        self.assertGreaterEqual(len(started), 2)
        self.assertNotEqual(started[0]["context"]["page_id"], page_id)
        self.assertEqual(started[0]["context"]["window"], "main")

        error = s.wait_for_log_event("console_error", lambda r: r["message"].startswith("x "))
        self.assertEqual(error["level"], "ERROR")
        self.assertEqual(error["context"]["window"], "main")
        self.assertEqual(error["context"]["page_id"], page_id)
        self.assertEqual(sorted(error["context"]), ["navigation_type", "online", "page_id",
                                                    "persisted", "visibility", "window"])
        self.assertIn("[redacted]", error["message"])
        self.assertNotIn('"k"', error["message"])

        failure = s.wait_for_log_event("http_failure")
        self.assertEqual(failure["message"], f"404 {HOSTED_ORIGIN}/missing")
        self.assertEqual(failure["context"]["page_id"], page_id)

        done = s.wait_for_report(lambda r: r["event"] == "scenario_done", timeout=30)
        s.wait_for_log_event("console_error", lambda r: r["message"] == "after burst")
        records = page_records(s, page_id)
        burst = [r for r in records if r["message"].startswith("burst ")]
        drops = [r for r in records if r["msg"] == "log_records_dropped"]
        self.assertTrue(drops, "the burst beyond the limits dropped nothing")
        self.assertTrue(all(r["level"] == "WARN" for r in drops))
        # Everything of the burst was either written or counted, and the count came with a
        # later report.
        self.assertEqual(len(burst) + sum(int(r["message"]) for r in drops), 70)
        self.assertLess(len(burst), 70)
        # A count is only ever sent together with a report that follows it at once.
        for drop in drops:
            following = records[records.index(drop) + 1]
            self.assertNotEqual(following["msg"], "log_records_dropped")
            self.assertTrue(following["message"].startswith(("burst ", "after burst")), following)
        with self.subTest("one rate window"):
            if done["burstMs"] >= 1000:
                self.skipTest(f"the burst took {done['burstMs']:.0f} ms, more than one rate window")
            # The whole burst in one rate window: at most 60 calls in it, 61 with a drop count.
            self.assertLessEqual(len(burst) + len(drops[:-1]), 61)

        # The cross-origin frame reached the message handler, without the bridge's key; neither
        # its call nor its console reached the log.
        frame = s.wait_for_report(lambda r: r["event"] == "frame")
        self.assertEqual(frame["global"], "undefined")
        self.assertEqual(frame["attempts"], ["rejected: the message does not carry the bridge key"])
        messages = [r["message"] for r in s.records()]
        self.assertNotIn("from the frame", messages)
        self.assertFalse(any("console of the frame" in m for m in messages))


class FindBarTest(DiagnosticsCase):
    @session_test
    def test_ctrl_f_opens_the_bar_and_typing_goes_to_the_first_match(self, s):
        self.hosted_page_id(s)
        window = s.find_window("quelmor")
        x, y, width, _ = s.geometry(window)
        # The bar sits at the top right of the page, below the menu bar.
        box = (x + width - 420, y, 420, 160)
        # The hosted page's blue must be on the screen first: its document starts while the
        # start page is still drawn.
        blue = (0x3b, 0x6e, 0xa5)
        s.wait_for_screen("before-find", lambda screen: screen.count(box, lambda p: p == blue)
                          > box[2] * box[3] // 2, "the hosted page painted", timeout=30)
        before = s.screenshots[-1]

        s.send_keys("ctrl+f")
        s.wait_for_log_event("native_menu_action", lambda r: r["message"] == "find")
        light_before, _ = light_and_dark(before, box)
        _, (light_open, dark_open) = wait_for_screen(
            s, "find-bar-open", box, lambda light, dark: light - light_before > 0.15)
        self.assertGreater(light_open - light_before, 0.15, "no bar in the top right corner")

        mark = len(s.hosted_server.reports)
        s.xdotool("type", "--delay", "60", "quokka")
        s.wait_for_report(lambda r: r["event"] == "scrolled" and r["middle"] == "first",
                          after=mark)
        # The typed text and the status ("1 of 2") are dark text on the bar, which was empty.
        _, (_, dark_typed) = wait_for_screen(
            s, "find-first-match", box, lambda light, dark: dark - dark_open > 0.001)
        self.assertGreater(dark_typed - dark_open, 0.001)

        mark = len(s.hosted_server.reports)
        s.send_keys("Return")
        s.wait_for_report(lambda r: r["event"] == "scrolled" and r["middle"] == "second",
                          after=mark)
        s.screenshot("find-second-match")
        s.send_keys("Escape")
        _, (light_closed, _) = wait_for_screen(
            s, "find-bar-closed", box, lambda light, dark: abs(light - light_before) < 0.01)
        self.assertLess(abs(light_closed - light_before), 0.01)


if __name__ == "__main__":
    unittest.main()
