"""First run in English and in Chinese: the status page during the start, then the NAVO UI in
main; the workspace, settings.json and tray.log as a fresh install leaves them."""

import json
import re
import threading
import time

from harness import E2ETest, MAIN_URL, services_healthy

START_STAGES = [
    "service initialization started",
    "workspace refreshed from template in ",
    "workspace ready: ",
    "applying locale overrides: ",
    "navo start.ts completed",
    "vite build completed",
    "server processes spawned",
    "health check passed",
]


def in_order(messages, expected):
    """The index of the first expected message that is missing from messages in order, or None."""
    at = 0
    for index, wanted in enumerate(expected):
        while at < len(messages) and not messages[at].startswith(wanted):
            at += 1
        if at == len(messages):
            return index
        at += 1
    return None


class FirstRun(E2ETest):
    def first_run(self, language, locale):
        client = self.client(language)
        client.start()
        main = self.desktop.wait_window("Velmora", timeout=120)

        # The status page while the start goes on: screenshots until the services answer.
        stop = threading.Event()
        def watch():
            while not stop.is_set() and "health check passed" not in client.tray_messages():
                self.desktop.screenshot("status-page")
                time.sleep(1.0)
        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            client.wait_healthy()
        finally:
            stop.set()
            watcher.join()
        client.wait_ui_loaded()
        time.sleep(1.5)
        self.desktop.screenshot("navo-ui")
        self.desktop.tray_menu_shot("tray-menu")

        # main is shown and focused, at the main service.
        self.assertIn(main, self.desktop.visible_windows("Velmora"))
        server_log = client.log("server-main.log")
        self.assertRegex(server_log, r"main GET / 200")
        self.assertRegex(server_log, r"main GET /assets/[^ ]+\.js 200")

        messages = client.tray_messages()
        missing = in_order(messages, START_STAGES)
        self.assertIsNone(missing, f"{START_STAGES[missing] if missing is not None else ''!r} "
                          f"missing or out of order in tray.log:\n" + "\n".join(messages))
        self.assertIn(f"applying locale overrides: {locale}", messages)
        for line in client.tray_log().splitlines():
            self.assertRegex(line, r"^\[\d+\] \S")

        # settings.json: the locale from the preferred language, pretty-printed with sorted keys.
        settings_text = (client.workspace / ".navo" / "settings.json").read_text()
        settings = json.loads(settings_text)
        self.assertEqual(settings["locale"], locale)
        self.assertRegex(settings["appliedAt"], r"^\d+$")
        self.assertEqual(settings_text, json.dumps(settings, indent=2, sort_keys=True,
                                                   ensure_ascii=False) + "\n")

        # The app data directory: logs beside the workspace, no refresh leftovers.
        self.assertEqual(sorted(p.name for p in client.app_dir.iterdir()), ["logs", "workspace"])
        for name in ("tray.log", "navo-start.log", "vite-build.log", "server-main.log",
                     "server-apps.log"):
            self.assertTrue((client.logs / name).is_file(), name)
        ws = client.workspace
        self.assertEqual((ws / ".template-version").read_text().strip(), "0.1.150")
        for directory in ("database", "files", "node_modules", "server", "gui/dist"):
            self.assertTrue((ws / directory).is_dir(), directory)
        self.assertTrue((ws / "gui/dist/index.html").is_file())
        prepared = json.loads((ws / "gui/src/generated/locale.json").read_text())
        self.assertEqual(prepared["locale"], locale)

        # The services answer as the client left them.
        self.assertTrue(services_healthy())
        return client

    def test_english(self):
        client = self.first_run("en_US", "en")
        self.assertEqual(client.settings()["locale"], "en")

    def test_chinese(self):
        client = self.first_run("zh_CN", "zh")
        # The Chinese front end was built: its bundle carries the Chinese messages.
        bundle = "".join(p.read_text(errors="replace")
                         for p in (client.workspace / "gui/dist/assets").glob("*.js"))
        self.assertRegex(bundle, r"[\u4e00-\u9fff]")


if __name__ == "__main__":
    import unittest
    unittest.main()
