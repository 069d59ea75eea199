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


class OwnServer:
    """One run of the test's own notification server (notification_server.py) on the session's
    bus; `calls` is the file of the calls it got."""

    def __init__(self, session, mode, replace=False):
        env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": session.bus}
        self.calls_path = session.tmp / f"server-calls-{len(session.servers)}"
        self.calls_path.touch()
        self.process = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "notification_server.py"), mode, str(self.calls_path)]
            + (["replace"] if replace else []), env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        session._started.append(("notification server", self.process))
        if _read_line(os.dup(self.process.stdout.fileno()), "the notification server",
                      "ready") != "ready":
            raise AssertionError("the notification server did not start")
        self.process.stdout.close()  # it writes nothing more

    def calls(self, method):
        """The calls of `method` it got, as "Method detail" lines, in order."""
        return [line for line in self.calls_path.read_text().splitlines()
                if line.split(" ", 1)[0] == method]

    def invoke(self, notification_id):
        """Reports a click on one of its notifications, as a server does."""
        self.process.stdin.write(f"invoke {notification_id}\n".encode())
        self.process.stdin.flush()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class OwnServerSession(Session):
    """A session whose notification server is the test's own; `server` is the first one."""

    def __init__(self, *args, server_mode, **kwargs):
        super().__init__(*args, notification_server=True, **kwargs)
        self.server_mode = server_mode
        self.servers = []

    def _start_dunst(self):
        self.dunst_output = pathlib.Path(os.devnull)
        self.server = self.start_server(self.server_mode)

    def start_server(self, mode, replace=False):
        server = OwnServer(self, mode, replace)
        self.servers.append(server)
        return server

    def notify_calls(self):
        return self.server.calls("Notify")


class OwnServerCase(NotificationCase):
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


class SilentServerTest(OwnServerCase):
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


class MuteServerTest(OwnServerCase):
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


class ServerChangeCase(OwnServerCase):
    """A new server on the name numbers its notifications from 1 again."""

    def check_the_new_server_stands_apart(self, s, new):
        """Hello 2, which the new server numbers 1 as the old one numbered Hello 1: the page's
        close of Hello 1 does not reach the new server, and a click on the new 1 reaches
        Hello 2."""
        mark = len(s.hosted_server.reports)
        s.send_keys("n")
        wait_until(lambda: new.calls("Notify") == ["Notify Hello 2"], 10,
                   "the new server to show Hello 2")
        s.send_keys("c")
        s.wait_for_report(lambda r: r["event"] == "closing", after=mark)
        nothing_happens_within(1, "a CloseNotification reaching the new server",
                               lambda: new.calls("CloseNotification"))
        new.invoke(1)
        self.assertEqual(s.wait_for_report(lambda r: r["event"] == "click", after=mark)["index"],
                         2)


class RestartedServerTest(ServerChangeCase):
    server_mode = "serve"

    @session_test
    def test_the_notifications_of_a_server_that_goes_end_with_it(self, s):
        self.assertEqual(self.report(s, "loaded")["permission"], "granted")
        old = s.server
        s.send_keys("n")
        wait_until(lambda: old.calls("Notify") == ["Notify Hello 1"], 10,
                   "the first server to show Hello 1")
        old.stop()
        self.assertEqual(self.report(s, "close")["index"], 1)
        self.check_the_new_server_stands_apart(s, s.start_server("serve"))


class ReplacedServerTest(ServerChangeCase):
    server_mode = "late"

    @session_test
    def test_an_answer_from_a_server_that_lost_the_name_ends_the_notification(self, s):
        self.assertEqual(self.report(s, "loaded")["permission"], "granted")
        old = s.server
        s.send_keys("n")
        wait_until(lambda: old.calls("Notify") == ["Notify Hello 1"], 10,
                   "the first server to get Hello 1")
        # The old server answers Hello 1 only once the new one has taken the name, and stays.
        new = s.start_server("serve", replace=True)
        self.assertEqual(self.report(s, "close")["index"], 1)
        # Hello 1 is taken down where it was shown.
        wait_until(lambda: old.calls("CloseNotification") == ["CloseNotification 1"], 10,
                   "the old server to be asked to close Hello 1")
        self.check_the_new_server_stands_apart(s, new)


if __name__ == "__main__":
    unittest.main()
