"""Desktop notifications from a hosted page through the web's own Notification API, with a real
notification server (dunst) on the session's bus, with one of the test's own that does not
answer, and without one."""

import os
import pathlib
import subprocess
import time
import unittest

from harness import HERE, Session, _read_line, nothing_happens_within, session_test, wait_until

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


class PermissionTest(NotificationCase):
    """Notification.requestPermission() answers what the page may do, with or without a user's
    gesture, in both of its forms."""

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="notify-keys", notification_server=True)

    def answers(self, s, server, when):
        wait_until(lambda: len([r for r in server.reports
                                if r["event"] == "permission" and r["when"] == when]) == 2,
                   20, f"both permission answers ({when})")
        return {r["form"]: r["permission"] for r in server.reports
                if r["event"] == "permission" and r["when"] == when}

    @session_test
    def test_an_allowed_page_is_granted_and_a_refused_one_denied_with_or_without_a_click(self, s):
        self.assertEqual(self.report(s, "loaded")["permission"], "granted")
        both = {"promise": "granted", "callback": "granted"}
        self.assertEqual(self.answers(s, s.hosted_server, "load"), both)
        self.click_page(s)
        self.assertEqual(self.answers(s, s.hosted_server, "click"), both)
        # And the permission holds: the notification shows.
        mark = len(s.hosted_server.reports)
        s.send_keys("n")
        s.wait_for_report(lambda r: r["event"] == "show", after=mark)
        self.assertEqual(s.notifications(), [("Hello 1", "From the hosted product")])

        s.send_keys("f")
        foreign = s.frame_server
        s.wait_for_report(lambda r: r["event"] == "loaded", timeout=20, server=foreign)
        both = {"promise": "denied", "callback": "denied"}
        self.assertEqual(self.answers(s, foreign, "load"), both)
        self.click_page(s)
        self.assertEqual(self.answers(s, foreign, "click"), both)


class OwnServerSession(Session):
    """A session whose notification server is the test's own (notification_server.py)."""

    def __init__(self, *args, server_mode, **kwargs):
        super().__init__(*args, notification_server=True, **kwargs)
        self.server_mode = server_mode

    def _start_dunst(self):
        env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.bus}
        self.server_calls = self.tmp / "server-calls"
        self.server_calls.touch()
        server = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "notification_server.py"), self.server_mode,
             str(self.server_calls)], env=env, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self._started.append(("notification server", server))
        self.dunst_output = pathlib.Path(os.devnull)
        if _read_line(os.dup(server.stdout.fileno()), "the notification server", "ready") != "ready":
            raise AssertionError("the notification server did not start")

    def notify_calls(self):
        return [line for line in self.server_calls.read_text().splitlines()
                if line.startswith("Notify ")]


class SilentServerCase(NotificationCase):
    server_mode = "silent"

    def make_session(self, name):
        return OwnServerSession([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                                hosted_port=PORT, hosted="notify-keys",
                                server_mode=self.server_mode)

    @staticmethod
    def key_report(s, key, event, timeout):
        """Presses `key` and returns how long the page took to report `event`."""
        mark = len(s.hosted_server.reports)
        pressed = time.monotonic()
        s.send_keys(key)
        s.wait_for_report(lambda r: r["event"] == event, timeout=timeout, after=mark)
        return time.monotonic() - pressed


class SilentServerTest(SilentServerCase):
    @session_test
    def test_a_server_that_never_answers_notify_holds_nothing(self, s):
        self.assertEqual(self.report(s, "loaded")["permission"], "granted")
        s.send_keys("n")
        wait_until(lambda: s.notify_calls() == ["Notify Hello 1"], 10, "the server to get Notify")
        # The next key reaches the page at once, though the server has not answered.
        self.assertLess(self.key_report(s, "k", "key", timeout=5), 2)

        # A burst queues no more than a bounded number of calls: the rest close at once.
        mark = len(s.hosted_server.reports)
        s.send_keys("m")
        wait_until(lambda: len([r for r in s.hosted_server.reports[mark:]
                                if r["event"] in ("close", "error")]) >= 25, 10,
                   "the notifications past the bound to close")
        nothing_happens_within(0.5, "more Notify calls than the bound",
                               lambda: len(s.notify_calls()) > 16)
        self.assertEqual(len(s.notify_calls()), 16)
        self.assertLess(self.key_report(s, "k", "key", timeout=5), 2)
        # The menu answers too.
        log_mark = s.mark()
        s.send_keys("ctrl+n")
        s.wait_for_log_event("page_load_finished", {"window": "window-1", "surface": "hosted"},
                             timeout=10, after=log_mark)


class MuteServerTest(SilentServerCase):
    server_mode = "mute"

    @session_test
    def test_a_server_that_answers_nothing_does_not_delay_start_up(self, s):
        started = time.monotonic()
        loaded = self.report(s, "loaded", timeout=10)
        self.assertLess(time.monotonic() - started, 10)
        # The server holds its name, so the page may notify; what it shows just never comes.
        self.assertEqual(loaded["permission"], "granted")
        s.send_keys("n")
        wait_until(lambda: s.notify_calls() == ["Notify Hello 1"], 10, "the server to get Notify")
        self.assertLess(self.key_report(s, "k", "key", timeout=5), 2)


if __name__ == "__main__":
    unittest.main()
