"""The shell itself (its test build, whose hosted URL is this test's loopback server): the start
page waiting for the hosted product, page loads in the log, the window's size, keys reaching the
page before the menu, the menu's accelerators acting on the focused window, quitting, and a second
launch handed to the running instance."""

import os
import signal
import subprocess
import unittest

from harness import Session, session_test, wait_until

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))


def loads(session, window):
    """(record, surface) of every page load of `window` so far, in order."""
    return [(r["msg"], r["context"]["surface"]) for r in session.records()
            if r.get("msg", "").startswith("page_load_")
            and (r.get("context") or {}).get("window") == window]


def screen_pixels(path):
    """(width, height, RGB bytes) of a screenshot."""
    data = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], capture_output=True,
                          check=True).stdout
    magic, width, height, _, pixels = data.split(maxsplit=4)
    assert magic == b"P6"
    return int(width), int(height), pixels


def colour_count(path, colour):
    """How many pixels of the screenshot have exactly this colour ("#rrggbb")."""
    width, height, pixels = screen_pixels(path)
    wanted = bytes.fromhex(colour[1:])
    return sum(1 for i in range(0, width * height * 3, 3) if pixels[i:i + 3] == wanted)


START_MARK = bytes.fromhex("b8572d")  # the mark's square, in the light appearance


def start_page_state(path):
    """What the screenshot shows of the start page: None when its mark is not on the screen,
    "offline" when dark text (the offline block's title and button) stands below the mark, else
    "loading" (the status line and the progress bar, both lighter)."""
    width, height, pixels = screen_pixels(path)
    at = pixels.find(START_MARK)
    while at != -1 and at % 3:
        at = pixels.find(START_MARK, at + 1)
    if at == -1:
        return None
    mark_x, mark_y = (at // 3) % width, (at // 3) // width
    dark = 0
    for y in range(mark_y + 45, min(mark_y + 200, height)):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        for x in range(max(mark_x - 200, 0), min(mark_x + 400, width)):
            if max(row[3 * x:3 * x + 3]) < 0x60:
                dark += 1
    return "offline" if dark > 30 else "loading"


class ShellCase(unittest.TestCase):
    hosted_up = True
    hosted_folder = "shell"
    hosted_reset_gets = False
    screen = (1280, 800)

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted=self.hosted_folder, hosted_up=self.hosted_up,
                       hosted_reset_gets=self.hosted_reset_gets, screen=self.screen)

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
        s.wait_for_screen("offline-start-page",
                          lambda screen: start_page_state(screen.path) == "offline",
                          "the start page's offline state")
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
        s.wait_for_screen("hosted-page", lambda screen: start_page_state(screen.path) is None,
                          "the hosted page in place of the start page")


class FailedHostedLoadTest(ShellCase):
    hosted_reset_gets = True  # the probe is answered, the page request's connection reset

    @session_test
    def test_the_start_page_stays_and_retries_when_the_page_load_fails_after_the_probe(self, s):
        server = s.hosted_server

        def requests(method, after=0.0):
            return [r for r in server.requests if r[0] == method and r[2] > after]

        first_get = wait_until(lambda: requests("GET"), 20, "the page request")[0]
        started = s.wait_for_log_event("page_load_started", {"window": "main", "surface": "hosted"})
        # The failed load ends on the page that stays: the start page, not an error page.
        finished = s.wait_for_log_event("page_load_finished", {"window": "main"},
                                        after=s.records().index(started) + 1)
        self.assertEqual(finished["context"]["surface"], "start")
        self.assertEqual(start_page_state(s.screenshot("start-page-after-failed-load")),
                         "loading")

        # 20 s after it navigated, the start page shows its offline state...
        s.wait_for_screen("offline-after-failed-load",
                          lambda screen: start_page_state(screen.path) == "offline",
                          "the start page's offline state", timeout=45)
        # ...then probes again, finds the origin answering and tries the page once more.
        probe = wait_until(lambda: requests("HEAD", after=first_get[2]), 20, "a second probe")[0]
        wait_until(lambda: requests("GET", after=probe[2]), 20, "a second page request")
        self.assertNotIn(("page_load_finished", "hosted"), loads(s, "main"))


class SubFrameTest(ShellCase):
    hosted_folder = "shell-frames"

    @session_test
    def test_srcdoc_and_data_frames_of_the_hosted_page_load(self, s):
        self.hosted(s)
        for kind in ("srcdoc", "data"):
            s.wait_for_report(lambda r, kind=kind: r["event"] == "frame" and r["kind"] == kind)
        shot = s.screenshot("hosted-page-with-frames")
        # Each frame fills its 320 x 120 px box with its own colour.
        for colour in ("#2f6fd0", "#2fa05a"):
            self.assertGreater(colour_count(shot, colour), 300 * 100, colour)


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
    def test_the_configured_sizes_are_the_content_area_below_the_menu_bar(self, s):
        self.hosted(s)
        loaded = s.wait_for_report(lambda r: r["event"] == "loaded")
        # The page has the content area less the frame's strips: 6 px right, top and bottom.
        self.assertEqual((loaded["width"], loaded["height"]), (1440 - 6, 960 - 12))
        # Asked to shrink far below it, the window stops where the content has the minimum size.
        mark = len(s.hosted_server.reports)
        s.xdotool("windowsize", s.find_window("quelmor"), 300, 200)
        try:
            s.wait_for_report(lambda r: r["event"] == "resize"
                              and (r["width"], r["height"]) == (900 - 6, 640 - 12), after=mark)
        except AssertionError:
            sizes = [(r["width"], r["height"]) for r in s.hosted_server.reports[mark:]]
            self.fail(f"the page never had the minimum size 894 x 628; it had {sizes}")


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
    def test_quitting_and_sigterm_write_app_exited_and_end_with_status_0(self):
        endings = {"ctrl+q": lambda s: s.send_keys("ctrl+q"),
                   "sigterm": lambda s: s.process.send_signal(signal.SIGTERM)}
        for name, end in endings.items():
            with self.subTest(name), self.make_session(f"test_{name}_ends_it") as s:
                self.hosted(s)
                end(s)
                s.wait_for_log_event("app_exited")
                self.assertEqual(s.process.wait(timeout=10), 0)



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
