"""The command bridge and the custom scheme, for real: which callers reach a command and which
are refused before any handler runs."""

import json
import unittest

from driver_session import DriverCase
from harness import session_test


class BridgeTest(DriverCase):
    @session_test
    def test_pages_of_allowed_origins_call_commands_and_get_their_results(self, s):
        s.ready()
        echoed = s.call("echo", "e2e_echo", {"text": "</script><b>", "n": [1, 2]})
        self.assertEqual(echoed["value"], {"text": "</script><b>", "n": [1, 2]})
        self.assertTrue(echoed["ok"])
        # The framework's own commands go the same way.
        granted = s.call("granted", "plugin:notification|is_permission_granted")
        self.assertEqual(granted["value"], True)

    @session_test
    def test_refused_calls_reject_with_the_reason(self, s):
        s.ready()
        cases = [
            ("forbidden", "e2e_forbidden", None, "e2e_forbidden is never allowed"),
            ("unknown", "no_such_command", None, "command no_such_command not found"),
            ("bad-args", "plugin:window|set_theme", {"value": "purple"}, "invalid args `value`"),
            ("not-object", "e2e_echo", [1, 2], "arguments of a command must be an object"),
        ]
        for tag, command, args, reason in cases:
            with self.subTest(tag):
                result = s.call(tag, command, args)
                self.assertFalse(result["ok"])
                self.assertIn(reason, result["error"])
        self.assertEqual(s.records("reached"), [])

    @session_test
    def test_a_cross_origin_frame_cannot_call_commands(self, s):
        s.ready()
        result = s.wait_for_log_event("iframe_result")["context"]
        self.assertEqual(result["global"], "undefined")
        outcomes = {a["name"]: a for a in result["attempts"]}
        self.assertEqual(outcomes["frameworkBridge"]["outcome"], "rejected")
        self.assertIn("bridge key", outcomes["frameworkBridge"]["error"])
        self.assertEqual(outcomes["frameworkBridgePopup"]["outcome"], "rejected")
        self.assertEqual(s.records("iframe_got_through"), [])

    @session_test
    def test_a_page_of_another_origin_in_an_app_window_is_refused(self, s):
        s.ready()
        foreign = s.frame_server.origin + "/frame.html"
        s.control("navigate", url=foreign)
        s.wait_for_log_event("page_load_finished", {"url": foreign})
        # The refused page cannot report through the bridge; it navigates to a URL carrying the
        # outcome, which the navigation hook logs.
        back = s.hosted_url + "other.html?outcome="
        s.eval("window.__FRAMEWORK_INTERNALS__ === undefined ? location.assign("
               f"{json.dumps(back)} + 'no-global') : window.__FRAMEWORK_INTERNALS__"
               ".invoke('e2e_echo', {}).then(() => 'resolved', (e) => 'rejected:' + e.message)"
               f".then((o) => location.assign({json.dumps(back)} + encodeURIComponent(o)))")
        navigation = s.wait_for_log_event(
            "navigation", lambda r: "outcome=" in r["context"]["url"])["context"]["url"]
        self.assertIn("rejected", navigation)
        self.assertIn("not%20allowed%20for%20window%20main", navigation)

    @session_test
    def test_hooks_a_page_installs_later_never_see_the_key(self, s):
        s.ready()
        s.eval("""
          window.__seen = [];
          Object.prototype.toJSON = function () { __seen.push(Object.keys(this).join(',')); return this; };
          const stringify = JSON.stringify;
          JSON.stringify = function (value) { __seen.push('stringify'); return stringify(value); };
          const post = window.webkit.messageHandlers.frameworkBridge.postMessage;
          window.webkit.messageHandlers.frameworkBridge.postMessage = function (body) {
            __seen.push('post'); return post.call(this, body);
          };
        """)
        self.assertEqual(s.call("hooked", "e2e_echo", {"x": 1})["value"], {"x": 1})
        s.eval("delete Object.prototype.toJSON; e2e.report('seen', {seen: __seen.slice()})")
        seen = s.wait_for_log_event("seen")["context"]["seen"]
        # The page saw its own argument objects go by, nothing of the bridge's message.
        self.assertIn("x", seen)
        self.assertFalse([entry for entry in seen if "key" in entry.split(",")])
        self.assertNotIn("stringify", seen)
        self.assertNotIn("post", seen)

    @session_test
    def test_the_bridge_script_runs_first_and_its_global_cannot_be_replaced(self, s):
        ready = s.ready()["context"]
        self.assertEqual(ready["scripts"], ["first", "second"])
        self.assertFalse(ready["global_writable"])
        self.assertFalse(ready["popup_script"])

    @session_test
    def test_custom_scheme_answers_carry_status_headers_and_body(self, s):
        page = s.wait_for_log_event("start_page", timeout=20)["context"]
        self.assertEqual(page["origin"], "e2e-start://localhost")
        self.assertTrue(page["secure"])
        # The answer given from a worker thread arrives with its status and headers.
        self.assertEqual(page["status"], 404)
        self.assertEqual(page["header"], "from-worker")
        # The response's Content-Security-Policy header is in force.
        self.assertIn("img-src", page["violations"])
        requests = [r["context"] for r in s.records("scheme_request")]
        self.assertEqual(requests[0]["window"], "main")
        self.assertEqual(requests[0]["method"], "GET")


if __name__ == "__main__":
    unittest.main()
