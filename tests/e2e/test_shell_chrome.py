"""The window frame and chrome of the shell's test build under openbox: the strips around the web
view show the page's surface colour and follow it, move the window and zoom it on a double click
of the primary button (no other button); full screen, also from a maximised window, takes them
away and tells the page; a press in a marked page header moves the window; the zoom control stays
hidden; the find bar marks its match while its field has the focus and leaves it selected."""

import os
import subprocess
import unittest

from harness import (Session, nothing_happens_within, session_test, wait_out_double_click,
                     wait_until)

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))
SCREEN = (1920, 1200)
CONTENT = (1440, 960)  # the configured inner size: the frame view's area below the menu bar
INSET = 6
SURFACE = (46, 107, 143)  # the fixture's --surface-sidebar
CHANGED = (143, 46, 74)  # after the page changed it
PAGE = (244, 241, 234)  # the page's own background
ZOOM_GREEN = (40, 200, 64)
CLOSE_RED = (255, 95, 87)
FIND_MATCH = (255, 150, 50)  # the find bar's mark of its match
SECONDARY, MIDDLE = 3, 2  # X button numbers; the primary one is 1


def pixels(path):
    """A function (x, y) -> (r, g, b) over a screenshot."""
    data = subprocess.run(["convert", str(path), "-depth", "8", "ppm:-"], capture_output=True,
                          check=True).stdout
    magic, width, height, _, raw = data.split(maxsplit=4)
    assert magic == b"P6"
    width = int(width)

    def at(x, y):
        i = (y * width + x) * 3
        return tuple(raw[i:i + 3])

    return at


