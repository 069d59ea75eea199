"""The menu bar for real: accelerators, items changed from another thread, the standard
commands and the windows menu."""

import unittest

from driver_session import DriverCase
from harness import is_dark, is_white, session_test, shows_text


def menu_box(s, title):
    """Where a window's menus drop down: below its menu bar, across the window."""
    x, y, width, _ = s.window_box(title)
    return (x, y + 26, width, 220)


class MenuTest(DriverCase):
    @session_test
    def test_accelerators_reach_the_menu_handler(self, s):
        s.ready()
        # xdotool names: "plus" is Shift+= on the keyboard; GTK matches it to Ctrl+Plus.
        for keys, item in [("ctrl+plus", "zoom-in"), ("ctrl+0", "zoom-reset"), ("ctrl+n", "new")]:
            with self.subTest(item):
                mark = s.mark()
                s.send_keys(keys)
                s.wait_for_log_event("menu_event", {"id": item}, after=mark)
        # New Window builds its window from a worker thread.
        s.wait_for_log_event("window_built", {"window": "window-1", "ok": True})
        s.ready("window-1")
        self.assertEqual(s.control("windows")["value"], ["main", "window-1"])
        # Standard commands never reach the handler.
        self.assertEqual({r["context"]["id"] for r in s.records("menu_event")},
                         {"zoom-in", "zoom-reset", "new"})

    @session_test
    def test_an_item_changed_from_another_thread_changes_in_every_window(self, s):
        s.ready()
        s.send_keys("ctrl+n")
        s.ready("window-1")
        self.assertTrue(s.control("menu_text", text="Renamed Item")["ok"])
        self.assertTrue(s.control("menu_enabled", enabled=False)["ok"])
        # F10 opens the first menu of the focused window (window-1): white, with its items' text.
        box = menu_box(s, "quelmor-e2e window-1")
        s.send_keys("F10")
        s.wait_for_screen("renamed-and-disabled-in-window-1",
                          lambda screen: screen.count(box, is_white) > 20000
                          and screen.count(box, is_dark) > 200,
                          "the first menu of window-1")
        s.send_keys("Escape")
        self.assertTrue(s.control("menu_enabled", enabled=True)["ok"])
        mark = s.mark()
        self.assertTrue(s.control("set_focus", window="main")["ok"])
        s.wait_for_log_event("window_event", {"event": "focused", "focused": True,
                                              "window": "main"}, after=mark)
        mark = s.mark()
        # About is the first entry; the changed item the second.
        s.send_keys("F10", "Down", "Down", "Return")
        s.wait_for_log_event("menu_event", {"id": "check"}, after=mark)

    @session_test
    def test_editing_commands_act_on_the_focused_page(self, s):
        s.ready()
        s.eval("document.getElementById('source').focus()")
        s.send_keys("ctrl+a", "ctrl+c")
        s.eval("const target = document.getElementById('target'); target.focus();"
               "target.addEventListener('input', () => e2e.report('pasted', {value: target.value}),"
               " {once: true})")
        s.send_keys("ctrl+v")
        self.assertEqual(s.wait_for_log_event("pasted")["context"]["value"], "copied text")

    @session_test
    def test_the_windows_menu_lists_the_open_windows(self, s):
        s.ready()
        s.send_keys("ctrl+n")
        s.ready("window-1")
        # The fifth menu is the windows menu; it drops down over the page, which had less white.
        box = menu_box(s, "quelmor-e2e window-1")
        white_before = s.pixels("before-windows-menu").count(box, is_white)
        s.send_keys("F10", "Right", "Right", "Right", "Right")
        s.wait_for_screen("windows-menu",
                          lambda screen: screen.count(box, is_white) - white_before > 15000
                          and screen.count(box, is_dark) > 200,
                          "the windows menu")
        s.send_keys("Escape", "Escape")
        # Choosing a listed window brings it forward: the list follows Minimize, Zoom and
        # Close Window.
        mark = s.mark()
        s.send_keys("F10", "Right", "Right", "Right", "Right", "Down", "Down", "Down", "Down",
                    "Return")
        s.wait_for_log_event("window_event", {"event": "focused", "focused": True,
                                              "window": "main"}, after=mark)

    @session_test
    def test_quit_ends_the_application_through_the_exit_path(self, s):
        s.ready()
        s.send_keys("ctrl+q")
        s.wait_for_log_event("run_event", {"event": "exit_requested"})
        s.wait_for_log_event("run_event", {"event": "exit"})
        self.assertEqual(s.process.wait(timeout=10), 0)
        events = [r["context"]["event"] for r in s.records("run_event")]
        self.assertEqual(events, ["ready", "exit_requested", "exit"])

    @session_test
    def test_about_shows_the_name_and_version(self, s):
        s.ready()
        s.send_keys("F10", "Down", "Return")
        # Name, version and the Close button are dark text in the dialog.
        box = s.window_box("About quelmor-e2e")
        s.wait_for_screen("about", shows_text(box), "the About dialog's text")


if __name__ == "__main__":
    unittest.main()
