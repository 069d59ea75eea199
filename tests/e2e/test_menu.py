"""The menu bar for real: accelerators, items changed from another thread, the standard
commands and the windows menu."""

import os
import unittest

from driver_session import DriverCase
from harness import is_dark, is_white, session_test, shows_text, wait_until


def menu_box(s, title):
    """Where a window's menus drop down: below its menu bar, across the window."""
    x, y, width, _ = s.window_box(title)
    return (x, y + 26, width, 220)


def menu_rows(screen, box):
    """The text rows of the first menu dropped down in `box`, top to bottom: for each, how many
    pixels are ink (not white), how many of them dark, and where the ink ends (from the box's
    left). Separators and the page around the menu are no rows: the menu's own margin, left of
    the text, is white."""
    x, y, _, height = box
    rows, current = [], None
    for line in range(y, y + height):
        ink = []
        if is_white(screen.pixel(x + 20, line)):
            ink = [c for c in range(x + 30, x + 230) if not is_white(screen.pixel(c, line))]
        if ink:
            current = current or {"ink": 0, "dark": 0, "right": 0}
            current["ink"] += len(ink)
            current["dark"] += sum(is_dark(screen.pixel(c, line)) for c in ink)
            current["right"] = max(current["right"], ink[-1] - x)
        elif current is not None:
            rows.append(current)
            current = None
    return rows


def changed_row(screen, box):
    """The row of the changed item, second below About, once the menu shows About's text."""
    rows = menu_rows(screen, box)
    return rows[1] if len(rows) > 1 and rows[0]["dark"] > 100 else None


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
        # F10 opens the first menu of the focused window; About is its first row, the item
        # "Check Something" the second.
        window_1 = menu_box(s, "quelmor-e2e window-1")
        s.send_keys("F10")
        before = changed_row(s.wait_for_screen(
            "item-before-the-change", lambda screen: changed_row(screen, window_1),
            "the first menu of window-1"), window_1)
        s.send_keys("Escape")
        self.assertTrue(s.control("menu_text", text="Renamed Item")["ok"])
        self.assertTrue(s.control("menu_enabled", enabled=False)["ok"])

        def renamed_and_greyed(box):
            # A shorter text than before, all grey: no dark pixel in it.
            def condition(screen):
                row = changed_row(screen, box)
                return (row is not None and row["right"] < before["right"] - 10
                        and row["dark"] == 0 and row["ink"] > 100)
            return condition

        s.send_keys("F10")
        s.wait_for_screen("renamed-and-disabled-in-window-1", renamed_and_greyed(window_1),
                          "the renamed, greyed item in window-1's menu")
        s.send_keys("Escape")
        mark = s.mark()
        self.assertTrue(s.control("set_focus", window="main")["ok"])
        s.wait_for_log_event("window_event", {"event": "focused", "focused": True,
                                              "window": "main"}, after=mark)
        main = menu_box(s, "quelmor-e2e main")
        s.send_keys("F10")
        s.wait_for_screen("renamed-and-disabled-in-main", renamed_and_greyed(main),
                          "the renamed, greyed item in main's menu")
        s.send_keys("Escape")
        self.assertTrue(s.control("menu_enabled", enabled=True)["ok"])
        s.send_keys("F10")
        s.wait_for_screen("enabled-in-main",
                          lambda screen: (changed_row(screen, main) or {}).get("dark", 0) > 50,
                          "the enabled item's dark text in main's menu")
        s.send_keys("Escape")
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


class AboutTest(DriverCase):
    # The dialog's texts are read from the accessibility bus.
    session_options = {"accessibility": True}

    @session_test
    def test_about_shows_the_name_and_version(self, s):
        s.ready()
        s.send_keys("F10", "Down", "Return")
        # Name, version and the Close button are dark text in the dialog.
        box = s.window_box("About quelmor-e2e")
        s.wait_for_screen("about", shows_text(box), "the About dialog's text")
        texts = wait_until(lambda: s.accessible_texts("About quelmor-e2e"), 10,
                           "the About dialog's labels")
        self.assertIn("quelmor-e2e", texts)
        # The project's version, as the build gives it.
        self.assertIn(os.environ["E2E_VERSION"], texts)


if __name__ == "__main__":
    unittest.main()
