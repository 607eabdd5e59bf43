"""Many restarts through the tray in a row: each one ends the old services and leaves nothing
behind — no process, no listener, no zombie, no file descriptors piling up in the client.

VELMORA_SOAK_ROUNDS sets the number of restarts (50 unless set; CTest runs a short version).
"""

import os
import re
import time
from pathlib import Path

from harness import (E2ETest, MAIN_PORT, APPS_PORT, port_listening, services_healthy, wait_for,
                     node_processes_under)

ROUNDS = int(os.environ.get("VELMORA_SOAK_ROUNDS", "50"))
# WebKitGTK and GLib keep a few descriptors of their own caches open once they are first used;
# anything beyond this over the first restart's count is a leak.
FD_SLACK = 8
SPAWNED = re.compile(r"(main|apps) service spawned: pid=(\d+)$")


# ---------------------------------------------------------------------------------------------
# What /proc shows about the client's processes


def stat_of(pid: int) -> tuple[str, str, int] | None:
    """(name, state, parent pid) of a process, None once it is gone."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    state, ppid = text[text.rindex(")") + 2:].split()[:2]
    return name, state, int(ppid)


def process_table() -> dict[int, tuple[str, str, int]]:
    table = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            stat = stat_of(int(entry.name))
            if stat:
                table[int(entry.name)] = stat
    return table


def descendants(root: int, table: dict[int, tuple[str, str, int]]) -> set[int]:
    found, frontier = set(), {root}
    while frontier:
        frontier = {pid for pid, (_, _, ppid) in table.items() if ppid in frontier} - found
        found |= frontier
    return found


def is_node(pid: int, table) -> bool:
    try:
        exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
    except OSError:
        exe = ""
    return exe == "node" or table[pid][0] == "node"


def fd_count(pid: int) -> int:
    return len(os.listdir(f"/proc/{pid}/fd"))


def listening_inodes(port: int) -> set[str]:
    """Socket inodes listening on a TCP port (IPv4 and IPv6)."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            local_port = int(fields[1].rsplit(":", 1)[1], 16)
            if local_port == port and fields[3] == "0A":  # TCP_LISTEN
                inodes.add(fields[9])
    return inodes


def socket_holders(inodes: set[str]) -> set[int]:
    """Processes that have any of these sockets open."""
    wanted = {f"socket:[{inode}]" for inode in inodes}
    holders = set()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            for fd in os.listdir(entry / "fd"):
                try:
                    if os.readlink(entry / "fd" / fd) in wanted:
                        holders.add(int(entry.name))
                        break
                except OSError:
                    continue
        except OSError:
            continue
    return holders


