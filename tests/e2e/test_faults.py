"""Faults a person runs into: the client killed in the middle of a workspace refresh, a foreign
program on port 9501, and a bundle without node."""

import hashlib
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

from harness import (E2ETest, MAIN_PORT, APPS_PORT, copy_bundle, port_listening, services_healthy,
                     wait_for)


def tree_digest(root: Path) -> dict[str, str]:
    return {str(p.relative_to(root)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(root.rglob("*")) if p.is_file()}


def make_user_data(root: Path) -> None:
    """Big user data: many small files in nested folders and a few large ones."""
    for app in range(20):
        for sub in range(10):
            folder = root / f"app-{app:02d}" / f"data-{sub}"
            folder.mkdir(parents=True)
            for index in range(10):
                (folder / f"record-{index}.json").write_text(
                    f'{{"app": {app}, "sub": {sub}, "index": {index}, "pad": "{"x" * 4000}"}}\n')
    for index in range(4):
        (root / f"blob-{index}.bin").write_bytes(os.urandom(8 * 1024 * 1024))


class Faults(E2ETest):
    def test_kill_during_refresh_loses_no_user_file(self):
        client = self.client("en_US")
        first = client.start()
        client.wait_healthy()
        self.desktop.tray_choose("quit")
        self.assertEqual(first.wait(timeout=120), 0)

        apps = client.workspace / "apps"
        make_user_data(apps)
        (client.workspace / "files" / "note.txt").write_text("kept across refreshes\n")
        before = tree_digest(apps)
        # A workspace of an older release is refreshed from the template at the next start.
        (client.workspace / ".template-version").write_text("0.1.149")

        second = client.start()
        # Killed once the user's entries have been moved aside, the riskiest moment of a refresh.
        def moved_aside():
            return any(p.name.startswith(".workspace-preserve-") for p in client.app_dir.iterdir())
        wait_for(moved_aside, 120, "the refresh to move the user's entries aside", interval=0.002)
        second.send_signal(signal.SIGKILL)
        second.wait(timeout=30)
        self.desktop.screenshot("killed")
        leftovers = sorted(p.name for p in client.app_dir.iterdir())

        client.start()
        client.wait_healthy()
        self.desktop.screenshot("started-again")
        self.assertEqual((client.workspace / ".template-version").read_text().strip(), "0.1.150")
        after = tree_digest(apps) if apps.is_dir() else {}
        lost = sorted(set(before) - set(after))
        self.assertEqual(lost, [], f"user files missing from the workspace after the restart "
                         f"(app data dir after the kill: {leftovers})")
        self.assertEqual(after, before)
        self.assertEqual((client.workspace / "files" / "note.txt").read_text(),
                         "kept across refreshes\n")

    def test_foreign_listener_on_9501_is_ended(self):
        foreign = subprocess.Popen([sys.executable, "-m", "http.server", str(MAIN_PORT), "--bind",
                                    "127.0.0.1"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: port_listening(MAIN_PORT), 30, "the foreign program on 9501")
            client = self.client("en_US")
            client.start()
            self.assertEqual(foreign.wait(timeout=120), -signal.SIGKILL
                             if foreign.returncode is None else foreign.returncode)
            client.wait_healthy()
            self.assertTrue(any(m == f"killed stale pid {foreign.pid} on port {MAIN_PORT}"
                                for m in client.tray_messages()), client.tray_log())
            self.assertTrue(services_healthy())
        finally:
            if foreign.poll() is None:
                foreign.kill()
                foreign.wait()

    def test_node_missing_from_resources(self):
        bundle = copy_bundle(Path(self.id_dir()) / "bundle")
        (bundle / "resources" / "vendor" / "node" / "node").unlink()
        client = self.client("en_US", bundle=bundle)
        process = client.start()
        self.desktop.wait_window("Velmora", timeout=120)
        client.wait_log("service initialization failed: ", timeout=120)
        # The status page turns to its failure look: a red title ("Velmora Startup Failed") over
        # "Startup failed: " and the error.
        main = self.desktop.visible_windows("Velmora")[0]
        def red(r, g, b):
            return r > 150 and g < 90 and b < 90
        wait_for(lambda: self.desktop.count_pixels(self.desktop.screenshot("startup-failed"), main,
                                                   red) > 40,
                 60, "the status page to show the failed start", interval=2)
        # The client keeps running in the tray; nothing listens on the service ports.
        self.assertIsNone(process.poll())
        self.assertFalse(port_listening(MAIN_PORT) or port_listening(APPS_PORT))


if __name__ == "__main__":
    import unittest
    unittest.main()
