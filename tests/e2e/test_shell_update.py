"""The update flow in the shell's test build, whose release host is this test's loopback server
on E2E_SHELL_RELEASE_PORT and whose public key is the file E2E_SHELL_UPDATE_KEY: the automatic
check at start-up, the question answered from the keyboard, the installation and the relaunch, a
manual check with nothing newer, a check that cannot reach the host, and the start after an
install that was killed."""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from harness import nothing_happens_within, session_test, wait_until
from test_shell import ShellCase, screen_pixels
from test_update import ReleaseHost, TARGET, bundle_archive, write_bundle

RELEASE_PORT = int(os.environ.get("E2E_SHELL_RELEASE_PORT", "28418"))
KEY_FILE = pathlib.Path(os.environ.get("E2E_SHELL_UPDATE_KEY", "/nonexistent"))
DESCRIPTION = "/desktop/current/updater.json"
CHECK_TEXT = ("Could not check for updates. Check your connection and try again from Check for "
              "Updates\u2026")


def dark_pixels(path, box):
    """How many pixels inside box (x, y, width, height) of the screenshot are near black."""
    width, _, pixels = screen_pixels(path)
    x0, y0, w, h = box
    count = 0
    for y in range(y0, y0 + h):
        row = pixels[(y * width + x0) * 3:(y * width + x0 + w) * 3]
        count += sum(1 for i in range(0, len(row), 3) if max(row[i:i + 3]) < 0x50)
    return count


def choose_check_for_updates(s):
    """Chooses quelmor > Check for Updates… from the keyboard until a manual check starts: while
    a check runs the item is disabled, and a person would try again."""

    def chosen():
        mark = s.mark()
        s.send_keys("F10", "Down", "Down", "Return")
        try:
            s.wait_for_log_event("desktop_update_check", {"manual": True}, after=mark, timeout=3)
            return True
        except AssertionError:
            s.send_keys("Escape")
            return False

    wait_until(chosen, 30, "Check for Updates… to start a manual check")


class ShellUpdateCase(ShellCase):
    release_version = None  # the version the host offers; None: no host at all
    installed = False       # the shell runs from an installed 0.1.4 bundle

    def make_session(self, name):
        work = pathlib.Path(tempfile.mkdtemp(prefix="e2e-shell-update-"))
        self.addCleanup(shutil.rmtree, work, True)
        subprocess.run(["minisign", "-G", "-W", "-p", str(work / "key.pub"), "-s",
                        str(work / "key.sec")], check=True, capture_output=True)
        KEY_FILE.write_bytes((work / "key.pub").read_bytes())
        self.addCleanup(KEY_FILE.unlink, True)
        program = pathlib.Path(os.environ["E2E_SHELL"]).read_bytes()
        # The release is the same test build at 0.1.5.
        self.new_program = pathlib.Path(os.environ["E2E_SHELL_NEXT"]).read_bytes()
        self.bundle = work / "apps" / "quelmor-desktop"
        if self.installed:
            write_bundle(self.bundle, "0.1.4", program)
        if self.release_version is not None:
            archive = bundle_archive(self.release_version, self.new_program)
            (work / "q.tar.gz").write_bytes(archive)
            subprocess.run(["minisign", "-S", "-s", str(work / "key.sec"), "-m",
                            str(work / "q.tar.gz"), "-t",
                            f"version:{self.release_version}\ttarget:{TARGET}"],
                           check=True, capture_output=True, stdin=subprocess.DEVNULL)
            files = {"/q.tar.gz": archive}
            self.host = ReleaseHost(files, port=RELEASE_PORT)
            self.addCleanup(self.host.stop)
            files[DESCRIPTION] = json.dumps({
                "version": self.release_version,
                "downloads": [{"target": TARGET, "url": self.host.url("/q.tar.gz"),
                               "minisig": self.signature(work)}],
            }).encode()
        session = super().make_session(name)
        session.extra_env["QUELMOR_TRACE_MENU_TEXT"] = "1"
        if self.installed:
            session.argv = [str(self.bundle / "bin" / "quelmor-desktop")]
        return session

    def signature(self, work):
        return (work / "q.tar.gz.minisig").read_text()

    def update_dialog(self, s, title, timeout=20):
        return s.find_window(title, timeout=timeout)

    @staticmethod
    def update_item_texts(s):
        """The texts the Check for Updates… item went through, from the menu trace on the
        program's standard error."""
        prefix = "menu_text check-updates "
        lines = s.process.stderr_path.read_text(encoding="utf-8", errors="replace").splitlines()
        return [line[len(prefix):] for line in lines if line.startswith(prefix)]