class Soak(E2ETest):
    def spawned(self, client, after: int = 0) -> dict[str, int]:
        found = {}
        for message in client.tray_messages()[after:]:
            match = SPAWNED.match(message)
            if match:
                found[match.group(1)] = int(match.group(2))
        return found

    def snapshot(self, velmora: int) -> dict:
        """The client's processes once a start has settled: node processes, zombies, descriptors,
        and who holds each port. Zombies and a listener handed over just now get a moment to go."""
        def settled():
            table = process_table()
            family = descendants(velmora, table)
            zombies = sorted(pid for pid in family if table[pid][1] == "Z")
            holders = {port: socket_holders(listening_inodes(port)) for port in (MAIN_PORT, APPS_PORT)}
            state = {
                "table": table,
                "node": sorted(pid for pid in family if is_node(pid, table)),
                "zombies": zombies,
                "listeners": {port: len(listening_inodes(port)) for port in (MAIN_PORT, APPS_PORT)},
                "holders": holders,
                "fds": fd_count(velmora),
            }
            self.last_snapshot = state
            clean = not zombies and all(len(h) == 1 for h in holders.values())
            return state if clean else None
        try:
            return wait_for(settled, 10, "no zombie children and one holder per port", interval=0.5)
        except AssertionError:
            return self.last_snapshot

    def test_restarts_leave_nothing_behind(self):
        client = self.client("en_US")
        process = client.start()
        self.desktop.wait_window("Velmora", timeout=120)
        client.wait_healthy()
        client.wait_ui_loaded()
        velmora = process.pid
        first = self.snapshot(velmora)
        self.assertTrue(first["node"], "no node process under velmora after the start")
        node_count = len(first["node"])
        pids = self.spawned(client)
        self.assertEqual(set(pids), {"main", "apps"}, "\n".join(client.tray_messages()))
        print(f"\nstart: {node_count} node processes, {first['fds']} descriptors in velmora",
              flush=True)

        baseline_fds = None
        figures = []
        for round_no in range(1, ROUNDS + 1):
            began = time.monotonic()
            before = len(client.tray_messages())
            served = len(client.log("server-main.log"))
            old = pids
            # The pointer still rests on the icon from the last click, and a synchronous move to
            # where it already is waits out xdotool's own timeout: move it away first.
            self.desktop.xdotool("mousemove", "--sync", 10, 500)
            self.desktop.tray_choose("restart")
            chosen_at = time.monotonic() - began
            wait_for(lambda: self.assertIsNone(process.poll(), f"round {round_no}: velmora exited")
                     or ("health check passed" in client.tray_messages()[before:]
                         and services_healthy()), 240,
                     f"round {round_no}: the restarted services to pass the health check")
            healthy_at = time.monotonic() - began
            after = client.tray_messages()[before:]
            self.assertNotIn("service initialization failed", " ".join(after))
            pids = self.spawned(client, before)
            self.assertEqual(set(pids), {"main", "apps"}, f"round {round_no}:\n" + "\n".join(after))
            self.assertFalse(set(pids.values()) & set(old.values()),
                             f"round {round_no}: the services were not restarted")
            wait_for(lambda: all(stat_of(pid) is None for pid in old.values()), 30,
                     f"round {round_no}: the old services {sorted(old.values())} to be gone")
            gone_at = time.monotonic() - began
            wait_for(lambda: "GET /api/apps" in client.log("server-main.log")[served:], 60,
                     f"round {round_no}: the NAVO UI to load again in main")
            elapsed = time.monotonic() - began

            state = self.snapshot(velmora)
            table = state["table"]
            # (1) each port: one listening socket, held by the new service of that port only.
            for port, name in ((MAIN_PORT, "main"), (APPS_PORT, "apps")):
                self.assertEqual(state["listeners"][port], 1,
                                 f"round {round_no}: listening sockets on {port}")
                service = {pids[name]} | descendants(pids[name], table)
                holders = state["holders"][port]
                self.assertEqual(len(holders), 1, f"round {round_no}: holders of {port}: {holders}")
                self.assertTrue(holders <= service,
                                f"round {round_no}: {port} is held by {holders}, not by the new "
                                f"{name} service {pids[name]}")
                self.assertTrue(all(is_node(pid, table) for pid in holders),
                                f"round {round_no}: {port} is not held by a node process")
            # (2) as many node processes as one healthy start has; none of an earlier round.
            self.assertEqual(len(state["node"]), node_count,
                             f"round {round_no}: node processes {state['node']} vs {node_count} "
                             "after the first start")
            leftovers = [pid for pid in state["node"]
                         if not any(pid == p or pid in descendants(p, table) for p in pids.values())]
            self.assertEqual(leftovers, [], f"round {round_no}: node processes of an earlier round")
            # An old service that outlived its parent is no longer velmora's descendant: look for
            # node processes of this profile by their working directory and command line too.
            family = descendants(velmora, process_table())
            orphans = [(pid, cmd) for pid, cmd in node_processes_under(client.root)
                       if pid not in family]
            self.assertEqual(orphans, [], f"round {round_no}: node processes outside velmora")
            # (3) descriptors of the client stay within a small bound of the first restart's.
            if baseline_fds is None:
                baseline_fds = state["fds"]
            self.assertLessEqual(state["fds"], baseline_fds + FD_SLACK,
                                 f"round {round_no}: velmora holds {state['fds']} descriptors, "
                                 f"{baseline_fds} after the first restart")
            # (4) no zombie children.
            self.assertEqual(state["zombies"], [], f"round {round_no}: zombie children")

            figures.append((round_no, elapsed, state["fds"], len(state["node"])))
            print(f"round {round_no}: {elapsed:.1f}s (menu chosen {chosen_at:.1f}s, healthy "
                  f"{healthy_at:.1f}s, old services gone "
                  f"{gone_at:.1f}s), {state['fds']} descriptors, "
                  f"{len(state['node'])} node processes", flush=True)

        if figures:
            times = [f[1] for f in figures]
            fds = [f[2] for f in figures]
            print(f"{len(figures)} restarts: {min(times):.1f}-{max(times):.1f}s each "
                  f"(mean {sum(times) / len(times):.1f}s); descriptors {fds[0]} after the first, "
                  f"{min(fds)}-{max(fds)} over all, {fds[-1]} at the end", flush=True)
        self.desktop.screenshot("after-restarts")

        # Quit: exit code 0, both ports free, no node process left.
        self.desktop.tray_choose("quit")
        self.assertEqual(process.wait(timeout=120), 0)
        self.assertNoServices(client)
        self.assertFalse(port_listening(MAIN_PORT) or port_listening(APPS_PORT))
        self.assertEqual(node_processes_under(client.root), [])


if __name__ == "__main__":
    import unittest
    unittest.main()
