"""App windows for real under openbox: options, queries, events, moves from the page and from
the frame view, maximise and full screen, navigation, developer tools, colours and theme."""

import subprocess
import unittest

from driver_session import DriverCase
from harness import (is_dark, nothing_happens_within, session_test, shows_text,
                     wait_out_double_click, wait_until)

MAIN_TITLE = "quelmor-e2e main"
CLOSE_RED = (255, 95, 87)


class Layout:
    """Where the main window's parts are on the screen."""

    def __init__(self, session, title=MAIN_TITLE):
        self.id = session.find_window(title)
        x, y, width, height = session.geometry(self.id)
        superview = session.control("native_layout", window="main")["value"]["superview"]
        self.width = int(superview[0])
        self.height = int(superview[1])
        # Decorations drawn by GTK itself (a thin border outside maximised and full screen).
        border = (width - self.width) // 2
        menu_bar = height - 2 * border - self.height
        self.left = x + border
        self.top = y + border + menu_bar  # the content area below the menu bar

    def page_bar(self, x=400):
        """A point on the hosted page's drag region (6 px frame strip, then the 40 px bar)."""
        return (self.left + x, self.top + 6 + 20)

    def right_strip(self, y=300):
        return (self.left + self.width - 3, self.top + y)

    def control(self, index):
        """The centre of a window control (0 close, 1 minimise, 2 zoom): buttons of 12 points
        with 8 between them, from the traffic-light position (10, 25)."""
        return (self.left + 10 + 20 * index + 6, self.top + 25 + 6)

    def close(self):
        return self.control(0)