class EndpointDownTest(ShellUpdateCase):
    @session_test
    def test_a_failed_automatic_check_is_recorded_without_a_dialog(self, s):
        failed = s.wait_for_log_event("desktop_update_failed", timeout=30)
        self.assertEqual(failed["level"], "ERROR")
        self.assertEqual(failed["context"], {"manual": False, "operation": CHECK_TEXT})
        self.assertEqual(s.records("desktop_update_check")[0]["context"], {"manual": False})
        # The dialog would have been posted before the record.
        nothing_happens_within(2, "an update dialog appeared",
                               lambda: s.visible_windows("quelmor updates") != [])


class UpToDateTest(ShellUpdateCase):
    release_version = "0.1.4"

    @session_test
    def test_a_manual_check_with_nothing_newer_says_the_version_is_up_to_date(self, s):
        self.hosted(s)
        s.find_window("quelmor")
        # The automatic check ends without a trace; until it has, the item is disabled.
        choose_check_for_updates(s)
        dialog = self.update_dialog(s, "quelmor updates")
        x, y, width, height = s.geometry(dialog)
        shot = s.screenshot("up-to-date")
        # The message is dark text on the dialog's light background.
        self.assertGreater(dark_pixels(shot, (x, y, width, height)), 50)
        s.send_keys("Return")
        wait_until(lambda: not s.visible_windows("quelmor updates"), 10, "the dialog to close")
        self.assertEqual(s.records("desktop_update_failed"), [])


