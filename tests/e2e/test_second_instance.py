"""A second launch under the same user hands over to the running client and exits with 0; the
running client brings main forward, also when it was busy (stopped) at the time of the launch."""

import os
import signal
import subprocess
import time

from harness import E2ETest, services_healthy


class SecondInstance(E2ETest):
    def test_second_launch_brings_main_forward(self):
        client = self.client("en_US")
        first = client.start()
        main = self.desktop.wait_window("Velmora", timeout=120)
        client.wait_healthy()
        client.wait_ui_loaded()

        # Put about over main, then hide main as its close button does.
        self.desktop.tray_choose("about")
        about = self.desktop.wait_window("About")
        self.desktop.close(main)
        self.desktop.wait_no_window("Velmora")
        starts = client.tray_messages().count("service initialization started")

        second = client.start()
        self.assertEqual(second.wait(timeout=60), 0)
        self.assertEqual(self.desktop.wait_window("Velmora", timeout=30), main)
        time.sleep(1)
        self.desktop.screenshot("main-forward")
        self.assertTrue(self.desktop.is_above(main, about), "main is not above about")
        focused = self.desktop.focused()
        self.assertIn(focused, (main, *self.desktop.children(main)), "main does not have the focus")

        # The running client goes on as it was: same process, no new start, services healthy.
        self.assertIsNone(first.poll())
        self.assertEqual(client.tray_messages().count("service initialization started"), starts)
        self.assertTrue(services_healthy())
        # The second process opened no window, tray icon or service of its own.
        self.assertNotIn("service initialization", client.output(1))

    def test_second_launch_while_the_first_is_stopped(self):
        client = self.client("en_US")
        first = client.start()
        main = self.desktop.wait_window("Velmora", timeout=120)
        client.wait_healthy()
        self.desktop.close(main)
        self.desktop.wait_no_window("Velmora")

        os.kill(first.pid, signal.SIGSTOP)
        try:
            second = client.start()
            self.assertEqual(second.wait(timeout=60), 0)
        finally:
            os.kill(first.pid, signal.SIGCONT)
        # The running client takes the hand-over once it runs again.
        self.assertEqual(self.desktop.wait_window("Velmora", timeout=30), main)
        self.assertIsNone(first.poll())
        self.assertNotIn("error while building", client.output(1))


if __name__ == "__main__":
    import unittest
    unittest.main()