def pixel(path, x, y):
    result = subprocess.run(["convert", str(path), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


class WindowsTest(DriverCase):
    @session_test
    def test_a_new_window_reports_its_state_through_queries(self, s):
        s.ready()
        self.assertEqual(s.control("is_focused")["value"], True)
        self.assertEqual(s.control("is_fullscreen")["value"], False)
        self.assertEqual(s.control("url")["value"], s.hosted_url)
        self.assertEqual(s.control("windows")["value"], ["main"])
        # The web view sits inside the frame view's strips: 6 points right, top and bottom.
        layout = s.control("native_layout")["value"]
        width, height = layout["superview"]
        self.assertEqual(layout["webview"], [width - 6, height - 12])
        self.assertTrue(layout["has_window"])

    @session_test
    def test_builder_options_shape_the_window(self, s):
        s.ready()
        options = {"title_bar": "visible", "width": 500, "height": 300, "min_width": 400,
                   "min_height": 200, "x": 420, "y": 260, "title": "Visible bar",
                   "focused": False, "frame": False}
        self.assertTrue(s.control("build_window", label="window-opts", options=options)["ok"])
        s.ready("window-opts")
        x, y, width, height = s.geometry(s.find_window("Visible bar"))
        # The sizes are the content's, below the menu bar.
        self.assertEqual(s.control("native_layout", window="window-opts")["value"]["superview"],
                         [500, 300])
        self.assertEqual(width, 500)
        self.assertGreater(height, 300)
        # openbox decorates a window of the visible style and keeps the position asked for.
        self.assertLess(abs(x - 420) + abs(y - 260), 40)
        self.assertEqual(s.control("is_focused", window="main")["value"], True)
        # main's overlay style puts the window controls on the page; the visible style has none
        # (the window manager's bar has them): the page's bar shows where they would be.
        menu_bar = height - 300
        close_in_main, close_in_opts = Layout(s).close(), (x + 10 + 6, y + menu_bar + 25 + 6)
        shot = s.wait_for_screen("overlay-and-visible-title-bars",
                                 lambda screen: screen.pixel(*close_in_main) == CLOSE_RED,
                                 "main's close control")
        bar_colour = shot.pixel(x + 300, close_in_opts[1])
        self.assertFalse(is_dark(bar_colour), "window-opts is not drawn")
        self.assertEqual(shot.pixel(*close_in_opts), bar_colour)
        self.assertEqual(s.control("open_devtools", window="window-opts")["ok"], True)
        s.control("build_window", label="window-plain",
                  options={"title_bar": "transparent", "devtools": False, "title": "Plain"})
        s.ready("window-plain")
        refused = s.control("open_devtools", window="window-plain")
        self.assertIn("developer tools are off", refused["error"])
        # The transparent style's bar is GTK's own, in the window above the menu bar: light,
        # with the title in dark text.
        px, py, pwidth, pheight = s.geometry(s.find_window("Plain"))
        content = s.control("native_layout", window="window-plain")["value"]["superview"]
        bar = (px, py, pwidth, pheight - int(content[1]) - menu_bar)
        s.wait_for_screen("three-title-bar-styles", shows_text(bar, least=40),
                          "the transparent style's bar with its title")

    @session_test
    def test_the_page_drag_region_moves_the_window_and_double_click_maximises(self, s):
        s.ready()
        layout = Layout(s)
        start = s.geometry(layout.id)
        mark = s.mark()
        s.mouse_drag(layout.page_bar(), (layout.page_bar()[0] + 120, layout.page_bar()[1] + 60))
        moved = s.wait_for_log_event("window_event", {"event": "moved"}, after=mark)["context"]
        now = s.geometry(layout.id)
        self.assertGreater(now[0] - start[0], 60)
        self.assertGreater(now[1] - start[1], 30)
        self.assertEqual(moved["window"], "main")

        layout = Layout(s)
        mark = s.mark()
        s.double_click(layout.page_bar())
        s.wait_for_log_event("window_event", {"event": "resized", "width": 1280}, after=mark)
        # The page's bar now reaches past where the window's right edge was.
        maximised = Layout(s)
        far, near = maximised.page_bar(x=1200 - maximised.left), maximised.page_bar()
        s.wait_for_screen("maximised-by-double-click",
                          lambda screen: screen.pixel(*far) == screen.pixel(*near),
                          "the page's bar across the maximised window")
        # Or the page counts a third and fourth click.
        wait_out_double_click()
        s.double_click((400, 6 + 25 + 20))
        s.wait_for_log_event("window_event", {"event": "resized", "width": 900}, after=mark)

    @session_test
    def test_presses_on_interactive_parts_of_a_drag_region_stay_with_the_page(self, s):
        s.ready()
        layout = Layout(s)
        start = s.geometry(layout.id)
        button = (layout.left + 230, layout.top + 26)
        s.mouse_drag(button, (button[0] + 100, button[1] + 50))
        nothing_happens_within(0.5, "the window moved", lambda: s.geometry(layout.id) != start)
        s.xdotool("mousemove", *button)
        s.xdotool("click", 1)
        s.wait_for_log_event("bar_button")

    @session_test
    def test_the_frame_strips_move_the_window_and_a_double_click_zooms(self, s):
        s.ready()
        layout = Layout(s)
        start = s.geometry(layout.id)
        s.mouse_drag(layout.right_strip(), (layout.right_strip()[0] - 100, layout.right_strip()[1] - 40))
        s.wait_for_log_event("frame_mouse_down", {"clicks": 1})

        def moved():
            now = s.geometry(layout.id)
            return now[0] - start[0] < -60 and now[1] - start[1] < -20

        wait_until(moved, 10, "the window to follow the drag up and to the left")

        layout = Layout(s)
        mark = s.mark()
        s.double_click(layout.right_strip())
        s.wait_for_log_event("frame_mouse_down", {"clicks": 2}, after=mark)
        s.wait_for_log_event("frame_zoom", after=mark)
        s.wait_for_log_event("window_event", {"event": "resized", "width": 1280}, after=mark)

    @session_test
    def test_full_screen_follows_the_window_manager(self, s):
        s.ready()
        mark = s.mark()
        s.send_keys("F11")
        s.wait_for_log_event("window_event", {"event": "resized", "width": 1280, "height": 800},
                             after=mark)
        self.assertEqual(s.control("is_fullscreen")["value"], True)
        # The window controls are hidden in full screen: the page's bar shows where their
        # centres were.
        layout = Layout(s)
        centres = [layout.control(index) for index in range(3)]
        s.wait_for_screen("full-screen",
                          lambda screen: all(screen.pixel(*centre) == screen.pixel(600, centre[1])
                                             and not is_dark(screen.pixel(*centre))
                                             for centre in centres),
                          "the page's bar where the controls were")
        s.control("layout_fullscreen")
        layout = s.control("native_layout")["value"]
        self.assertEqual(layout["webview"], layout["superview"])
        s.send_keys("F11")
        s.wait_for_log_event("window_event", {"event": "resized", "width": 900}, after=mark)
        self.assertEqual(s.control("is_fullscreen")["value"], False)

    @session_test
    def test_navigation_goes_through_the_hook_and_loads_are_reported(self, s):
        s.ready()
        other = s.hosted_url + "other.html"
        mark = s.mark()
        s.control("navigate", url=other)
        s.wait_for_log_event("other_ready", after=mark)
        started = s.wait_for_log_event("page_load_started", {"url": other}, after=mark)
        finished = s.wait_for_log_event("page_load_finished", {"url": other}, after=mark)
        self.assertLess(s.records().index(started), s.records().index(finished))
        self.assertEqual(s.control("url")["value"], other)
        mark = s.mark()
        s.eval("document.getElementById('refused').click()")
        refused = s.wait_for_log_event("navigation", {"allowed": False}, after=mark)
        self.assertTrue(refused["context"]["url"].endswith("/refused.html"))
        nothing_happens_within(0.5, "the refused page replaced the current one",
                               lambda: s.control("url")["value"] != other)

    @session_test
    def test_a_refused_data_url_is_refused_in_the_top_frame(self, s):
        # Data URLs are decided at their response, where the engine tells the top frame's
        # document from a sub-frame's; the hook refuses this one (its path says "refused").
        s.ready()
        other = s.hosted_url + "other.html"
        mark = s.mark()
        s.control("navigate", url="data:text/html,<p>refused</p>")
        s.wait_for_log_event("navigation", {"allowed": False}, after=mark)
        s.control("navigate", url=other)
        s.wait_for_log_event("page_load_finished", {"url": other}, after=mark)
        finished = [r["context"]["url"] for r in s.records()[mark:]
                    if r["msg"] == "page_load_finished"]
        self.assertFalse([url for url in finished if url.startswith("data:")], finished)
        self.assertEqual(s.control("url")["value"], other)

    @session_test
    def test_developer_tools_open_and_close(self, s):
        s.ready()
        self.assertEqual(s.control("is_devtools_open")["value"], False)
        layout = Layout(s)
        # The lowest quarter of the page area, where the inspector docks.
        lower = (layout.left, layout.top + layout.height * 3 // 4, layout.width,
                 layout.height // 4 - 8)
        page = (0xf4, 0xf1, 0xea)
        self.assertGreater(s.pixels("page-alone").count(lower, lambda p: p == page),
                           lower[2] * lower[3] // 2)
        self.assertTrue(s.control("open_devtools")["ok"])
        self.assertEqual(s.control("is_devtools_open")["value"], True)
        # The inspector is a page of its own in a second web process: it docks once loaded.
        s.wait_for_screen("devtools-docked",
                          lambda screen: screen.count(lower, lambda p: p == page)
                          < lower[2] * lower[3] // 10,
                          "the inspector docked below the page", timeout=90)
        self.assertTrue(s.control("close_devtools")["ok"])
        self.assertEqual(s.control("is_devtools_open")["value"], False)
        # The page's toggle command opens them again.
        self.assertTrue(s.call("toggle", "plugin:webview|internal_toggle_devtools")["ok"])
        self.assertEqual(s.control("is_devtools_open")["value"], True)

    @session_test
    def test_background_colour_and_theme_reach_window_and_page(self, s):
        s.ready()
        self.assertTrue(s.call("colour", "plugin:window|set_background_color",
                               {"value": [200, 30, 30, 255]})["ok"])
        layout = Layout(s)
        # The frame strip to the right of the web view shows the window's background.
        s.wait_for_screen("red-background",
                          lambda screen: screen.pixel(*layout.right_strip()) == (200, 30, 30),
                          "the red background in the frame strip")
        mark = s.mark()
        self.assertTrue(s.call("dark", "plugin:window|set_theme", {"value": "dark"})["ok"])
        s.wait_for_log_event("window_event", {"event": "theme_changed", "theme": "dark"},
                             after=mark)
        s.wait_for_log_event("color_scheme", {"dark": True}, after=mark)
        self.assertTrue(s.call("system", "plugin:window|set_theme", {"value": None})["ok"])
        s.wait_for_log_event("color_scheme", {"dark": False}, after=mark)

    @session_test
    def test_the_zoom_control_can_be_hidden(self, s):
        s.ready()
        layout = Layout(s)
        before = s.screenshot("controls")
        zoom = (layout.left + 10 + 40 + 6, layout.top + 25 + 6)
        self.assertEqual(pixel(before, *zoom), "srgb(40,200,64)")
        self.assertEqual(s.control("hide_zoom")["value"], {"had_zoom": True})
        after = s.wait_for_screen("zoom-hidden",
                                  lambda screen: screen.pixel(*zoom) != (40, 200, 64),
                                  "the zoom control to go").path
        close = (layout.left + 10 + 6, layout.top + 25 + 6)
        self.assertEqual(pixel(after, *close), "srgb(255,95,87)")

    @session_test
    def test_the_window_controls_zoom_minimise_and_close(self, s):
        s.ready()

        def press(layout, index):
            # Buttons of 12 points with 8 between them, from the traffic-light position (10, 25).
            s.xdotool("mousemove", layout.left + 10 + 20 * index + 6, layout.top + 25 + 6)
            s.xdotool("click", 1)

        mark = s.mark()
        press(Layout(s), 2)
        s.wait_for_log_event("window_event", {"event": "resized", "width": 1280}, after=mark)
        press(Layout(s), 1)
        s.wait_for_log_event("window_event", {"event": "focused", "focused": False}, after=mark)
        self.assertEqual(subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                         f"^{MAIN_TITLE}$"], env=s.env,
                                        capture_output=True).stdout, b"")
        self.assertTrue(s.control("set_focus")["ok"])
        press(Layout(s), 0)
        s.wait_for_log_event("window_event", {"event": "close_requested"}, after=mark)
        s.wait_for_log_event("window_event", {"event": "destroyed"}, after=mark)

    @session_test
    def test_closing_a_window_requests_then_destroys_it(self, s):
        s.ready()
        mark = s.mark()
        s.send_keys("ctrl+w")
        s.wait_for_log_event("window_event", {"event": "close_requested", "window": "main"},
                             after=mark)
        s.wait_for_log_event("window_event", {"event": "destroyed", "window": "main"}, after=mark)
        self.assertEqual(s.control("windows")["value"], [])
        # The application goes on without windows until it is asked to quit.
        self.assertIsNone(s.process.poll())


if __name__ == "__main__":
    unittest.main()
