"""A stop while a start runs its Node step ends the step with every process it started: after the
tray's Quit or the end of the session (SIGTERM, SIGHUP) the client exits with 0, no process of
the client is left, and nothing more is written into the workspace. The template's start script
stands for a slow front-end build here: it never ends, and it and a child process of its own write
a file into the workspace every 50 ms."""

import shutil
import signal
import time
from pathlib import Path

from harness import START_TIMEOUT, E2ETest, copy_bundle, processes_under, wait_for

# Stands for a slow step of a start: never ends; it and a child of its own write a file
# "<process id>-<count>" into the workspace's ticks/ every 50 ms.
ENDLESS_START_SCRIPT = Path(__file__).resolve().parent.parent / "support" / "endless_start_script.ts"


def written(ticks: Path) -> list[str]:
    return sorted(p.name for p in ticks.iterdir()) if ticks.is_dir() else []


def writers(ticks: Path) -> set[str]:
    return {name.split("-")[0] for name in written(ticks)}


class StopDuringStart(E2ETest):
    def test_quit_and_the_end_of_the_session_leave_nothing_running(self):
        bundle = copy_bundle(Path(self.id_dir()) / "bundle")
        script = bundle / "resources" / "navo" / "scripts" / "start.ts"
        script.unlink()
        shutil.copy(ENDLESS_START_SCRIPT, script)

        for how in ("quit", signal.SIGTERM, signal.SIGHUP):
            with self.subTest(how=str(how)):
                client = self.client("en_US", bundle=bundle)
                process = client.start()
                ticks = client.workspace / "ticks"
                wait_for(lambda: len(writers(ticks)) == 2, START_TIMEOUT,
                         "the start script and its child to write into the workspace")
                if how == "quit":
                    self.desktop.tray_choose("quit")
                else:
                    process.send_signal(how)
                self.assertEqual(process.wait(timeout=120), 0)

                # At once, without any grace: nothing that the client started runs any more
                # (the web engine's helper processes end by themselves once the client's
                # connection to them has closed)...
                self.assertEqual([p for p in processes_under(client.root)
                                  if "/webkit2gtk-4.1/" not in p[1]], [])
                # ...and nothing more comes into the workspace.
                before = written(ticks)
                time.sleep(0.5)
                self.assertEqual(written(ticks), before)
                self.assertIn("services stopped", client.tray_messages())


if __name__ == "__main__":
    import unittest
    unittest.main()