class Layout:
    """Where the content area of the window "quelmor" is on the screen: GTK draws a thin border
    around it outside maximised and full screen, and the menu bar above it."""

    def __init__(self, s, content=CONTENT):
        self.id = s.find_window("quelmor")
        x, y, width, height = s.geometry(self.id)
        self.width, self.height = content
        border = (width - self.width) // 2
        self.left = x + border
        self.top = y + height - border - self.height

    def right_strip(self, y=300):
        return (self.left + self.width - INSET // 2, self.top + y)

    def top_strip(self, x=700):
        return (self.left + x, self.top + INSET // 2)

    def bottom_strip(self, x=700):
        return (self.left + x, self.top + self.height - INSET // 2)

    def page(self, x=700, y=400):
        return (self.left + x, self.top + y)

    def bar(self, x=700):
        """The fixture's .chrome-bar header, 40 px tall at the top of the page."""
        return (self.left + x, self.top + INSET + 20)


def is_find_mark(rgb):
    return all(abs(a - b) <= 8 for a, b in zip(rgb, FIND_MATCH))


class ShellChromeCase(unittest.TestCase):
    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="shell-chrome", screen=SCREEN)

    def loaded(self, s):
        s.wait_for_log_event("page_load_finished", {"window": "main", "surface": "hosted"},
                             timeout=20)
        return s.wait_for_report(lambda r: r["event"] == "loaded", timeout=20)

    def until_pixels(self, s, label, points, colour, timeout=10):
        """Takes screenshots until every point shows `colour`; returns the last one."""
        seen = {}

        def shows():
            shot = s.screenshot(label)
            at = pixels(shot)
            seen.update({point: at(*point) for point in points})
            if all(at(*point) == colour for point in points):
                return shot
            shot.unlink()
            return None

        try:
            return wait_until(shows, timeout, f"{colour} at {points}")
        except AssertionError:
            self.fail(f"wanted {colour} at {points}; the screen showed {seen}")


class FrameStripTest(ShellChromeCase):
    @session_test
    def test_the_strips_show_the_page_surface_and_follow_it(self, s):
        loaded = self.loaded(s)
        # The web view leaves 6 px on the right, the top and the bottom.
        self.assertEqual((loaded["width"], loaded["height"]),
                         (CONTENT[0] - INSET, CONTENT[1] - 2 * INSET))
        self.assertEqual(loaded["desktop"], {"platform": "macos", "titlebar": "overlay",
                                             "fullscreen": False,
                                             "controls": {"width": 56, "height": 35}})
        layout = Layout(s)
        strips = [layout.right_strip(), layout.top_strip(), layout.bottom_strip()]
        shot = self.until_pixels(s, "strips-surface", strips, SURFACE)
        self.assertEqual(pixels(shot)(*layout.page()), PAGE)

        mark = len(s.hosted_server.reports)
        s.send_keys("c")
        s.wait_for_report(lambda r: r["event"] == "changed", after=mark)
        self.until_pixels(s, "strips-changed", strips, CHANGED)

    @session_test
    def test_the_zoom_control_is_hidden_and_close_stays(self, s):
        self.loaded(s)
        layout = Layout(s)
        # Buttons of 12 px, 8 apart, from the traffic-light position (10, 25); their centres.
        close = (layout.left + 10 + 6, layout.top + 25 + 6)
        zoom = (layout.left + 10 + 40 + 6, layout.top + 25 + 6)
        shot = self.until_pixels(s, "controls", [close], CLOSE_RED)
        self.assertNotEqual(pixels(shot)(*zoom), ZOOM_GREEN)
        # A gain of focus hides it again; it stays hidden.
        s.send_keys("ctrl+n")
        s.wait_for_log_event("page_load_finished", {"window": "window-1", "surface": "hosted"},
                             timeout=20)
        s.xdotool("windowactivate", "--sync", layout.id)
        shot = self.until_pixels(s, "controls-after-focus", [close], CLOSE_RED)
        self.assertNotEqual(pixels(shot)(*zoom), ZOOM_GREEN)


class FrameMouseTest(ShellChromeCase):
    @session_test
    def test_a_strip_moves_the_window_and_a_double_click_maximises_and_restores(self, s):
        self.loaded(s)
        layout = Layout(s)
        start = s.geometry(layout.id)
        strip = layout.right_strip()
        s.mouse_drag(strip, (strip[0] - 100, strip[1] - 40))
        moved = wait_until(lambda: (g := s.geometry(layout.id))[:2] != start[:2] and g, 10,
                           "the window to move")
        self.assertLess(moved[0] - start[0], -60)
        self.assertLess(moved[1] - start[1], -20)

        layout = Layout(s)
        mark = len(s.hosted_server.reports)
        s.double_click(layout.top_strip())
        maximised = s.wait_for_report(lambda r: r["event"] == "resize" and r["width"] > 1800,
                                      after=mark)
        self.assertEqual(maximised["width"], SCREEN[0] - INSET)
        s.screenshot("maximised-by-strip")
        # The next two presses make a double click of their own; the maximised content fills
        # the screen below the menu bar.
        wait_out_double_click()
        mark = len(s.hosted_server.reports)
        s.double_click((SCREEN[0] - INSET // 2, 600))
        restored = s.wait_for_report(lambda r: r["event"] == "resize" and r["width"] < 1800,
                                     after=mark)
        self.assertEqual(restored["width"], CONTENT[0] - INSET)

    @session_test
    def test_only_the_primary_button_moves_or_zooms_the_window(self, s):
        self.loaded(s)
        layout = Layout(s)
        start = s.geometry(layout.id)
        strip = layout.right_strip()
        mark = len(s.hosted_server.reports)
        for button in (SECONDARY, MIDDLE):
            s.mouse_drag(strip, (strip[0] - 100, strip[1] - 40), button=button)
            s.double_click(layout.top_strip(), button=button)
            wait_out_double_click()
        nothing_happens_within(
            1.5, "a move or a zoom by another button than the primary one",
            lambda: s.geometry(layout.id) != start
            or any(r["event"] == "resize" for r in s.hosted_server.reports[mark:]))

        # The primary button still does both.
        s.mouse_drag(strip, (strip[0] - 100, strip[1] - 40))
        wait_until(lambda: s.geometry(layout.id)[:2] != start[:2], 10, "the window to move")
        layout = Layout(s)
        s.double_click(layout.top_strip())
        s.wait_for_report(lambda r: r["event"] == "resize" and r["width"] > 1800, after=mark)

    @session_test
    def test_a_press_in_a_marked_page_header_moves_the_window(self, s):
        self.loaded(s)
        layout = Layout(s)
        start = s.geometry(layout.id)
        bar = layout.bar()
        s.mouse_drag(bar, (bar[0] + 120, bar[1] + 60))
        moved = wait_until(lambda: (g := s.geometry(layout.id))[:2] != start[:2] and g, 10,
                           "the window to move")
        self.assertGreater(moved[0] - start[0], 60)
        self.assertGreater(moved[1] - start[1], 30)


class FullScreenTest(ShellChromeCase):
    @session_test
    def test_full_screen_removes_the_strips_and_tells_the_page(self, s):
        self.loaded(s)
        layout = Layout(s)
        mark = len(s.hosted_server.reports)
        s.send_keys("F11")
        entered = s.wait_for_report(lambda r: r["event"] == "fullscreen" and r["detail"] is True,
                                    after=mark, timeout=15)
        self.assertEqual(entered["desktop"]["controls"], {"width": 0, "height": 0})
        self.assertIs(entered["desktop"]["fullscreen"], True)
        # The web view covers the whole screen below the menu bar (which stays in full screen):
        # no strip on the right or at the bottom.
        s.wait_for_report(lambda r: r["width"] == SCREEN[0] and r["height"] > CONTENT[1],
                          after=mark)
        self.until_pixels(s, "fullscreen", [(SCREEN[0] - 3, 600), (700, SCREEN[1] - 3)], PAGE)

        mark = len(s.hosted_server.reports)
        s.send_keys("F11")
        left = s.wait_for_report(lambda r: r["event"] == "fullscreen" and r["detail"] is False,
                                 after=mark, timeout=15)
        self.assertEqual(left["desktop"]["controls"], {"width": 56, "height": 35})
        s.wait_for_report(lambda r: r["event"] == "resize"
                          and (r["width"], r["height"]) == (CONTENT[0] - INSET,
                                                            CONTENT[1] - 2 * INSET), after=mark)
        layout = Layout(s)
        self.until_pixels(s, "strips-back", [layout.right_strip(), layout.bottom_strip()], SURFACE)

    @session_test
    def test_full_screen_from_a_maximised_window_is_told_and_takes_the_strips(self, s):
        self.loaded(s)
        layout = Layout(s)
        mark = len(s.hosted_server.reports)
        s.double_click(layout.top_strip())
        s.wait_for_report(lambda r: r["event"] == "resize" and r["width"] > 1800, after=mark)
        # Maximised on a screen without panels the window has the screen's size already, so full
        # screen resizes nothing: only the window's full-screen state tells.
        self.assertEqual(s.geometry(layout.id)[2:], SCREEN)
        right, bottom = (SCREEN[0] - 3, 600), (700, SCREEN[1] - 3)
        self.until_pixels(s, "maximised", [right, bottom], SURFACE)

        mark = len(s.hosted_server.reports)
        s.send_keys("F11")
        entered = s.wait_for_report(lambda r: r["event"] == "fullscreen" and r["detail"] is True,
                                    after=mark, timeout=15)
        self.assertEqual(entered["desktop"]["controls"], {"width": 0, "height": 0})
        self.until_pixels(s, "fullscreen-from-maximised", [right, bottom], PAGE)
        self.assertEqual(s.geometry(layout.id)[2:], SCREEN)

        mark = len(s.hosted_server.reports)
        s.send_keys("F11")
        left = s.wait_for_report(lambda r: r["event"] == "fullscreen" and r["detail"] is False,
                                 after=mark, timeout=15)
        self.assertEqual(left["desktop"]["controls"], {"width": 56, "height": 35})
        self.until_pixels(s, "maximised-again", [right, bottom], SURFACE)


class FindBarTest(ShellChromeCase):
    @session_test
    def test_the_match_is_marked_while_the_field_has_the_focus_and_selected_after_escape(self, s):
        first, second = self.loaded(s)["wombats"]
        layout = Layout(s)

        def box(word):
            # The word's box on the screen, a pixel in from its edges.
            return (layout.left + int(word["left"]) + 1, layout.top + INSET + int(word["top"]) + 1,
                    int(word["width"]) - 2, int(word["height"]) - 2)

        def marked(label, word, other):
            def shows(screen):
                _, _, width, height = box(word)
                return (screen.count(box(word), is_find_mark) > 0.3 * width * height
                        and screen.count(box(other), is_find_mark) == 0)

            s.wait_for_screen(label, shows, f"the mark on the wombat at {word['offset']} only")

        s.send_keys("ctrl+f")
        s.wait_for_log_event("native_menu_action", lambda r: r["message"] == "find")
        s.xdotool("type", "--delay", "60", "wombat")
        marked("find-first", first, second)
        s.send_keys("Return")
        marked("find-second", second, first)

        s.send_keys("Escape")
        # Hidden, the bar leaves the match selected and takes its mark away.
        s.wait_for_screen("find-closed", lambda screen: screen.count(box(second), is_find_mark) == 0,
                          "the mark to go")
        mark = len(s.hosted_server.reports)
        s.send_keys("s")
        selection = s.wait_for_report(lambda r: r["event"] == "selection", after=mark)
        self.assertEqual((selection["text"], selection["in"], selection["offset"]),
                         ("wombat", "words", second["offset"]))


if __name__ == "__main__":
    unittest.main()
