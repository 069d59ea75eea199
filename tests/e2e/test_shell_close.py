"""Closing a window and quitting while a page has unsaved work: the page's beforeunload handler
asks, the user answers, and "Stay" keeps the page; a page that does not answer keeps nothing
open."""

import os
import unittest

from harness import Session, session_test, wait_until

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))
QUESTION = "Leave this page?"
QUESTION_PATTERN = r"Leave this page\?"  # window titles are matched as regular expressions


class CloseCase(unittest.TestCase):
    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="shell-faults", accessibility=True)

    def loaded(self, s, window="main", after=0, report_after=0):
        s.wait_for_log_event("page_load_finished", {"window": window, "surface": "hosted"},
                             timeout=30, after=after)
        return s.wait_for_report(lambda r: r["event"] == "loaded", after=report_after)["page"]

    def key(self, s, key):
        """Types `key` into the focused page; the id of the page that got it."""
        report_mark = len(s.hosted_server.reports)
        s.send_keys(key)
        return s.wait_for_report(lambda r: r["event"] == "key" and r["key"] == key,
                                 after=report_mark)["page"]

    def asked(self, s):
        """Waits for the question and checks what it says."""
        s.find_window(QUESTION_PATTERN)
        # A question dialog's accessible name is its kind's, not its title.
        texts = wait_until(lambda: s.accessible_texts("Question"), 10, "the question's texts")
        self.assertIn(QUESTION, texts)
        self.assertIn("Changes you made may not be saved.", texts)
        s.screenshot("question")

    def gone(self, s, title=QUESTION_PATTERN):
        wait_until(lambda: not s.visible_windows(title), 10, f"no window titled {title}")


class UnsavedWorkTest(CloseCase):
    @session_test
    def test_close_and_quit_ask_the_page_and_stay_keeps_window_page_and_program(self, s):
        page = self.loaded(s)
        self.assertEqual(self.key(s, "b"), page)
        # Ctrl+W (Close Window), the window manager's close (openbox: Alt+F4) and Ctrl+Q (Quit).
        for gesture in ("ctrl+w", "alt+F4", "ctrl+q"):
            with self.subTest(gesture=gesture):
                s.send_keys(gesture)
                self.asked(s)
                s.send_keys("Escape")  # Stay on Page
                self.gone(s)
                self.assertEqual(len(s.visible_windows("quelmor")), 1)
                s.xdotool("windowactivate", "--sync", s.find_window("quelmor"))
                self.assertEqual(self.key(s, "k"), page)
        self.assertIsNone(s.process.poll())
        self.assertEqual(s.records("app_exited"), [])

        # Leave: the window goes, and the program stays (Linux has no last-window quit).
        s.send_keys("ctrl+w")
        self.asked(s)
        s.send_keys("alt+l")  # Leave Page
        self.gone(s, "quelmor")
        self.assertIsNone(s.process.poll())

    @session_test
    def test_quit_asks_each_window_and_ends_only_when_every_page_lets_it(self, s):
        first = self.loaded(s)
        log_mark, report_mark = s.mark(), len(s.hosted_server.reports)
        s.send_keys("ctrl+n")
        second = self.loaded(s, "window-1", after=log_mark, report_after=report_mark)
        self.assertEqual(self.key(s, "b"), second)
        # The first window's page has no handler; Stay in the second keeps both.
        s.send_keys("ctrl+q")
        self.asked(s)
        s.send_keys("Escape")
        self.gone(s)
        self.assertEqual(len(s.visible_windows("quelmor")), 2)
        self.assertEqual(self.key(s, "k"), second)
        main = [w for w in s.visible_windows("quelmor") if w != s.xdotool("getactivewindow").strip()]
        s.xdotool("windowactivate", "--sync", main[0])
        self.assertEqual(self.key(s, "k"), first)
        self.assertIsNone(s.process.poll())

        s.send_keys("ctrl+q")
        self.asked(s)
        s.send_keys("alt+l")
        self.assertEqual(s.process.wait(timeout=20), 0)
        self.assertEqual(len(s.records("app_exited")), 1)

    @session_test
    def test_a_page_that_does_not_answer_keeps_its_window_from_closing_no_longer(self, s):
        page = self.loaded(s)
        self.assertEqual(self.key(s, "b"), page)
        report_mark = len(s.hosted_server.reports)
        s.send_keys("s")
        s.wait_for_report(lambda r: r["event"] == "spinning", after=report_mark)
        s.send_keys("ctrl+w")
        self.gone(s, "quelmor")
        self.assertEqual(s.visible_windows(QUESTION_PATTERN), [])
        self.assertIsNone(s.process.poll())

    @session_test
    def test_a_termination_signal_ends_the_program_without_asking(self, s):
        page = self.loaded(s)
        self.assertEqual(self.key(s, "b"), page)
        self.assertEqual(s.stop_program(timeout=10), 0)
        self.assertEqual(len(s.records("app_exited")), 1)


if __name__ == "__main__":
    unittest.main()
