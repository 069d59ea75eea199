"""The framework's drag-and-drop handler for real: files dragged from another program onto a
window that keeps the handler arrive as DragDrop window events, not in the page."""

import subprocess
import unittest

from driver_session import DriverCase
from harness import HERE, session_test, wait_until

SYSTEM_PYTHON = "/usr/bin/python3"


def has_pygobject():
    result = subprocess.run([SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Gtk', '3.0')"],
                            capture_output=True)
    return result.returncode == 0


ENTER, OVER, DROP, LEAVE = 0, 1, 2, 3


@unittest.skipUnless(has_pygobject(), "the drag source needs PyGObject (python3-gi)")
class DragDropTest(DriverCase):
    @session_test
    def test_dropped_files_arrive_as_window_events(self, s):
        s.ready()
        options = {"drag_drop": True, "frame": False, "title": "Drop here", "x": 0, "y": 0,
                   "width": 600, "height": 400, "min_width": 300, "min_height": 200}
        self.assertTrue(s.control("build_window", label="window-dnd", options=options)["ok"])
        s.ready("window-dnd")
        dropped = s.home / "dropped file.txt"
        dropped.write_text("dropped")
        s.launch([SYSTEM_PYTHON, str(HERE / "drag_source.py"), "Drag source", str(dropped)],
                 name="drag-source")
        source = s.find_window("Drag source")
        s.xdotool("windowmove", source, 800, 560)
        wait_until(lambda: abs(s.geometry(source)[0] - 800) + abs(s.geometry(source)[1] - 560) < 40,
                   10, "the drag source at its new place")
        sx, sy, sw, sh = s.geometry(source)
        target = s.find_window("Drop here")
        tx, ty, tw, th = s.geometry(target)
        mark = s.mark()
        s.mouse_drag((sx + sw // 2, sy + sh // 2), (tx + tw // 2, ty + th // 2), steps=20)

        def drag_events():
            return [r["context"] for r in s.records()[mark:]
                    if r["msg"] == "window_event" and r["context"].get("event") == "drag_drop"]

        s.wait_for_log_event("window_event", {"event": "drag_drop", "phase": DROP}, after=mark)
        phases = [event["phase"] for event in drag_events()]
        self.assertEqual(phases[0], ENTER)
        self.assertIn(OVER, phases)
        self.assertEqual(phases[-1], DROP)
        self.assertNotIn(LEAVE, phases)
        drop = drag_events()[-1]
        self.assertEqual(drop["paths"], [str(dropped)])
        self.assertEqual(drag_events()[0]["paths"], [str(dropped)])
        self.assertEqual(drop["window"], "window-dnd")
        # The page never saw the file: it is still on the hosted page.
        self.assertEqual(s.control("url", window="window-dnd")["value"], s.hosted_url)


if __name__ == "__main__":
    unittest.main()
