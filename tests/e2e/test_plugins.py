"""The plugins' system side for real: GTK message dialogs, notifications without a server, xdg-open,
and the window-state file."""

import json
import unittest

from driver_session import DriverCase
from harness import session_test, shows_text, wait_until


class DialogTest(DriverCase):
    @session_test
    def test_a_dialog_is_shown_and_its_answer_arrives(self, s):
        s.ready()
        self.assertTrue(s.control("dialog", message="Shown without waiting", title="Notice")["ok"])
        box = s.window_box("Notice")
        s.wait_for_screen("dialog", shows_text(box), "the dialog's message and button")
        s.send_keys("Return")
        answer = s.wait_for_log_event("dialog_answer")["context"]
        self.assertEqual(answer, {"accepted": True, "blocking": False})

    @session_test
    def test_a_blocking_dialog_from_a_worker_is_answered_on_the_main_thread(self, s):
        s.ready()
        self.assertTrue(s.control("dialog", message="Install the update?", title="Update",
                                  custom=True, blocking=True)["ok"])
        box = s.window_box("Update")
        s.wait_for_screen("blocking-dialog", shows_text(box), "the dialog's message and buttons")
        # The main thread keeps working while the worker waits.
        self.assertEqual(s.control("is_focused")["value"], False)
        s.send_keys("Escape")
        answer = s.wait_for_log_event("dialog_answer")["context"]
        self.assertEqual(answer, {"accepted": False, "blocking": True})


class NotificationTest(DriverCase):
    @session_test
    def test_without_a_notification_daemon_notifying_fails(self, s):
        s.ready()
        self.assertEqual(s.call("granted", "plugin:notification|is_permission_granted")["value"],
                         True)
        result = s.call("notify", "plugin:notification|notify",
                        {"options": {"title": "Hello", "body": "from the page"}})
        self.assertFalse(result["ok"])
        self.assertIn("the notification was not shown", result["error"])
        # The program goes on.
        self.assertTrue(s.call("after", "e2e_echo", {})["ok"])


class OpenerTest(DriverCase):
    @session_test
    def test_the_url_reaches_xdg_open_as_one_argument(self, s):
        s.ready()
        tricky = "https://example.test/a b?c=1&d=$(touch /tmp/e2e-pwned);e"
        result = s.control("open_url", url=tricky)
        self.assertTrue(result["ok"])
        self.assertEqual(s.opened_urls(),
                         ["https://example.test/a%20b?c=1&d=$(touch%20/tmp/e2e-pwned);e"])


class WindowStateTest(DriverCase):
    def state_file(self, s, base=".config"):
        return s.home / base / "example.quelmor.desktop" / ".window-state.json"

    @session_test
    def test_geometry_is_saved_on_change_and_close_and_restored_at_the_next_start(self, s):
        s.ready()
        window = s.find_window("quelmor-e2e main")
        s.xdotool("windowsize", window, 760, 520)
        s.xdotool("windowmove", window, 300, 160)
        s.wait_for_log_event("window_event", {"event": "resized", "width": 750})

        def saved_size():
            if not self.state_file(s).exists():
                return None
            main = json.loads(self.state_file(s).read_text()).get("main", {})
            return (main.get("width"), main.get("height")) == (750, 510)

        wait_until(saved_size, 10, "the new size in the state file")
        # A popup is filtered out by its label.
        s.eval("window.open('', '_blank', 'width=200,height=100')")
        s.wait_for_log_event("popup_built")
        s.send_keys("ctrl+q")
        s.wait_for_log_event("run_event", {"event": "exit"})
        self.assertEqual(s.process.wait(timeout=10), 0)
        saved = json.loads(self.state_file(s).read_text())
        self.assertEqual(list(saved), ["main"])
        main = saved["main"]
        self.assertFalse(main["maximized"])
        self.assertFalse(main["fullscreen"])
        self.assertTrue(main["visible"])

        # The next run restores the window where it was.
        s.relaunch()
        window = s.find_window("quelmor-e2e main")

        def restored():
            x, y, width, height = s.geometry(window)
            return (width, height) == (760, 520) and abs(x - 300) + abs(y - 160) < 12

        wait_until(restored, 10, "the window at its saved place and size")

    @session_test
    def test_a_maximised_window_comes_back_maximised_with_its_old_size_saved(self, s):
        s.ready()
        # The window's size as GTK keeps it: the content's 900 x 640 and the menu bar above it,
        # without the thin border GTK draws around the window.
        *_, width, height = s.geometry(s.find_window("quelmor-e2e main"))
        content_width = s.control("native_layout", window="main")["value"]["superview"][0]
        border = (width - content_width) // 2
        width, height = width - 2 * border, height - 2 * border
        self.assertTrue(s.call("zoom", "plugin:window|internal_toggle_maximize")["ok"])
        s.wait_for_log_event("window_event", {"event": "resized", "width": 1280})
        s.send_keys("ctrl+w")
        s.wait_for_log_event("window_event", {"event": "destroyed", "window": "main"})
        main = json.loads(self.state_file(s).read_text())["main"]
        self.assertTrue(main["maximized"])
        self.assertEqual((main["width"], main["height"]), (width, height))
        # No window is left for a key to reach; the session's end is a signal.
        self.assertEqual(s.stop_program(), 0)

        mark = s.relaunch()
        s.wait_for_log_event("window_event", {"event": "resized", "width": 1280}, after=mark)
        # Leaving the maximised state brings the saved size back.
        mark = s.mark()
        self.assertTrue(s.call("unzoom", "plugin:window|internal_toggle_maximize")["ok"])
        s.wait_for_log_event("window_event", {"event": "resized", "width": 900}, after=mark)


class ConfigHomeTest(DriverCase):
    @session_test
    def test_the_file_follows_xdg_config_home(self, s):
        s.ready()
        s.send_keys("ctrl+w")
        s.wait_for_log_event("window_event", {"event": "destroyed", "window": "main"})
        path = s.home / "elsewhere" / "example.quelmor.desktop" / ".window-state.json"
        self.assertIn("main", json.loads(path.read_text()))
        self.assertFalse((s.home / ".config" / "example.quelmor.desktop").exists())

    def make_session(self, name):
        session = super().make_session(name)
        session.extra_env["XDG_CONFIG_HOME"] = "{HOME}/elsewhere"
        return session


if __name__ == "__main__":
    unittest.main()
