"""The window-state file as the shell finds it after crashes, disk trouble, other screens or
hands: whatever it holds, "main" opens visible, on the screen, at a sensible size, and the run
leaves a good file behind."""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from harness import Session, wait_until

PORT = int(os.environ.get("E2E_SHELL_HOSTED_PORT", "28417"))
REPO = pathlib.Path(__file__).resolve().parent.parent.parent
IDENTIFIER = json.loads((REPO / "assets" / "desktop.json").read_text())["identifier"]
SCREEN = (1920, 1200)  # the configured window (1440 x 960 and the menu bar) fits
MIN_SIZE = (900, 640)  # the configured minimum size of the page area
# GTK's client-side frame keeps an invisible resize border around the window, which X counts.
BORDER = 16


# Window-state files as they can be found after crashes, disk trouble, other screens or hands.
BAD_STATES = {
    "truncated": '{"main": {"width": 1200, "height": 7',
    "not JSON": "\x00\x17garbage\n",
    "not an object": "[1, 2, 3]",
    "huge": '{"main": {"width": 1000, "height": 700}, "junk": "' + "x" * (8 << 20) + '"}',
    "negative sizes": '{"main": {"width": -1200, "height": -800, "x": 10, "y": 10}}',
    "enormous sizes": '{"main": {"width": 1e300, "height": 9e18, "x": 0, "y": 0}}',
    "position on no screen": '{"main": {"width": 1000, "height": 700, "x": 40000, "y": -30000}}',
    "coordinates beyond int": '{"main": {"width": 1000, "height": 700, "x": 4294967336, '
                              '"y": 4294967306}}',
}


class WindowStateFileTest(unittest.TestCase):
    env = {}

    def make_session(self, name):
        return Session([os.environ["E2E_SHELL"]], name=f"{type(self).__name__}.{name}",
                       hosted_port=PORT, hosted="shell-faults", screen=SCREEN, env=self.env)

    def test_main_opens_visible_on_the_screen_at_a_sensible_size_whatever_the_file_holds(self):
        for case, text in BAD_STATES.items():
            with self.subTest(case):
                config = pathlib.Path(tempfile.mkdtemp(prefix="e2e-state-"))
                self.addCleanup(shutil.rmtree, config, ignore_errors=True)
                state = config / IDENTIFIER / ".window-state.json"
                state.parent.mkdir(parents=True)
                state.write_text(text)
                self.env = {"XDG_CONFIG_HOME": str(config)}
                with self.make_session(case.replace(" ", "-")) as s:
                    s.wait_for_log_event("page_load_finished",
                                         {"window": "main", "surface": "hosted"}, timeout=30)
                    window = s.find_window("quelmor")
                    x, y, width, height = s.geometry(window)
                    self.assertTrue(0 <= x < SCREEN[0] and 0 <= y < SCREEN[1], (x, y))
                    self.assertTrue(MIN_SIZE[0] <= width <= SCREEN[0] + BORDER, width)
                    self.assertTrue(MIN_SIZE[1] <= height <= SCREEN[1] + BORDER, height)
                    # The page is drawn: its green covers most of the window.
                    wait_until(lambda: green_share(s.screenshot("main"),
                                                   (x, y, width, height)) > 0.5,
                               15, "the hosted page on the screen")
                    s.send_keys("ctrl+q")
                    s.wait_for_log_event("app_exited")
                    self.assertEqual(s.process.wait(timeout=10), 0)
                # The file was damaged beyond use or held nothing usable: the run replaced it
                # with what the window really had.
                saved = json.loads(state.read_text())["main"]
                self.assertTrue(MIN_SIZE[0] <= saved["width"] <= SCREEN[0], saved)
                self.assertTrue(0 <= saved.get("x", 0) < SCREEN[0], saved)


def green_share(path, box):
    """The share of the fixture page's green (#2fa05a, give or take) inside box of a PNG."""
    x, y, width, height = box
    data = subprocess.run(["convert", str(path), "-crop", f"{width}x{height}+{x}+{y}",
                           "+repage", "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout
    pixels = len(data) // 3
    green = sum(1 for i in range(0, len(data) - 2, 3)
                if abs(data[i] - 0x2f) < 12 and abs(data[i + 1] - 0xa0) < 12
                and abs(data[i + 2] - 0x5a) < 12)
    return green / max(pixels, 1)


if __name__ == "__main__":
    unittest.main()
