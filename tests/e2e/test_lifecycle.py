"""The application's life for real: one instance per session bus, the exit paths, life without a
session bus, a crashed web process, and a relaunch."""

import os
import pathlib
import signal
import unittest

from driver_session import DriverCase
from harness import session_test, wait_until


def web_processes(pid):
    """The WebKit web-content processes started by process `pid`."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            command = (entry / "comm").read_text().strip()
        except OSError:
            continue
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        if parent == pid and command.startswith("WebKitWebProces"):
            found.append(int(entry.name))
    return found


class LifecycleTest(DriverCase):
    @session_test
    def test_a_second_launch_reopens_the_running_instance_and_ends(self, s):
        s.ready()
        second = s.launch(s.argv, name="second")
        self.assertEqual(second.wait(timeout=15), 0)
        reopen = s.wait_for_log_event("run_event", {"event": "reopen"})["context"]
        self.assertTrue(reopen["has_visible_windows"])
        # The second process ended through the ordinary exit path without a window.
        second_records = [r for r in s.records() if r["pid"] == second.pid]
        self.assertEqual([r["context"]["event"] for r in second_records if r["msg"] == "run_event"],
                         ["exit_requested", "exit"])
        self.assertEqual([r for r in second_records if r["msg"] == "hosted_ready"], [])

        # Hidden (Hide minimises every window), the instance has nothing visible.
        s.send_keys("ctrl+h")
        wait_until(lambda: s.visible_windows("quelmor-e2e main") == [], 10,
                   "the main window to be hidden")
        mark = s.mark()
        self.assertEqual(s.launch(s.argv, name="third").wait(timeout=15), 0)
        reopen = s.wait_for_log_event("run_event", {"event": "reopen"}, after=mark)["context"]
        self.assertFalse(reopen["has_visible_windows"])

    def test_sigterm_and_sigint_end_the_application_through_the_exit_path(self):
        for ending in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(ending.name), self.make_session(
                    f"test_{ending.name.lower()}_ends_the_application") as s:
                s.ready()
                s.process.send_signal(ending)
                self.assertEqual(s.process.wait(timeout=10), 0)
                events = [r["context"]["event"] for r in s.records("run_event")]
                self.assertEqual(events, ["ready", "exit_requested", "exit"])
                self.assertEqual(s.records("run_returned")[-1]["context"]["status"], 0)

    @session_test
    def test_a_crashed_web_process_is_replaced_and_the_page_reloaded(self, s):
        s.ready()
        victims = web_processes(s.process.pid)
        self.assertTrue(victims)
        mark = s.mark()
        for victim in victims:
            os.kill(victim, signal.SIGKILL)
        notice = s.wait_for_log_event("web_content_process_reloaded", after=mark)
        self.assertEqual(notice["level"], "WARN")
        self.assertEqual(notice["context"]["target"], "framework::webview_runtime")
        s.ready(after=mark)

    @session_test
    def test_restart_relaunches_the_whole_application(self, s):
        s.ready()
        mark = s.mark()
        s.control("restart")
        started = s.wait_for_log_event("app_started", after=mark, timeout=20)
        # The same process, a new image: it runs through start-up again.
        self.assertEqual(started["pid"], s.process.pid)
        s.ready(after=mark)
        events = [r["context"]["event"] for r in s.records("run_event")]
        self.assertEqual(events, ["ready", "exit_requested", "exit", "ready"])


class NoBusTest(DriverCase):
    session_options = {"env": {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}}

    @session_test
    def test_without_a_session_bus_each_launch_runs_on_its_own(self, s):
        s.ready()
        mark = s.mark()
        second = s.launch(s.argv, name="second", stdin=True)
        s.wait_for_log_event("hosted_ready", lambda r: r["pid"] == second.pid, after=mark,
                             timeout=20)
        reopens = [r for r in s.records("run_event") if r["context"]["event"] == "reopen"]
        self.assertEqual(reopens, [])
        self.assertIsNone(second.poll())


if __name__ == "__main__":
    unittest.main()
