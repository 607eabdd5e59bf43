"""The about window's reset: after the confirmation the workspace is deleted with its data,
snapshots and settings and made again from the template; the logs stay."""

import time

from harness import E2ETest, services_healthy, wait_for


class Reset(E2ETest):
    def test_reset_recreates_the_workspace_and_keeps_the_logs(self):
        client = self.client("en_US")
        process = client.start()
        client.wait_healthy()
        client.wait_ui_loaded()
        user_file = client.workspace / "files" / "mine.txt"
        user_file.write_text("user data\n")
        (client.workspace / "apps").mkdir(exist_ok=True)
        (client.workspace / "apps" / "app.json").write_text("{}\n")
        client.git("init", "-q")  # stands for the snapshots a user has made
        first_log_line = client.tray_log().splitlines()[0]
        old_settings = client.settings()

        self.desktop.tray_choose("about")
        about = self.desktop.wait_window("About")
        time.sleep(1.5)
        # Keyboard from the page's start: the two links, then the reset button.
        self.desktop.click_in(about, 0.5, 0.02)
        time.sleep(0.3)
        before = len(client.tray_messages())
        self.desktop.key("Tab", "Tab", "Tab", "Return")
        time.sleep(1.5)
        self.desktop.screenshot("confirm-dialog")
        self.assertNotIn("workspace data reset requested", client.tray_messages()[before:],
                         "the reset ran before it was confirmed")
        self.desktop.key("Return")  # the dialog's OK

        client.wait_log("workspace data reset requested", timeout=60, after=before)
        wait_for(lambda: "health check passed" in client.tray_messages()[before:], 240,
                 "the services to start again after the reset")
        self.assertTrue(services_healthy())
        time.sleep(1.5)
        self.desktop.screenshot("after-reset")

        # The workspace is the template's again: the user's data and repository are gone.
        self.assertFalse(user_file.exists())
        self.assertFalse((client.workspace / "apps" / "app.json").exists())
        self.assertFalse((client.workspace / ".git").exists())
        self.assertEqual((client.workspace / ".template-version").read_text().strip(), "0.1.150")
        self.assertTrue((client.workspace / "files").is_dir())
        self.assertTrue((client.workspace / "database").is_dir())
        self.assertEqual(client.settings()["locale"], old_settings["locale"])
        after = client.tray_messages()[before:]
        self.assertIn("workspace refreshed from template in ", "\n".join(after))
        # The logs stay: tray.log still begins with the first start's lines.
        self.assertEqual(client.tray_log().splitlines()[0], first_log_line)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
