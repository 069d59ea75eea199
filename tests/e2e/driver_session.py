"""Sessions of the e2e test program (E2E_DRIVER) and the test case they are made in."""

import itertools
import json
import os
import unittest

from harness import Session

DRIVER_LOG = "~/e2e-driver.log.jsonl"


class DriverSession(Session):
    """A session of the test program, whose standard input takes control lines."""

    def __init__(self, name, **options):
        super().__init__([os.environ["E2E_DRIVER"], "--hosted", "{HOSTED}", "--log", "{LOG}"],
                         name=name, log=DRIVER_LOG, stdin=True, **options)
        self._ids = itertools.count(1)

    def control(self, op, timeout=10, **fields):
        """Carries out one control line and returns its result record's context."""
        line_id = next(self._ids)
        line = json.dumps({"id": line_id, "op": op, **fields}) + "\n"
        self.process.stdin.write(line.encode())
        self.process.stdin.flush()
        return self.wait_for_log_event("control_result", {"id": line_id}, timeout)["context"]

    def eval(self, script, window="main"):
        result = self.control("eval", window=window, script=script)
        if not result["ok"]:
            raise AssertionError(f"eval failed: {result}")

    def call(self, tag, command, args=None, window="main"):
        """Has the page call a command; returns its "call_result" context."""
        mark = self.mark()
        self.eval(f"e2e.call({json.dumps(tag)}, {json.dumps(command)}, {json.dumps(args)})",
                  window)
        return self.wait_for_log_event("call_result", {"tag": tag}, after=mark)["context"]

    def ready(self, window="main", after=0):
        """Waits until the window shows the hosted page."""
        return self.wait_for_log_event("hosted_ready", {"window": window}, timeout=20,
                                       after=after)

    def relaunch(self):
        """Starts the program again in the same session, once the last run has ended; returns
        the log index its records begin at."""
        mark = self.mark()
        self.process = self.launch(self.argv, stdin=True)
        self.ready(after=mark)
        return mark


class DriverCase(unittest.TestCase):
    session_options = {}

    def make_session(self, name):
        return DriverSession(f"{type(self).__name__}.{name}", **self.session_options)
