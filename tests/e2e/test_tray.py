"""The tray menu, clicked in trayer: open, restart, about, backups and quit."""

import re
import time

from harness import E2ETest, MAIN_PORT, APPS_PORT, port_listening, services_healthy, wait_for


def spawned_pids(messages):
    return [m for m in messages if re.match(r"(main|apps) service spawned: pid=\d+$", m)]


class Tray(E2ETest):
    def test_open_restart_about_backups_quit(self):
        client = self.client("en_US")
        process = client.start()
        main = self.desktop.wait_window("Velmora", timeout=120)
        client.wait_healthy()
        client.wait_ui_loaded()

        # Closing main only hides it; open brings it back at the running services, nothing restarts.
        self.desktop.close(main)
        self.desktop.wait_no_window("Velmora")
        time.sleep(1)
        self.assertIsNone(process.poll(), "closing main ended the client")
        self.assertTrue(services_healthy())
        starts = client.tray_messages().count("services stopped")
        self.desktop.tray_choose("open")
        self.assertEqual(self.desktop.wait_window("Velmora"), main)
        time.sleep(1)
        self.desktop.screenshot("open")
        self.assertEqual(client.tray_messages().count("services stopped"), starts,
                         "open stopped the healthy services")

        # restart: the services are stopped and started again, the NAVO UI is loaded anew.
        before = len(client.tray_messages())
        old_pids = spawned_pids(client.tray_messages())
        served = len(client.log("server-main.log"))
        self.desktop.tray_choose("restart")
        client.wait_log("service initialization started", after=before)
        time.sleep(1)
        self.desktop.screenshot("restart-status-page")
        wait_for(lambda: "health check passed" in client.tray_messages()[before:], 240,
                 "the restarted services to pass the health check")
        self.assertTrue(services_healthy())
        after = client.tray_messages()[before:]
        self.assertEqual(after[0], "services stopped", "\n".join(after))
        new_pids = spawned_pids(after)
        self.assertEqual(len(new_pids), 2)
        self.assertFalse(set(new_pids) & set(old_pids), "the services were not restarted")
        # The server log is appended to, never truncated: the new start's requests follow the old.
        wait_for(lambda: "GET /api/apps" in client.log("server-main.log")[served:], 60,
                 "the NAVO UI to load again in main")
        time.sleep(1)
        self.desktop.screenshot("restarted")

        # about: its window comes forward with the version.
        self.desktop.tray_choose("about")
        about = self.desktop.wait_window("About")
        time.sleep(1.5)
        self.desktop.screenshot("about")
        self.assertTrue(self.desktop.is_above(about, main))
        # The about window is not resizable and keeps its size whatever its page asks for.
        self.assertEqual(self.desktop.geometry(about)[2:], (440, 470))

        # backups: its window opens and lists the snapshots through git.
        git_runs = sum(m.startswith("running git ") for m in client.tray_messages())
        self.desktop.tray_choose("backup")
        backups = self.desktop.wait_window("Backups")
        wait_for(lambda: sum(m.startswith("running git ") for m in client.tray_messages()) > git_runs,
                 60, "the backups page to list the snapshots (git in tray.log)")
        time.sleep(3)
        self.desktop.screenshot("backups")
        self.assertTrue(self.desktop.is_above(backups, main))

        # quit: exit code 0, both ports free, no node process of this client left.
        self.desktop.tray_choose("quit")
        self.assertEqual(process.wait(timeout=120), 0)
        self.assertNoServices(client)
        self.assertFalse(port_listening(MAIN_PORT) or port_listening(APPS_PORT))
        self.assertEqual(client.tray_messages()[-1], "services stopped")


if __name__ == "__main__":
    import unittest
    unittest.main()
