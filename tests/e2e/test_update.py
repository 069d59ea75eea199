"""A self-update for real: the test program, installed as a quelmor-desktop bundle, finds a signed
0.1.5 release on a loopback release host, installs it and restarts into it; the new program comes
up as the running instance."""

import base64
import hashlib
import http.server
import io
import json
import os
import pathlib
import shutil
import subprocess
import tarfile
import tempfile
import threading
import unittest

from driver_session import DriverCase, DriverSession
from harness import session_test

TARGET = "linux-x86_64"


def pixel(path, x, y):
    result = subprocess.run(["convert", str(path), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


def bundle_json(version):
    return json.dumps({"name": "quelmor-desktop", "target": TARGET, "version": version}).encode()


def write_bundle(root, version, program):
    (root / "bin").mkdir(parents=True)
    (root / "share").mkdir()
    (root / "bin" / "quelmor-desktop").write_bytes(program)
    (root / "bin" / "quelmor-desktop").chmod(0o755)
    (root / "bundle.json").write_bytes(bundle_json(version))


def bundle_archive(version, program):
    """A .tar.gz whose entries are all under quelmor-desktop/, as make bundle writes it."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.PAX_FORMAT) as archive:
        def add(name, data=None, mode=0o644):
            info = tarfile.TarInfo(name)
            info.mode = mode
            if data is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
        add("quelmor-desktop/")
        add("quelmor-desktop/bin/")
        add("quelmor-desktop/bin/quelmor-desktop", program, 0o755)
        add("quelmor-desktop/share/")
        add("quelmor-desktop/bundle.json", bundle_json(version))
    return out.getvalue()


class ReleaseHost:
    """A loopback HTTP server for the release description and the archive, on `port` (0: a free
    one)."""

    def __init__(self, files, port=0):
        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = files.get(self.path)
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.server.server_address[1]}{path}"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class UpdateTest(DriverCase):
    def make_session(self, name):
        work = pathlib.Path(tempfile.mkdtemp(prefix="e2e-update-"))
        self.addCleanup(shutil.rmtree, work, True)
        subprocess.run(["minisign", "-G", "-W", "-p", str(work / "key.pub"), "-s",
                        str(work / "key.sec")], check=True, capture_output=True)
        driver = pathlib.Path(os.environ["E2E_DRIVER"]).read_bytes()
        # The new program is the same test program with bytes of its own at the end, so the test
        # can tell which of the two runs.
        self.new_program = driver + b"\0quelmor-desktop 0.1.5\0"
        self.apps = work / "apps"
        self.bundle = self.apps / "quelmor-desktop"
        write_bundle(self.bundle, "0.1.4", driver)

        archive = bundle_archive("0.1.5", self.new_program)
        (work / "q.tar.gz").write_bytes(archive)
        subprocess.run(["minisign", "-S", "-s", str(work / "key.sec"), "-m", str(work / "q.tar.gz"),
                        "-t", f"version:0.1.5\ttarget:{TARGET}"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL)
        files = {"/q.tar.gz": archive}
        self.host = ReleaseHost(files)
        self.addCleanup(self.host.stop)
        files["/updater.json"] = json.dumps({
            "version": "0.1.5",
            "downloads": [{"target": TARGET, "url": self.host.url("/q.tar.gz"),
                           "minisig": (work / "q.tar.gz.minisig").read_text()}],
        }).encode()
        pubkey = base64.b64encode((work / "key.pub").read_bytes()).decode()

        session = DriverSession(f"{type(self).__name__}.{name}")
        program = str(self.bundle / "bin" / "quelmor-desktop")
        session.argv = [program, "--hosted", "{HOSTED}", "--log", "{LOG}",
                        "--update-endpoint", self.host.url("/updater.json"),
                        "--update-pubkey", pubkey]
        return session

    @session_test
    def test_the_installed_update_restarts_as_the_running_instance(self, s):
        program = str(self.bundle / "bin" / "quelmor-desktop")
        s.ready()
        self.assertEqual(s.records("app_started")[0]["context"]["exe"], program)
        mark = s.mark()
        s.control("update")
        result = s.wait_for_log_event("update_result", after=mark, timeout=60)
        self.assertEqual(result["context"], {"installed": "0.1.5"})

        # The same process runs the new image, started from the bundle's path.
        restarted = s.wait_for_log_event("app_started", after=mark, timeout=30)
        self.assertEqual(restarted["pid"], s.process.pid)
        self.assertEqual(restarted["context"]["exe"], program)
        self.assertEqual(hashlib.sha256((self.bundle / "bin" / "quelmor-desktop").read_bytes())
                         .digest(), hashlib.sha256(self.new_program).digest())
        self.assertEqual(os.readlink(f"/proc/{s.process.pid}/exe"), program)
        self.assertEqual(sorted(p.name for p in self.apps.iterdir()), ["quelmor-desktop"])
        s.ready(after=mark)
        # And its window shows the hosted page: the page's background in the window's middle.
        x, y, width, height = s.geometry(s.find_window("quelmor-e2e main"))
        shot = s.screenshot("after-update")
        self.assertEqual(pixel(shot, x + width // 2, y + height // 2), "srgb(244,241,234)")

        # It is the running instance: a second launch hands over to it and ends.
        second_mark = s.mark()
        second = s.launch(s.argv, name="second")
        self.assertEqual(second.wait(timeout=20), 0)
        reopen = s.wait_for_log_event("run_event", {"event": "reopen"}, after=second_mark)
        self.assertEqual(reopen["pid"], s.process.pid)
        second_records = [r for r in s.records() if r["pid"] == second.pid]
        self.assertEqual([r for r in second_records if r["msg"] == "hosted_ready"], [])


if __name__ == "__main__":
    unittest.main()
