"""A program running in the workspace leaves a FIFO, a link to an endless device, a directory or an
oversized file where the client reads .navo/settings.json, .template-version or package.json: the
next start is still healthy, the file is replaced by a regular one (a directory at the settings
path stays), and SIGTERM still ends the client within the stop's grace."""

import os
import signal
import subprocess
from pathlib import Path

from harness import STOP_GRACE, E2ETest, START_TIMEOUT, services_healthy, wait_for

# The most the client reads of one of these files.
MAX_BYTES = 16 * 1024 * 1024


def fifo(path: Path) -> None:
    path.unlink()
    os.mkfifo(path)


def link_to_dev_zero(path: Path) -> None:
    path.unlink()
    path.symlink_to("/dev/zero")


def directory(path: Path) -> None:
    path.unlink()
    path.mkdir()


def oversized(path: Path) -> None:
    """What the file held, then white space up to one byte past the bound."""
    content = path.read_bytes()
    path.write_bytes(content + b" " * (MAX_BYTES + 1 - len(content)))


KINDS = [fifo, link_to_dev_zero, directory, oversized]
# Each file, and whether a special one makes the start refresh the workspace.
FILES = [(".navo/settings.json", False), (".template-version", True), ("package.json", True)]


class SpecialFiles(E2ETest):
    def test_special_files_in_the_workspace_do_not_hang_the_client(self):
        client = self.client("en_US")
        first = client.start()
        client.wait_healthy()
        self.desktop.tray_choose("quit")
        self.assertEqual(first.wait(timeout=120), 0)
        # The settings file gives a locale that the system's language (English) does not, so
        # that the file read at the next start shows which of them was used.
        settings = client.workspace / ".navo" / "settings.json"
        settings.write_text('{"locale": "zh"}\n')

        for relative, refreshed in FILES:
            for make in KINDS:
                what = f"{relative} as {make.__name__}"
                path = client.workspace / relative
                make(path)
                before = len(client.tray_messages())
                process = client.start()

                def started():
                    messages = client.tray_messages()[before:]
                    if any(m.startswith("service initialization failed")
                           or m.startswith("health check timed out") for m in messages):
                        raise AssertionError(f"the start with {what} failed:\n" + client.tray_log())
                    return "health check passed" in messages and services_healthy()
                wait_for(started, START_TIMEOUT, f"a healthy start with {what}")
                self.desktop.screenshot(f"{path.name}-{make.__name__}")
                messages = client.tray_messages()[before:]
                self.assertEqual(any(m.startswith("workspace refreshed from template in ")
                                     for m in messages), refreshed, what)
                if path == settings:
                    # The file gave no locale: the system's is used, and written where it can be
                    # (a directory stays).
                    self.assertIn("applying locale overrides: en", messages, what)
                if path == settings and make is directory:
                    self.assertTrue(path.is_dir() and not path.is_symlink(), what)
                else:
                    self.assertTrue(path.is_file() and not path.is_symlink(), what)
                    if path == settings:
                        self.assertEqual(client.settings()["locale"], "en", what)

                process.send_signal(signal.SIGTERM)
                try:
                    code = process.wait(timeout=STOP_GRACE)
                except subprocess.TimeoutExpired:
                    self.fail(f"SIGTERM did not end the client within {STOP_GRACE:.0f} s ({what})")
                self.assertEqual(code, 0, what)
                self.assertNoServices(client)
                if path == settings:
                    if path.is_dir():
                        path.rmdir()
                    settings.write_text('{"locale": "zh"}\n')


if __name__ == "__main__":
    import unittest
    unittest.main()
