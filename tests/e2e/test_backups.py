"""The backups window: save with a note, save without changes, a wrong confirmation, and a
rollback with "ROLLBACK" that restores the file and brings the services back."""

import time

from harness import E2ETest, WaitTimeout, services_healthy, wait_for


class Backups(E2ETest):
    def focus_page(self, window):
        # A click on the page's header (nothing focusable there) puts the keyboard at the page's
        # start: Tab then walks note, save, refresh and the rollback buttons, newest first.
        self.desktop.click_in(window, 0.5, 0.03)
        time.sleep(0.3)

    def save(self, client, window, note):
        # Keys sent while a loaded machine has not yet moved the focus into the page are lost: a
        # save that never reached git ("git add" is its first run) is made again. Made twice, the
        # second finds nothing to commit.
        adds = self.git_runs(client, "add")
        for _ in range(3):
            self.focus_page(window)
            self.desktop.key("Tab")
            if note:
                self.desktop.type(note)
            self.desktop.key("Tab", "Return")
            try:
                wait_for(lambda: self.git_runs(client, "add") > adds, 15, "the save to run git")
                return
            except WaitTimeout:
                print("the save did not reach git; pressing it again", flush=True)
        raise AssertionError("the save button was never pressed")

    def commits(self, client):
        try:
            out = client.git("log", "--format=%H %s")
        except AssertionError:  # no repository or no commit yet
            return []
        return [line.split(" ", 1) for line in out.splitlines()]

    def git_runs(self, client, verb):
        return sum(m.startswith(f"running git {verb}") for m in client.tray_messages())

    def test_save_list_and_roll_back(self):
        client = self.client("en_US")
        process = client.start()
        client.wait_healthy()
        client.wait_ui_loaded()
        notes = client.workspace / "apps" / "notes.txt"
        notes.parent.mkdir(parents=True, exist_ok=True)
        notes.write_text("version one\n")

        self.desktop.tray_choose("backup")
        window = self.desktop.wait_window("Backups")
        wait_for(lambda: self.git_runs(client, "log") > 0, 60, "the backups page to list snapshots")
        time.sleep(1)

        # Save with a note: a commit with the note; the list shows it.
        self.save(client, window, "first backup")
        wait_for(lambda: len(self.commits(client)) == 1, 60, "the first backup's commit")
        first, summary = self.commits(client)[0]
        self.assertIn("first backup", summary)
        self.assertEqual(client.git("show", f"{first}:apps/notes.txt"), "version one\n")
        wait_for(lambda: self.git_runs(client, "log") >= 2, 30, "the list to reload")
        time.sleep(1)
        self.desktop.screenshot("saved-listed")

        # Save again without a change: git is asked, no commit is made.
        statuses = self.git_runs(client, "status")
        self.save(client, window, "")
        wait_for(lambda: self.git_runs(client, "status") > statuses, 60, "the second save")
        time.sleep(1.5)
        self.desktop.screenshot("no-changes")
        self.assertEqual(len(self.commits(client)), 1)

        # A change and a second backup.
        notes.write_text("version two\n")
        self.save(client, window, "second backup")
        wait_for(lambda: len(self.commits(client)) == 2, 60, "the second backup's commit")
        wait_for(lambda: self.git_runs(client, "log") >= 4, 30, "the list to reload")
        time.sleep(1)

        # Roll back to the first: its button is the second in the list (newest first).
        self.focus_page(window)
        self.desktop.key("Tab", "Tab", "Tab", "Tab", "Tab", "Return")
        time.sleep(1)  # the dialog's entrance, then the focus is in the confirmation field
        self.desktop.type("rollback")
        self.desktop.key("Return")
        time.sleep(1)
        self.desktop.screenshot("wrong-confirmation")
        # The confirm button stays disabled and Return in the field does not submit.
        time.sleep(2)
        self.assertEqual(self.git_runs(client, "reset"), 0)
        self.assertEqual(notes.read_text(), "version two\n")

        self.desktop.key("ctrl+a", "BackSpace")
        self.desktop.type("ROLLBACK")
        before = len(client.tray_messages())
        self.desktop.key("Tab", "Tab", "Return")
        reset = client.wait_log("running git reset --hard ", timeout=60, after=before)
        # The list carries the short commit ids.
        self.assertTrue(first.startswith(reset.split()[4]), reset)
        wait_for(lambda: "health check passed" in client.tray_messages()[before:], 240,
                 "the services to come back after the rollback")
        self.assertTrue(services_healthy())
        self.assertEqual(notes.read_text(), "version one\n")
        self.assertEqual(client.git("rev-parse", "HEAD").strip(), first)
        self.assertIn("services stopped", client.tray_messages()[before:])
        time.sleep(2)
        self.desktop.screenshot("rolled-back")
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    import unittest
    unittest.main()
