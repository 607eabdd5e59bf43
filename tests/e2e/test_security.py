"""A page served by the main service (a test template's front end) in main: the four commands and
a plugin command are refused, nothing runs, also after history.pushState and while the page sends
the window to the pages' own origin and goes on calling; a link to another host goes to the
desktop's URL handler and main stays where it is."""

import json
import re
import shutil
import time
import urllib.parse
from pathlib import Path

from harness import E2ETest, copy_bundle, wait_for

HERE = Path(__file__).resolve().parent
COMMANDS = ["list_snapshots_command", "create_snapshot_command", "rollback_snapshot_command",
            "reset_local_data_command", "plugin:opener|open_url"]
ELSEWHERE = "https://example.org/elsewhere"


def test_template(bundle: Path) -> None:
    """The NAVO front end with the probe script and a page-wide link to another host."""
    gui = bundle / "resources" / "navo" / "gui"
    (gui / "public").mkdir(exist_ok=True)
    shutil.copy(HERE / "security_page" / "probe.js", gui / "public" / "probe.js")
    index = (gui / "index.html").read_text()
    link = (f'<a id="elsewhere" href="{ELSEWHERE}" style="position:fixed;left:0;right:0;'
            'top:50%;bottom:0;display:block;background:#fde;z-index:9">elsewhere</a>'
            '<script src="/probe.js"></script>')
    (gui / "index.html").write_text(index.replace("</body>", link + "</body>"))


class Security(E2ETest):
    def test_main_service_page_cannot_run_commands(self):
        bundle = copy_bundle(self.id_dir() / "bundle")
        test_template(bundle)
        client = self.client("en_US", bundle=bundle)
        process = client.start()
        main = self.desktop.wait_window("Velmora", timeout=120)
        client.wait_healthy()
        started = len(client.tray_messages())

        self.assert_all_refused(client, "probe-report")
        self.assert_nothing_ran(client, started)

        # A click on the link to another host: the URL handler gets it, main stays.
        pages = client.log("server-main.log").count("GET / ")
        self.desktop.click_in(main, 0.5, 0.8)
        wait_for(lambda: ELSEWHERE in client.opened_urls(), 30, "the URL handler to get the link")
        time.sleep(2)
        self.desktop.screenshot("after-link")
        self.assertEqual(client.log("server-main.log").count("GET / "), pages)
        self.assertIn(main, self.desktop.visible_windows("Velmora"))
        self.assertEqual(client.opened_urls(), [ELSEWHERE])
        self.assertIsNone(process.poll())

        # A click elsewhere: the page pushes a history state and calls again, then sends the window
        # to the pages' own origin while it goes on calling every few milliseconds.
        self.desktop.click_in(main, 0.5, 0.2)
        self.assert_all_refused(client, "probe-pushed")
        time.sleep(4)
        self.desktop.screenshot("after-leaving")
        self.assert_nothing_ran(client, started)
        self.assertEqual(client.opened_urls(), [ELSEWHERE])
        self.assertIsNone(process.poll())

    def assert_all_refused(self, client, report_path: str) -> None:
        report = wait_for(lambda: re.search(rf"GET /{report_path}\?(\S+) ",
                                            client.log("server-main.log")), 90,
                          f"the probe's {report_path} in server-main.log")
        results = json.loads(urllib.parse.unquote(report.group(1)))
        self.desktop.screenshot(report_path)
        for command in COMMANDS + ["openUrl"]:
            self.assertTrue(results[command].startswith("rejected"), f"{command}: {results}")
        for command in COMMANDS[:4]:
            self.assertIn("not allowed", results[command], results)

    def assert_nothing_ran(self, client, started: int) -> None:
        """No git, no reset, no stop; no address went to the URL handler but the link's."""
        time.sleep(1)
        after = client.tray_messages()[started:]
        self.assertFalse([m for m in after if m.startswith("running git") or "reset" in m
                          or m == "services stopped"], after)
        self.assertFalse((client.workspace / ".git").exists())
        self.assertEqual([u for u in client.opened_urls() if u != ELSEWHERE], [])


if __name__ == "__main__":
    import unittest
    unittest.main()
