"""The shell's test build under faults: launches piling up at start-up, a kill in the middle of a
burst of diagnostics, a crashed web process, and a page stuck in an endless script."""

import json
import os
import pathlib
import signal
import time
import unittest

from harness import Session, nothing_happens_within, session_test, wait_until

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))


def log_lines(path):
    """The log's complete lines, and what follows the last line feed (empty when nothing)."""
    data = path.read_bytes() if path.exists() else b""
    *lines, rest = data.split(b"\n")
    return lines, rest


def web_processes(pid):
    """The web content processes among the descendants of `pid`."""
    parents = {}
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        try:
            text = stat.read_text()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        parent = int(text[text.rindex(")") + 2:].split()[1])
        parents[int(stat.parent.name)] = (parent, name)

    def descends(child):
        while child in parents:
            child = parents[child][0]
            if child == pid:
                return True
        return False

    return sorted(p for p, (_, name) in parents.items()
                  if name.startswith("WebKitWebProces") and descends(p))


class FaultCase(unittest.TestCase):
    env = {}

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="shell-faults", env=self.env)

    def hosted(self, s, window="main", after=0, timeout=30):
        return s.wait_for_log_event("page_load_finished", {"window": window, "surface": "hosted"},
                                    timeout=timeout, after=after)

    def press_home(self, s):
        """Home from the menu's key: the start page, then the hosted page; the new page's id."""
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        s.send_keys("ctrl+shift+h")
        s.wait_for_log_event("page_load_finished", {"window": "main", "surface": "start"},
                             after=log_mark, timeout=30)
        self.hosted(s, "main", after=log_mark, timeout=30)
        return s.wait_for_report(lambda r: r["event"] == "loaded", after=report_mark)["page"]

    def page_taking_keys(self, s):
        """The id of the page that gets the next key."""
        report_mark = len(s.hosted_server.reports)
        s.send_keys("k")
        return s.wait_for_report(lambda r: r["event"] == "key", after=report_mark)["page"]


class LaunchStormTest(FaultCase):
    @session_test
    def test_twenty_launches_at_once_leave_one_instance_with_one_main(self, s):
        # The first launch is still starting while nineteen more arrive; any of them may end up
        # the running instance, and every other one hands over to it and ends.
        launches = [s.process] + [s.launch([os.environ["E2E_SHELL"]], name="other")
                                  for _ in range(19)]
        wait_until(lambda: sum(p.poll() is None for p in launches) <= 1, 60,
                   "all launches but one to end")
        running = [p for p in launches if p.poll() is None]
        self.assertEqual(len(running), 1)
        for ended in launches:
            if ended is not running[0]:
                self.assertEqual(ended.returncode, 0, ended.stderr_path.read_text())
        s.process = running[0]
        self.hosted(s)
        wait_until(lambda: s.visible_windows("quelmor"), 10, "main on the screen")
        # Late reopens have their chance to make a second "main".
        nothing_happens_within(2, "a second main window",
                               lambda: len(s.visible_windows("quelmor")) > 1)
        self.assertIsNone(s.process.poll())
        lines, rest = log_lines(s.log_path)
        self.assertEqual(rest, b"")
        records = [json.loads(line) for line in lines]
        self.assertEqual({r["pid"] for r in records}, {s.process.pid})
        self.assertEqual([r["msg"] for r in records].count("app_started"), 1)
        self.assertEqual([r for r in records if r["msg"] == "native_log"], [])
        mains = [r for r in records if r["msg"] == "page_load_finished"
                 and r["context"]["surface"] == "hosted"]
        self.assertEqual({r["context"]["window"] for r in mains}, {"main"})


class KilledMidBurstTest(FaultCase):
    @session_test
    def test_a_kill_mid_burst_keeps_every_whole_line_and_the_next_run_appends_cleanly(self, s):
        self.hosted(s)
        s.wait_for_report(lambda r: r["event"] == "loaded")
        s.send_keys("r")
        wait_until(lambda: len(s.records("console_warn")) > 200, 30, "the burst to be written")
        s.process.send_signal(signal.SIGKILL)
        s.process.wait(timeout=10)
        lines, torn = log_lines(s.log_path)
        for line in lines:
            json.loads(line)  # every whole line is a whole record
        written_before = len(lines)

        s.process = s.launch([os.environ["E2E_SHELL"]], name="restarted")
        s.wait_for_log_event("app_started", lambda r: r["pid"] == s.process.pid, timeout=30)
        self.hosted(s, after=written_before)
        lines, rest = log_lines(s.log_path)
        self.assertEqual(rest, b"")
        damaged = [line for line in lines[written_before:] if not is_record(line)]
        # At most the line the kill cut short, on a line of its own; everything after it whole.
        self.assertEqual(damaged, [torn] if torn else [])
        restarted = [json.loads(line) for line in lines[written_before:] if is_record(line)]
        self.assertEqual(restarted[0]["msg"], "app_started")
        self.assertEqual({r["pid"] for r in restarted}, {s.process.pid})


