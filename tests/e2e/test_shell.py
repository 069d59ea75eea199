"""The shell itself (its test build, whose hosted URL is this test's loopback server): the start
page waiting for the hosted product, page loads in the log, the window's size, keys reaching the
page before the menu, the menu's accelerators acting on the focused window, quitting, and a second
launch handed to the running instance."""

import os
import time
import unittest

from harness import Session, session_test, wait_until

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))


def loads(session, window):
    """(record, surface) of every page load of `window` so far, in order."""
    return [(r["msg"], r["context"]["surface"]) for r in session.records()
            if r.get("msg", "").startswith("page_load_")
            and (r.get("context") or {}).get("window") == window]


class ShellCase(unittest.TestCase):
    hosted_up = True
    screen = (1280, 800)

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="shell", hosted_up=self.hosted_up,
                       screen=self.screen)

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


class WindowSizeTest(ShellCase):
    # The configured window is larger than the harness's usual screen.
    screen = (1920, 1200)

    @session_test
    def test_the_configured_sizes_are_the_page_area_below_the_menu_bar(self, s):
        self.hosted(s)
        loaded = s.wait_for_report(lambda r: r["event"] == "loaded")
        self.assertEqual((loaded["width"], loaded["height"]), (1440, 960))
        # Asked to shrink far below it, the window stops where the page has the minimum size.
        mark = len(s.hosted_server.reports)
        s.xdotool("windowsize", s.find_window("quelmor"), 300, 200)
        try:
            s.wait_for_report(lambda r: r["event"] == "resize"
                              and (r["width"], r["height"]) == (900, 640), after=mark)
        except AssertionError:
            sizes = [(r["width"], r["height"]) for r in s.hosted_server.reports[mark:]]
            self.fail(f"the page never had the minimum size 900 x 640; it had {sizes}")


class KeyRoutingTest(ShellCase):
    @session_test
    def test_the_page_gets_keys_first_and_the_menu_only_those_it_leaves(self, s):
        self.hosted(s)
        s.wait_for_report(lambda r: r["event"] == "loaded")
        s.send_keys("a", "b", "c")
        # Undo and Find are the page's own: it gets both keys and the menu does neither; the
        # menu's Undo would take back the typing.
        mark, log_mark = len(s.hosted_server.reports), s.mark()
        s.send_keys("ctrl+z", "ctrl+f")
        undo = s.wait_for_report(lambda r: r["event"] == "key" and r["key"] == "z", after=mark)
        self.assertEqual((undo["prevented"], undo["value"]), (True, "abc"))
        s.wait_for_report(lambda r: r["event"] == "key" and r["key"] == "f", after=mark)
        # A key the page leaves alone reaches the menu after the page: New Window. Keys are
        # handled in order, so whatever the menu did for the first two has happened by now.
        s.send_keys("ctrl+n")
        new = s.wait_for_report(lambda r: r["event"] == "key" and r["key"] == "n", after=mark)
        self.assertEqual((new["prevented"], new["value"]), (False, "abc"))
        self.hosted(s, window="window-1")
        self.assertEqual([r["message"] for r in s.records()[log_mark:]
                          if r["msg"] == "native_menu_action"], ["new"])
        # Quit is not the page's to refuse, although this page tries.
        s.wait_for_report(lambda r: r["event"] == "loaded", after=mark)
        s.send_keys("ctrl+q")
        s.wait_for_log_event("app_exited")
        self.assertEqual(s.process.wait(timeout=10), 0)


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



class SecondLaunchTest(ShellCase):
    def assert_only_the_first_instance_wrote(self, s):
        self.assertEqual({r["pid"] for r in s.records()}, {s.process.pid})
        self.assertEqual(len(s.records("app_started")), 1)
        self.assertEqual(s.records("app_exited"), [])

    @session_test
    def test_a_second_launch_brings_main_back_and_leaves_the_log_alone(self, s):
        self.hosted(s)
        s.find_window("quelmor")
        # Minimised, "main" is not visible: the reopen shows it again.
        s.send_keys("ctrl+m")
        wait_until(lambda: not s.visible_windows("quelmor"), 10, "main to be minimised")
        second = s.launch([os.environ["E2E_SHELL"]], name="second")
        self.assertEqual(second.wait(timeout=20), 0)
        s.find_window("quelmor")

        # Closed, "main" is made again, on the start page for the hosted URL.
        s.send_keys("ctrl+w")
        wait_until(lambda: not s.visible_windows("quelmor"), 10, "main to close")
        log_mark = s.mark()
        third = s.launch([os.environ["E2E_SHELL"]], name="second")
        self.assertEqual(third.wait(timeout=20), 0)
        s.wait_for_log_event("page_load_finished", {"window": "main", "surface": "start"},
                             after=log_mark)
        self.hosted(s, after=log_mark)
        s.find_window("quelmor")
        self.assertIsNone(s.process.poll())
        self.assert_only_the_first_instance_wrote(s)

    @session_test
    def test_without_a_bus_the_log_lock_keeps_a_second_launch_out(self, s):
        self.hosted(s)
        second = s.launch([os.environ["E2E_SHELL"]], name="second",
                          env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"})
        self.assertEqual(second.wait(timeout=20), 1)
        self.assertIn("quelmor is already running", second.stderr_path.read_text())
        self.assertIsNone(s.process.poll())
        self.assert_only_the_first_instance_wrote(s)


if __name__ == "__main__":
    unittest.main()