class LaterTest(ShellUpdateCase):
    release_version = "0.1.5"
    installed = True

    @session_test
    def test_later_downloads_nothing(self, s):
        self.update_dialog(s, "Update quelmor")
        s.send_keys("Escape")
        wait_until(lambda: not s.visible_windows("Update quelmor"), 10, "the question to close")
        self.assertEqual(json.loads((self.bundle / "bundle.json").read_text())["version"],
                         "0.1.4")
        self.assertEqual(s.records("desktop_update_failed"), [])
        self.assertEqual(s.records("desktop_update_installed"), [])
        # The item is back and enabled: choosing it asks again, and this time the pointer
        # chooses "Later", the left one of the two buttons that share the dialog's bottom row.
        choose_check_for_updates(s)
        x, y, width, height = s.geometry(self.update_dialog(s, "Update quelmor"))
        s.xdotool("mousemove", x + width // 4, y + height - 12)
        s.xdotool("click", 1)
        wait_until(lambda: not s.visible_windows("Update quelmor"), 10, "the question to close")
        self.assertEqual(s.records("desktop_update_installed"), [])
        self.assertEqual(json.loads((self.bundle / "bundle.json").read_text())["version"],
                         "0.1.4")
        # Both answers put the item back without a download.
        wait_until(lambda: self.update_item_texts(s)[-1:] == ["Check for Updates\u2026"], 10,
                   "the item to be back")
        self.assertEqual(self.update_item_texts(s),
                         ["Checking for Updates\u2026", "Update Available\u2026",
                          "Check for Updates\u2026"] * 2)


class BadSignatureTest(ShellUpdateCase):
    release_version = "0.1.5"
    installed = True

    def signature(self, work):
        # Signed by another key than the one the build trusts.
        subprocess.run(["minisign", "-G", "-W", "-p", str(work / "other.pub"), "-s",
                        str(work / "other.sec")], check=True, capture_output=True)
        subprocess.run(["minisign", "-S", "-s", str(work / "other.sec"), "-m",
                        str(work / "q.tar.gz"), "-x", str(work / "other.minisig"), "-t",
                        f"version:0.1.5\ttarget:{TARGET}"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        return (work / "other.minisig").read_text()

    @session_test
    def test_a_bad_signature_leaves_the_installed_bundle_and_says_so(self, s):
        self.update_dialog(s, "Update quelmor")
        s.send_keys("Return")
        failed = s.wait_for_log_event("desktop_update_failed", timeout=60)
        self.assertEqual(failed["context"]["manual"], False)
        self.assertTrue(failed["context"]["operation"].startswith(
            "The update could not be downloaded or verified."))
        self.update_dialog(s, "quelmor updates")
        self.assertEqual(json.loads((self.bundle / "bundle.json").read_text())["version"],
                         "0.1.4")
        self.assertNotEqual((self.bundle / "bin" / "quelmor-desktop").read_bytes(),
                            self.new_program)


class InterruptedInstallTest(ShellUpdateCase):
    installed = True

    def make_session(self, name):
        session = super().make_session(name)
        # A kill between the swap and the relaunch leaves the old tree under the staging name.
        self.old_tree = self.bundle.parent / ".quelmor-desktop.update-Xy7Kq2"
        write_bundle(self.old_tree, "0.1.3", b"old program")
        self.look_alike = self.bundle.parent / ".quelmor-desktop.update-notes"
        self.look_alike.mkdir()
        return session

    @session_test
    def test_the_old_tree_of_a_killed_install_goes_at_the_next_start(self, s):
        self.hosted(s)
        wait_until(lambda: not self.old_tree.exists(), 30, "the old tree to be removed")
        self.assertTrue(self.look_alike.is_dir())
        self.assertEqual(json.loads((self.bundle / "bundle.json").read_text())["version"], "0.1.4")


class InstallTest(ShellUpdateCase):
    release_version = "0.1.5"
    installed = True

    @session_test
    def test_an_accepted_update_installs_and_relaunches(self, s):
        self.update_dialog(s, "Update quelmor")
        s.send_keys("Return")  # the accept button is the default
        installed = s.wait_for_log_event("desktop_update_installed", timeout=120)
        self.assertEqual(installed["context"], {"version": "0.1.5"})
        records = s.records()
        self.assertLess(records.index(s.records("desktop_update_check")[0]),
                        records.index(installed))
        # The relaunched program replaces this one in the same process and starts again.
        wait_until(lambda: len(s.records("app_started")) == 2, 30, "the relaunched program")
        self.assertEqual(json.loads((self.bundle / "bundle.json").read_text())["version"],
                         "0.1.5")
        self.assertEqual((self.bundle / "bin" / "quelmor-desktop").read_bytes(), self.new_program)
        relaunched = s.records("app_started")[1]
        self.assertEqual(relaunched["app_version"], "0.1.5")
        # The item walked through the download in steps of at least 5 % up to 100 %, then the
        # installation (the labels of the first program; the relaunched one starts idle).
        texts = self.update_item_texts(s)
        start = texts.index("Checking for Updates\u2026")
        installing = texts.index("Installing Update\u2026")
        self.assertEqual(texts[start + 1:start + 3],
                         ["Update Available\u2026", "Downloading Update\u2026"])
        percents = [int(t.removeprefix("Downloading Update\u2026 ").removesuffix("%"))
                    for t in texts[start + 3:installing]]
        self.assertGreaterEqual(len(percents), 2, texts)
        self.assertEqual(percents[-1], 100)
        self.assertTrue(all(b - a >= 5 for a, b in zip(percents, percents[1:])), percents)
        mark = s.records().index(relaunched)
        self.hosted(s, after=mark)
        s.find_window("quelmor")


if __name__ == "__main__":
    unittest.main()