def is_record(line):
    try:
        return isinstance(json.loads(line), dict)
    except ValueError:
        return False


class WebProcessCrashTest(FaultCase):
    @session_test
    def test_a_killed_web_process_leaves_the_shell_and_other_windows_and_reload_recovers(self, s):
        self.hosted(s)
        first = s.wait_for_report(lambda r: r["event"] == "loaded")["page"]
        main_window = s.find_window("quelmor")
        # The processes that serve "main" now; window-1 gets its own.
        mains = web_processes(s.process.pid)
        self.assertTrue(mains)
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        s.send_keys("ctrl+n")
        self.hosted(s, "window-1", after=log_mark)
        other = s.wait_for_report(lambda r: r["event"] == "loaded", after=report_mark)["page"]
        self.assertNotEqual(other, first)

        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        for pid in mains:
            os.kill(pid, signal.SIGKILL)
        s.wait_for_log_event("web_content_process_reloaded", after=log_mark)
        self.hosted(s, "main", after=log_mark)
        again = s.wait_for_report(lambda r: r["event"] == "loaded", after=report_mark)["page"]
        self.assertNotIn(again, (first, other))
        self.assertIsNone(s.process.poll())

        # window-1 kept its page and still takes keys (it has the focus).
        self.assertEqual(self.page_taking_keys(s), other)

        # Reload in main brings its page back once more.
        s.xdotool("windowactivate", "--sync", main_window)
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        s.send_keys("ctrl+r")
        s.wait_for_log_event("native_menu_action", lambda r: r["message"] == "reload",
                             after=log_mark)
        reloaded = s.wait_for_report(lambda r: r["event"] == "loaded", after=report_mark)
        self.assertNotIn(reloaded["page"], (first, other, again))


class StuckPageTest(FaultCase):
    # The engine calls a page unresponsive once it has not answered for 3 s; the menu's keys may
    # take that long, and a little more.
    FEW_SECONDS = 8

    def spin(self, s):
        report_mark = len(s.hosted_server.reports)
        s.send_keys("s")
        return s.wait_for_report(lambda r: r["event"] == "spinning", after=report_mark)["page"]

    @session_test
    def test_a_page_in_an_endless_loop_leaves_the_menu_keys_reload_and_home_working(self, s):
        self.hosted(s)
        first = s.wait_for_report(lambda r: r["event"] == "loaded")["page"]
        main_window = s.find_window("quelmor")
        self.assertEqual(self.spin(s), first)

        # New Window, pressed while the page is stuck, opens a window with the hosted page.
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        pressed = time.monotonic()
        s.send_keys("ctrl+n")
        self.hosted(s, "window-1", after=log_mark, timeout=30)
        self.assertLess(time.monotonic() - pressed, self.FEW_SECONDS)
        other = s.wait_for_report(lambda r: r["event"] == "loaded", after=report_mark)["page"]

        # Reload in the stuck window brings its page back, in a fresh web process.
        s.xdotool("windowactivate", "--sync", main_window)
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        pressed = time.monotonic()
        s.send_keys("ctrl+r")
        self.hosted(s, "main", after=log_mark, timeout=30)
        self.assertLess(time.monotonic() - pressed, self.FEW_SECONDS)
        reloaded = s.wait_for_report(lambda r: r["event"] == "loaded", after=report_mark)["page"]
        self.assertNotIn(reloaded, (first, other))

        # Stuck again, and Home this time: the start page, then the hosted page once more.
        self.assertEqual(self.spin(s), reloaded)
        home = self.press_home(s)

        # Nothing else was lost: the recovered page takes keys, window-1 kept its page, each
        # menu key acted once, and no window more opened.
        self.assertEqual(self.page_taking_keys(s), home)
        actions = [r["message"] for r in s.records("native_menu_action")]
        self.assertEqual(actions, ["new", "reload", "home"])
        self.assertEqual(len(s.visible_windows("quelmor")), 2)
        self.assertNotIn("window-2", {r["context"]["window"] for r in s.records("page_load_started")})
        self.assertIsNone(s.process.poll())


