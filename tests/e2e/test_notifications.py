"""Desktop notifications from a hosted page through the web's own Notification API, with a real
notification server (dunst) on the session's bus, and without one."""

import os
import unittest

from harness import Session, session_test

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))


class NotificationCase(unittest.TestCase):
    notification_server = True

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="notify",
                       notification_server=self.notification_server)

    @staticmethod
    def report(s, event, timeout=20, server=None):
        return s.wait_for_report(lambda r: r["event"] == event, timeout=timeout, server=server)

    @staticmethod
    def click_page(s):
        """A click in the middle of the window: pages may ask for the permission only then."""
        x, y, width, height = s.geometry(s.find_window("quelmor"))
        s.xdotool("mousemove", x + width // 2, y + height // 2, "click", 1)


class WithServerTest(NotificationCase):
    @session_test
    def test_a_hosted_page_notifies_and_hears_the_click(self, s):
        # The hosted origin is granted before the page asks.
        self.assertEqual(self.report(s, "loaded")["permission"], "granted")
        self.click_page(s)
        self.assertEqual(self.report(s, "permission")["permission"], "granted")
        self.report(s, "show")
        self.assertEqual(s.notifications(), [("Hello", "From the hosted product")])

        s.click_notification()
        self.report(s, "click")
        # The server closes a notification once it was acted on; the page hears that too.
        self.report(s, "close")

        # The page then moves on to another origin in the same window, which is denied.
        foreign = s.frame_server
        self.report(s, "foreign_loaded", server=foreign)
        self.click_page(s)
        self.report(s, "foreign_error", server=foreign)
        events = {r["event"]: r for r in foreign.reports}
        self.assertEqual(events["foreign_loaded"]["permission"], "default")
        self.assertEqual(events["foreign_permission"]["permission"], "denied")
        self.assertNotIn("foreign_show", events)
        self.assertEqual(s.notifications(), [("Hello", "From the hosted product")])


class WithoutServerTest(NotificationCase):
    notification_server = False

    @session_test
    def test_without_a_server_the_page_gets_an_error_event(self, s):
        self.assertEqual(self.report(s, "loaded")["permission"], "default")
        self.click_page(s)
        self.assertEqual(self.report(s, "permission")["permission"], "denied")
        self.report(s, "error")
        self.assertNotIn("show", [r["event"] for r in s.hosted_server.reports])


if __name__ == "__main__":
    unittest.main()
