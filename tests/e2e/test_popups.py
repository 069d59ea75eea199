"""window.open for real: a popup built by the new-window hook is the page's new window, shares the
opener's scripts but not its rights, and closes with window.close(); denied requests give the
page nothing."""

import unittest

from driver_session import DriverCase
from harness import session_test, wait_until

OPEN_POPUP = """{
window.__popup = window.open('', '_blank', 'width=360,height=220');
const address = __popup.location.href;
__popup.document.write('<body style="background:#d8ecd8"><h1>Popup page</h1></body>');
e2e.report('opened', {
  type: typeof __popup, closed: __popup.closed, address,
  popup_script: __popup.__e2ePopupScript === true, opener_script: window.__e2ePopupScript === true,
});
}"""


class PopupTest(DriverCase):
    @session_test
    def test_window_open_gets_a_working_popup_that_closes_with_window_close(self, s):
        s.ready()
        s.eval(OPEN_POPUP)
        built = s.wait_for_log_event("popup_built")["context"]["window"]
        self.assertEqual(built, "popup-main-1")
        opened = s.wait_for_log_event("opened")["context"]
        self.assertEqual(opened["type"], "object")
        self.assertFalse(opened["closed"])
        self.assertEqual(opened["address"], "about:blank")
        # The popup's own script runs there and not in the opener.
        self.assertTrue(opened["popup_script"])
        self.assertFalse(opened["opener_script"])
        # The size asked for is the page's viewport.
        s.find_window("Popup")

        def viewport():
            mark = s.mark()
            s.eval("e2e.report('viewport', {size: [__popup.innerWidth, __popup.innerHeight]})")
            return s.wait_for_log_event("viewport", after=mark)["context"]["size"] == [360, 220]

        wait_until(viewport, 10, "the popup's viewport of 360 x 220")
        # The page the opener wrote is what the popup shows: its green ground.
        x, y, width, height = s.window_box("Popup")
        s.wait_for_screen("popup",
                          lambda screen: screen.count((x, y, width, height),
                                                      lambda rgb: rgb == (216, 236, 216))
                          > width * height // 2,
                          "the popup's page")
        self.assertEqual(s.control("windows")["value"], ["main", "popup-main-1"])

        mark = s.mark()
        s.eval("__popup.close()")
        s.wait_for_log_event("window_event", {"event": "destroyed", "window": "popup-main-1"},
                             after=mark)
        s.eval("e2e.report('after_close', {closed: __popup.closed})")
        self.assertTrue(s.wait_for_log_event("after_close")["context"]["closed"])

        # A popup's own page may close it too.
        s.eval(OPEN_POPUP)
        s.wait_for_log_event("popup_built", {"window": "popup-main-2"})
        mark = s.mark()
        self.assertTrue(s.control("eval", window="popup-main-2", script="window.close()")["ok"])
        s.wait_for_log_event("window_event", {"event": "destroyed", "window": "popup-main-2"},
                             after=mark)

    @session_test
    def test_a_popup_calls_commands_under_its_own_label(self, s):
        s.ready()
        s.eval(OPEN_POPUP)
        s.wait_for_log_event("opened")
        # The popup's bridge posts to the opener's manager; the command is still checked
        # against the popup's label, which the authority does not know.
        s.eval("__popup.__FRAMEWORK_INTERNALS__.invoke('e2e_echo', {}).then("
               "() => e2e.report('popup_call', {ok: true}),"
               "(e) => e2e.report('popup_call', {ok: false, error: e.message}))")
        call = s.wait_for_log_event("popup_call")["context"]
        self.assertFalse(call["ok"])
        self.assertIn("not allowed for window popup-main-1", call["error"])
        # The opener's own calls keep the opener's label.
        self.assertTrue(s.call("opener", "e2e_echo", {})["ok"])

    @session_test
    def test_a_denied_request_gives_the_page_nothing_and_the_link_goes_to_the_browser(self, s):
        s.ready()
        s.eval("e2e.report('opened', {value: window.open('https://example.invalid/sign-in?x=1')})")
        self.assertIsNone(s.wait_for_log_event("opened")["context"]["value"])
        self.assertEqual(s.wait_for_log_event("external_open")["context"]["ok"], True)
        self.assertEqual(s.opened_urls(), ["https://example.invalid/sign-in?x=1"])
        self.assertEqual(s.control("windows")["value"], ["main"])


class FailingBrowserTest(DriverCase):
    session_options = {"xdg_open_status": 3}

    @session_test
    def test_a_launcher_that_fails_is_a_failure(self, s):
        s.ready()
        s.eval("window.open('https://example.invalid/')")
        self.assertEqual(s.wait_for_log_event("external_open")["context"]["ok"], False)
        result = s.control("open_url", url="https://example.invalid/other")
        self.assertFalse(result["ok"])
        self.assertIn("exit status 3", result["error"])
        # The call answered after xdg-open ended, so both of its URLs are recorded.
        self.assertEqual(len(s.opened_urls()), 2)


if __name__ == "__main__":
    unittest.main()