class TakenKeyTest(FaultCase):
    # A page that takes a menu's key for itself (preventDefault) and then stays busy, in its
    # handler or in a task right after it, for longer than the engine's 3 s before it calls the
    # page unresponsive.
    CASES = (("t", "ctrl+w"), ("u", "ctrl+w"), ("t", "ctrl+r"), ("u", "ctrl+r"), ("u", "ctrl+n"))

    @session_test
    def test_a_key_the_page_took_stays_the_pages_while_the_page_is_busy_after_it(self, s):
        self.hosted(s)
        page = s.wait_for_report(lambda r: r["event"] == "loaded")["page"]
        start = s.mark()
        for mode, key in self.CASES:
            with self.subTest(mode=mode, key=key):
                report_mark = len(s.hosted_server.reports)
                s.send_keys(mode)
                s.wait_for_report(lambda r: r["event"] == "key" and r["key"] == mode,
                                  after=report_mark)
                s.send_keys(key)
                took = s.wait_for_report(lambda r: r["event"] == "took", after=report_mark)
                self.assertEqual(took["key"], key[-1])
                done = s.wait_for_report(lambda r: r["event"] == "busy-done", after=report_mark,
                                         timeout=20)
                # The same document, in the same window: nothing closed or reloaded it.
                self.assertEqual(done["page"], page)
        self.assertEqual(self.page_taking_keys(s), page)
        since = [r["msg"] for r in s.records()[start:]]
        self.assertNotIn("native_menu_action", since)
        self.assertNotIn("page_load_started", since)
        self.assertEqual(len(s.visible_windows("quelmor")), 1)


class HeldKeyTest(FaultCase):
    # Held this long, a key repeats a score of times at the X server's default delay and rate.
    HOLD_SECONDS = 1.5

    @session_test
    def test_the_repeats_of_a_held_key_the_page_took_stay_the_pages_while_the_page_is_busy(self, s):
        self.hosted(s)
        page = s.wait_for_report(lambda r: r["event"] == "loaded")["page"]
        start, report_mark = s.mark(), len(s.hosted_server.reports)
        s.send_keys("h")
        s.wait_for_report(lambda r: r["event"] == "key" and r["key"] == "h", after=report_mark)
        s.xdotool("keydown", "ctrl+n")
        time.sleep(self.HOLD_SECONDS)  # the user holds the key down
        s.xdotool("keyup", "ctrl+n")
        done = s.wait_for_report(lambda r: r["event"] == "busy-done", after=report_mark,
                                 timeout=20)
        self.assertEqual(done["page"], page)

        # The page answers again and gets the repeats, in order, before the next key.
        self.assertEqual(self.page_taking_keys(s), page)
        held = [r["repeat"] for r in s.hosted_server.reports[report_mark:] if r["event"] == "held"]
        self.assertEqual(held[0], False)
        self.assertGreater(len(held), 5, "the key did not repeat")
        self.assertTrue(all(held[1:]), held)
        since = [r["msg"] for r in s.records()[start:]]
        self.assertNotIn("native_menu_action", since)
        self.assertNotIn("page_load_started", since)
        self.assertEqual(len(s.visible_windows("quelmor")), 1)


class DialogLoopTest(FaultCase):
    # The engine counts a page that shows a script dialog as answering, though it runs nothing
    # else until the dialog is closed; a page that shows one after another never does.
    def dialogs(self, s):
        report_mark = len(s.hosted_server.reports)
        s.send_keys("d")
        page = s.wait_for_report(lambda r: r["event"] == "dialogs", after=report_mark)["page"]
        x, y, width, height = s.window_box("quelmor")

        def dialog_shown(screen):
            # The engine dims the page (green) around its dialog (light grey, in the middle).
            red, green, blue = screen.pixel(x + 40, y + height - 60)
            return green < 120 and green > red and min(screen.pixel(x + width // 2,
                                                                    y + height // 2)) > 0xd0

        s.wait_for_screen("dialog", dialog_shown, "the page's alert")
        return page

    @session_test
    def test_home_and_reload_act_at_the_first_press_while_the_page_shows_alert_after_alert(self, s):
        self.hosted(s)
        first = s.wait_for_report(lambda r: r["event"] == "loaded")["page"]
        self.assertEqual(self.dialogs(s), first)
        home = self.press_home(s)

        self.assertEqual(self.dialogs(s), home)
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        s.send_keys("ctrl+r")
        self.hosted(s, "main", after=log_mark, timeout=30)
        reloaded = s.wait_for_report(lambda r: r["event"] == "loaded", after=report_mark)["page"]
        self.assertNotIn(reloaded, (first, home))

        # No dialog of the replaced pages is left over the new one, holding its keys.
        self.assertEqual(self.page_taking_keys(s), reloaded)
        actions = [r["message"] for r in s.records("native_menu_action")]
        self.assertEqual(actions, ["home", "reload"])


if __name__ == "__main__":
    unittest.main()
