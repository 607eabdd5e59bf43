"""The end of the desktop session (SIGTERM or SIGHUP to the client) ends it like the tray's quit:
the local services are stopped, both ports are free and the exit code is 0."""

import signal

from harness import E2ETest, port_listening


class SessionEnd(E2ETest):
    def check_signal_ends_cleanly(self, number: int) -> None:
        client = self.client("en_US")
        process = client.start()
        self.desktop.wait_window("Velmora", timeout=120)
        client.wait_healthy()
        process.send_signal(number)
        self.assertEqual(process.wait(timeout=120), 0)
        self.assertFalse(port_listening(9501))
        self.assertFalse(port_listening(9502))
        self.assertNoServices(client)
        self.assertIn("services stopped", client.tray_messages()[-6:])

    def test_sigterm_stops_the_services(self):
        self.check_signal_ends_cleanly(signal.SIGTERM)

    def test_sighup_stops_the_services(self):
        self.check_signal_ends_cleanly(signal.SIGHUP)
