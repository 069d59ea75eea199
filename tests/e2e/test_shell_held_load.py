"""The shell's start page when the hosted origin answers its probe but holds the page request
open (a server stalled behind a load balancer): once the navigation has had its time, the start
page is live again, shows its offline state and keeps probing; the hosted page replaces it as
soon as the server serves it."""

import http.server
import os
import socket
import struct
import threading
import time
import unittest

from harness import session_test, wait_until
from test_shell import ShellCase, start_page_state

# The test build's hosted port, which this test's own server takes (naming the variable here also
# makes the build run this group in turn with the others that start the shell).
PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))

HOSTED_PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>Hosted product</title>
<style>html, body { margin: 0; height: 100%; background: #f4f1ea; }</style></head>
<body><h1>Hosted product</h1></body></html>"""


class HoldingServer:
    """The hosted origin on the test build's port: a HEAD is answered at once while
    `answer_probes` is set, else its connection is reset (a network failure for the page); every
    GET is held open, unanswered, until `released` is set, then served the hosted page. Requests
    are kept as (method, time.monotonic())."""

    def __init__(self, port):
        self.requests = []
        self.answer_probes = threading.Event()
        self.answer_probes.set()
        self.released = threading.Event()
        requests, answer_probes, released = self.requests, self.answer_probes, self.released

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_HEAD(self):
                requests.append(("HEAD", time.monotonic()))
                if not answer_probes.is_set():
                    # A zero linger time makes close() send a reset instead of an orderly end.
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack("ii", 1, 0))
                    self.connection.close()
                    self.close_connection = True
                    return
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_GET(self):
                requests.append(("GET", time.monotonic()))
                released.wait(120)
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                    self.send_header("Content-Length", str(len(HOSTED_PAGE)))
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                    self.wfile.write(HOSTED_PAGE)
                except OSError:
                    pass  # the client gave this request up while it was held

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def of(self, method, after=0.0):
        return [at for kind, at in list(self.requests) if kind == method and at > after]

    def stop(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


class HeldPageRequestTest(ShellCase):
    hosted_up = False  # the test's own server takes the hosted port

    @session_test
    def test_the_start_page_goes_offline_and_keeps_probing_while_the_page_is_held(self, s):
        server = HoldingServer(PORT)
        self.addCleanup(server.stop)
        first_head = wait_until(lambda: server.of("HEAD"), 20, "the first probe")[0]
        first_get = wait_until(lambda: server.of("GET"), 20, "the page request")[0]
        # From now on the probes fail, so the offline state stays on screen between them for
        # the screenshots to find, however slow they are.
        server.answer_probes.clear()

        # The navigation timer is 20 s; the offline state must follow it, not wait for the load.
        s.wait_for_screen("offline-while-held",
                          lambda screen: start_page_state(screen.path) == "offline",
                          "the start page's offline state while the page request is held",
                          timeout=40)
        self.assertGreater(time.monotonic() - first_get, 19)
        # The held load was stopped: it ends on the start page.
        started = s.wait_for_log_event("page_load_started", {"window": "main", "surface": "hosted"})
        s.wait_for_log_event("page_load_finished", {"window": "main", "surface": "start"},
                             after=s.records().index(started) + 1)

        # The retries reach the server: the first 2 s after the timeout, the next 4 s later.
        retry = wait_until(lambda: server.of("HEAD", after=first_get), 20, "a retry probe")[0]
        self.assertGreater(retry - first_head, 21.5)
        server.answer_probes.set()
        probe = wait_until(lambda: server.of("HEAD", after=retry), 20, "a second retry")[0]
        self.assertGreater(probe - retry, 3.5)
        # That probe is answered, so the page asks for the hosted page again; this time it is
        # served and replaces the start page.
        wait_until(lambda: server.of("GET", after=probe), 10, "a second page request")
        server.released.set()
        self.hosted(s)
        s.wait_for_screen("hosted-page", lambda screen: start_page_state(screen.path) is None,
                          "the hosted page in place of the start page")


if __name__ == "__main__":
    unittest.main()
