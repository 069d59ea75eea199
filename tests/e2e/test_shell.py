"""The shell itself (its test build, whose hosted URL is this test's loopback server): the start
page waiting for the hosted product, page loads in the log, the menu's accelerators acting on
the focused window, and quitting."""

import os
import time
import unittest

from harness import Session, session_test

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))


def loads(session, window):
    """(record, surface) of every page load of `window` so far, in order."""
    return [(r["msg"], r["context"]["surface"]) for r in session.records()
            if r.get("msg", "").startswith("page_load_")
            and (r.get("context") or {}).get("window") == window]


class ShellCase(unittest.TestCase):
    hosted_up = True

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="shell", hosted_up=self.hosted_up)

    def hosted(self, s, window="main", after=0, timeout=20):
        return s.wait_for_log_event("page_load_finished", {"window": window, "surface": "hosted"},
                                    timeout=timeout, after=after)


class OfflineStartTest(ShellCase):
    hosted_up = False

    @session_test
    def test_the_start_page_waits_until_the_hosted_product_answers(self, s):
        s.wait_for_log_event("page_load_finished", {"window": "main", "surface": "start"},
                             timeout=20)
        self.assertEqual(s.records()[0]["msg"], "app_started")
        # The first probe is refused at once; the page then shows its offline state.
        s.find_window("quelmor")
        time.sleep(1.0)
        s.screenshot("offline-start-page")
        self.assertEqual(loads(s, "main"), [("page_load_started", "start"),
                                            ("page_load_finished", "start")])
        s.start_hosted()
        # The next retry comes at most 4 s later (2 s after the first failure, 4 s after a
        # second one); the page then replaces itself with the hosted page.
        self.hosted(s, timeout=15)
        s.wait_for_report(lambda r: r["event"] == "loaded")
        self.assertEqual(loads(s, "main"), [("page_load_started", "start"),
                                            ("page_load_finished", "start"),
                                            ("page_load_started", "hosted"),
                                            ("page_load_finished", "hosted")])
        s.screenshot("hosted-page")


class MenuActionTest(ShellCase):
    @session_test
    def test_accelerators_act_on_the_focused_window(self, s):
        self.hosted(s)
        first = s.wait_for_report(lambda r: r["event"] == "loaded")
        page = first["page"]

        # xdotool names: "plus" is Shift+= on the keyboard; GTK matches it to Ctrl+Plus.
        mark = len(s.hosted_server.reports)
        s.send_keys("ctrl+plus")
        s.wait_for_report(lambda r: r["page"] == page and r["zoom"] == "1.1", after=mark)
        s.send_keys("ctrl+minus", "ctrl+minus")
        s.wait_for_report(lambda r: r["page"] == page and r["zoom"] == "0.9", after=mark)
        s.send_keys("ctrl+0")
        s.wait_for_report(lambda r: r["page"] == page and r["zoom"] == "1", after=mark)

        # Reload: the same window loads the hosted page again, as a new document.
        mark, log_mark = len(s.hosted_server.reports), s.mark()
        s.send_keys("ctrl+r")
        s.wait_for_log_event("native_menu_action", lambda r: r["message"] == "reload",
                             after=log_mark)
        reloaded = s.wait_for_report(lambda r: r["event"] == "loaded", after=mark)
        self.assertNotEqual(reloaded["page"], page)
        self.hosted(s, after=log_mark)

        # Home goes through the start page back to the hosted URL.
        log_mark = s.mark()
        s.send_keys("ctrl+shift+h")
        self.hosted(s, after=log_mark)
        surfaces = [surface for _, surface in loads(s, "main")[-4:]]
        self.assertEqual(surfaces, ["start", "start", "hosted", "hosted"])

        # New Window opens "window-1" on the start page, which moves on to the hosted page; the
        # new window has the focus, so Reload acts on it and not on "main".
        s.send_keys("ctrl+n")
        self.hosted(s, window="window-1")
        log_mark = s.mark()
        s.send_keys("ctrl+r")
        self.hosted(s, window="window-1", after=log_mark)
        self.assertEqual([r for r in s.records()[log_mark:]
                          if (r.get("context") or {}).get("window") == "main"], [])


class QuitTest(ShellCase):
    @session_test
    def test_quitting_writes_app_exited_and_ends_with_status_0(self, s):
        self.hosted(s)
        s.send_keys("ctrl+q")
        s.wait_for_log_event("app_exited")
        self.assertEqual(s.process.wait(timeout=10), 0)

    @session_test
    def test_sigterm_ends_it_the_same_way(self, s):
        self.hosted(s)
        self.assertEqual(s.stop_program(), 0)
        s.wait_for_log_event("app_exited")

    @session_test
    def test_a_second_launch_shows_the_running_instance_and_ends(self, s):
        self.hosted(s)
        second = s.launch([os.environ["E2E_SHELL"]], name="second")
        self.assertEqual(second.wait(timeout=20), 0)
        self.assertIsNone(s.process.poll())


if __name__ == "__main__":
    unittest.main()
