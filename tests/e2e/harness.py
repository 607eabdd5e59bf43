"""Drives the real velmora client the way a person does: an X desktop with a tray host (started by
tests/support/with-xvfb.sh --tray), the tray menu clicked with xdotool, windows found by their
titles, screenshots kept as artifacts. Outcomes are read from what a person and the file system
can see: logs, settings, the workspace and its git history, the ports, processes and exit codes.

Environment (set by tests/e2e/CMakeLists.txt):
  VELMORA_BUNDLE          the assembled bundle: <build>/bundle with velmora and resources/
  VELMORA_E2E_ARTIFACTS   where screenshots and the client's own output are kept
"""

from __future__ import annotations

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.request
from pathlib import Path

BUNDLE = Path(os.environ.get("VELMORA_BUNDLE", "")).resolve()
ARTIFACTS = Path(os.environ.get("VELMORA_E2E_ARTIFACTS", tempfile.gettempdir() + "/velmora-e2e"))
IDENTIFIER = "app.velmora.client"
MAIN_PORT = 9501
APPS_PORT = 9502
MAIN_URL = f"http://127.0.0.1:{MAIN_PORT}"

# run.sh tells a test that ran from a desktop that never came up.
if os.environ.get("VELMORA_E2E_STARTED"):
    Path(os.environ["VELMORA_E2E_STARTED"]).touch()

# The machine may be busy (builds, other suites): every wait is generous, and a wait that runs out
# fails the test with what was seen.
START_TIMEOUT = float(os.environ.get("VELMORA_E2E_START_TIMEOUT", "240"))

# How long a client has to end after SIGTERM before it is killed.
STOP_GRACE = 10.0

# Tray menu items, top to bottom.
MENU = {"open": 1, "restart": 2, "backup": 3, "about": 4, "quit": 5}


# "(velmora:1234): Gdk-CRITICAL **: ..." as GLib writes it for a critical or a warning.
GLIB_COMPLAINT = re.compile(r"^\(velmora:\d+\): [\w.-]+-(?:CRITICAL|WARNING) \*\*.*$", re.M)


class WaitTimeout(AssertionError):
    pass


def wait_for(predicate, timeout: float, what: str, interval: float = 0.25):
    """Polls until predicate() gives a true value, and returns it."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = predicate()
        if last:
            return last
        if time.monotonic() > deadline:
            raise WaitTimeout(f"timed out after {timeout:.0f}s waiting for {what}")
        time.sleep(interval)


def run(args, check=True, **kwargs) -> str:
    done = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if check and done.returncode != 0:
        raise AssertionError(f"{args} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


# ---------------------------------------------------------------------------------------------
# Ports and processes


def port_listening(port: int) -> bool:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.settimeout(1.0)
        return sock.connect_ex(("127.0.0.1", port)) == 0


def http_status(url: str, timeout: float = 5.0) -> int | None:
    try:
        with urllib.request.urlopen(url, timeout=timeout) as response:
            return response.status
    except urllib.error.HTTPError as error:
        return error.code
    except (OSError, ValueError):
        return None


def services_healthy() -> bool:
    return (http_status(f"{MAIN_URL}/api/health") == 200
            and http_status(f"http://127.0.0.1:{APPS_PORT}/apps/health") == 200)


def processes_under(root: Path) -> list[tuple[int, str]]:
    """Processes whose working directory or command line lies under root."""
    found = []
    marker = str(root)
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            cmdline = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            try:
                cwd = os.readlink(entry / "cwd")
            except OSError:
                cwd = ""
        except OSError:
            continue
        if int(entry.name) == os.getpid():
            continue
        if cwd.startswith(marker) or marker in cmdline:
            found.append((int(entry.name), cmdline.strip()))
    return found


def node_processes_under(root: Path) -> list[tuple[int, str]]:
    return [(pid, cmd) for pid, cmd in processes_under(root) if "node" in cmd.split(" ")[0]]


def kill_all(pids) -> None:
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


# ---------------------------------------------------------------------------------------------
# The X desktop


def close_window(window: int) -> None:
    """Asks a window to close as its title bar's close button does (WM_DELETE_WINDOW); the test
    desktop has no window manager to draw that button."""
    import ctypes
    import ctypes.util

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise AssertionError("cannot open the X display")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class Desktop:
    """The private X server of the test run: windows by title, the tray, the keyboard, screenshots."""

    def __init__(self, shots: Path):
        if not os.environ.get("DISPLAY"):
            raise unittest.SkipTest("no X display: run under tests/support/with-xvfb.sh --tray")
        self.shots = shots
        self.shots.mkdir(parents=True, exist_ok=True)
        self.counter = 0

    def xdotool(self, *args, check=True) -> str:
        return run(["xdotool", *map(str, args)], check=check)

    def screenshot(self, name: str) -> Path:
        self.counter += 1
        path = self.shots / f"{self.counter:02d}-{name}.png"
        run(["import", "-window", "root", str(path)], check=False)
        return path

    def count_pixels(self, shot: Path, window: int, predicate) -> int:
        """Pixels of a window's area in a screenshot for which predicate(r, g, b) holds."""
        x, y, w, h = self.geometry(window)
        data = subprocess.run(["convert", str(shot), "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                               "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        return sum(1 for i in range(0, len(data) - 2, 3) if predicate(data[i], data[i + 1], data[i + 2]))

    def visible_windows(self, title: str) -> list[int]:
        out = self.xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check=False)
        # The tray icon's own small window carries the tooltip as its name: only real windows count.
        return [int(line) for line in out.split() if self.geometry(int(line))[2] > 100]

    def wait_window(self, title: str, timeout: float = 60) -> int:
        return wait_for(lambda: (self.visible_windows(title) or [None])[0], timeout,
                        f"a visible window titled {title!r}")

    def wait_no_window(self, title: str, timeout: float = 30) -> None:
        wait_for(lambda: not self.visible_windows(title), timeout, f"no visible window {title!r}")

    def close(self, window: int) -> None:
        close_window(window)

    def geometry(self, window: int) -> tuple[int, int, int, int]:
        out = self.xdotool("getwindowgeometry", "--shell", window, check=False)
        if "WIDTH" not in out:
            return 0, 0, 0, 0  # gone meanwhile
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def stacking(self) -> list[int]:
        """Top-level windows, bottom to top (xwininfo lists them from the top)."""
        out = run(["xwininfo", "-root", "-children"])
        return [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M)][::-1]

    def is_above(self, upper: int, lower: int) -> bool:
        order = self.stacking()
        return upper in order and lower in order and order.index(upper) > order.index(lower)

    def children(self, window: int) -> list[int]:
        out = run(["xwininfo", "-id", str(window), "-tree"], check=False)
        return [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", out, re.M)]

    def focused(self) -> int | None:
        out = self.xdotool("getwindowfocus", check=False).strip()
        return int(out) if out.isdigit() else None

    def click(self, x: int, y: int, button: int = 1) -> None:
        # `mousemove --sync` waits for the pointer to move, and waits out its own time-out when
        # the pointer is already there.
        if self.pointer() != (x, y):
            self.xdotool("mousemove", "--sync", x, y)
        time.sleep(0.1)
        self.xdotool("click", button)

    def pointer(self) -> tuple[int, int]:
        out = self.xdotool("getmouselocation", "--shell", check=False)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values.get("X", -1)), int(values.get("Y", -1))

    def click_in(self, window: int, fx: float, fy: float) -> None:
        """Clicks at a fraction of the window's width and height."""
        x, y, w, h = self.geometry(window)
        self.click(x + int(w * fx), y + int(h * fy))

    def key(self, *keys: str) -> None:
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)
            time.sleep(0.08)

    def type(self, text: str) -> None:
        self.xdotool("type", "--delay", 60, text)

    # -- the tray host (trayer) and the client's icon in it

    def tray_panel(self) -> tuple[int, int, int, int] | None:
        for window in self.xdotool("search", "--onlyvisible", "--class", "trayer", check=False).split():
            x, y, w, h = self.geometry(int(window))
            if w > 16:  # an empty panel is 2 pixels wide; it grows when an icon is embedded
                return x, y, w, h
        return None

    def wait_tray_icon(self, timeout: float = 60) -> tuple[int, int, int, int]:
        return wait_for(self.tray_panel, timeout, "the tray icon inside trayer")

    def velmora_windows(self) -> set[int]:
        out = self.xdotool("search", "--onlyvisible", "--classname", "velmora", check=False)
        return {int(line) for line in out.split()}

    def tray_choose(self, item: str, attempts: int = 3) -> None:
        """Clicks the tray icon and chooses a menu item with the keyboard."""
        for _ in range(attempts):
            x, y, w, h = self.wait_tray_icon()
            before = self.velmora_windows()
            # The icon is the panel's only child: its centre is the icon's centre.
            self.click(x + w // 2, y + h // 2)
            try:
                menu = wait_for(lambda: self._new_menu(before), 10, "the tray menu")
            except WaitTimeout:
                self.key("Escape")
                continue
            time.sleep(0.3)
            self.key(*(["Down"] * MENU[item]), "Return")
            wait_for(lambda: menu not in self.velmora_windows(), 10, "the tray menu to close")
            return
        raise AssertionError(f"the tray menu did not open for {item!r}")

    def tray_menu_shot(self, name: str) -> Path:
        """Opens the tray menu, screenshots it and closes it without choosing."""
        x, y, w, h = self.wait_tray_icon()
        before = self.velmora_windows()
        self.click(x + w // 2, y + h // 2)
        menu = wait_for(lambda: self._new_menu(before), 10, "the tray menu")
        time.sleep(0.5)
        shot = self.screenshot(name)
        self.key("Escape")
        wait_for(lambda: menu not in self.velmora_windows(), 10, "the tray menu to close")
        return shot

    def _new_menu(self, before: set[int]) -> int | None:
        for window in self.velmora_windows() - before:
            _, _, w, h = self.geometry(window)
            if w > 20 and h > 60:
                return window
        return None


# ---------------------------------------------------------------------------------------------
# One user of the client: a fresh home, data, config and runtime directory, and its processes


class Client:
    """A user profile in temporary directories and the velmora processes started for it."""

    def __init__(self, artifacts: Path, language: str = "en", bundle: Path | None = None):
        if not (BUNDLE / "velmora").is_file():
            raise unittest.SkipTest(f"no velmora executable in {BUNDLE}")
        self.bundle = bundle or BUNDLE
        self.root = Path(tempfile.mkdtemp(prefix="velmora-e2e-"))
        self.home = self.root / "home"
        self.data = self.root / "data"
        self.config = self.root / "config"
        self.runtime = self.root / "runtime"
        self.bin = self.root / "bin"
        for path in (self.home, self.data, self.config, self.runtime, self.bin):
            path.mkdir(mode=0o700)
        self.artifacts = artifacts
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.opened = self.root / "opened-urls.txt"
        self._install_url_recorder()
        self.env = dict(os.environ)
        for key in ("LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"):
            self.env.pop(key, None)
        self.env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_STATE_HOME": str(self.root / "state"),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "PATH": f"{self.bin}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "LANG": "C.UTF-8",
            "LANGUAGE": language,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
        })
        self.processes: list[subprocess.Popen] = []
        self.process: subprocess.Popen | None = None

    # -- a stand-in for the desktop's URL handler: records every address it is asked to open

    def _install_url_recorder(self) -> None:
        recorder = self.bin / "xdg-open"
        recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.opened}'\n")
        recorder.chmod(0o755)
        for name in ("gio", "x-www-browser", "sensible-browser", "www-browser"):
            (self.bin / name).write_text(
                f"#!/bin/sh\n[ \"$1\" = open ] && shift\nexec '{recorder}' \"$@\"\n")
            (self.bin / name).chmod(0o755)
        # GIO picks the handler of http(s) from the desktop entries and mimeapps.list of the user.
        apps = self.data / "applications"
        apps.mkdir(parents=True)
        (apps / "e2e-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=E2E Browser\n"
            f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
            "NoDisplay=true\n")
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=e2e-browser.desktop\n"
            "x-scheme-handler/https=e2e-browser.desktop\n")

    def opened_urls(self) -> list[str]:
        return self.opened.read_text().split() if self.opened.exists() else []

    # -- paths

    @property
    def app_dir(self) -> Path:
        return self.data / IDENTIFIER

    @property
    def logs(self) -> Path:
        return self.app_dir / "logs"

    @property
    def workspace(self) -> Path:
        return self.app_dir / "workspace"

    def tray_log(self) -> str:
        path = self.logs / "tray.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def tray_messages(self) -> list[str]:
        return [re.sub(r"^\[\d+\] ", "", line) for line in self.tray_log().splitlines()]

    def log(self, name: str) -> str:
        path = self.logs / name
        return path.read_text(errors="replace") if path.exists() else ""

    def settings(self) -> dict:
        return json.loads((self.workspace / ".navo" / "settings.json").read_text())

    def git(self, *args: str) -> str:
        return run(["git", "-C", str(self.workspace), *args])

    # -- the client process

    def start(self, bundle: Path | None = None) -> subprocess.Popen:
        index = len(self.processes)
        out = open(self.artifacts / f"velmora-{index}.out", "wb")
        process = subprocess.Popen([str((bundle or self.bundle) / "velmora")], env=self.env,
                                   cwd=self.home, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT)
        out.close()
        self.processes.append(process)
        if self.process is None or self.process.poll() is not None:
            self.process = process
        return process

    def output(self, index: int = 0) -> str:
        return (self.artifacts / f"velmora-{index}.out").read_text(errors="replace")

    def glib_complaints(self) -> list[str]:
        """GLib criticals and warnings of the client process itself (not of its web processes)."""
        return [line for index in range(len(self.processes))
                for line in GLIB_COMPLAINT.findall(self.output(index))]

    def wait_healthy(self, timeout: float = START_TIMEOUT) -> None:
        """Waits for the start to end with the services healthy and the NAVO UI loaded in main."""
        def done():
            if self.process is not None and self.process.poll() is not None:
                raise AssertionError(f"velmora exited with {self.process.returncode} during start\n"
                                     + self.tray_log())
            messages = self.tray_messages()
            if any(m.startswith("service initialization failed") or
                   m.startswith("health check timed out") for m in messages):
                raise AssertionError("the start failed:\n" + self.tray_log())
            return "health check passed" in messages and services_healthy()
        wait_for(done, timeout, "the services to become healthy")

    def wait_log(self, text: str, timeout: float = START_TIMEOUT, after: int = 0) -> str:
        """Waits for a tray.log message containing text, among the messages from index `after`."""
        return wait_for(lambda: next((m for m in self.tray_messages()[after:] if text in m), None),
                        timeout, f"{text!r} in tray.log")

    def wait_ui_loaded(self, after: int = 0, timeout: float = 60) -> None:
        """The NAVO UI has been loaded in a browser: its page asks the main service for the apps."""
        wait_for(lambda: "GET /api/apps" in self.log("server-main.log")[after:], timeout,
                 "the NAVO UI to load in main (GET /api/apps in server-main.log)")

    def stop(self) -> None:
        """Ends everything this profile started, whatever state the test left it in."""
        for process in self.processes:
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.processes:
            try:
                process.wait(timeout=STOP_GRACE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=10)
        kill_all(pid for pid, _ in processes_under(self.root))
        try:
            wait_for(lambda: not port_listening(MAIN_PORT) and not port_listening(APPS_PORT), 20,
                     "the ports to be free after the test")
        except WaitTimeout:
            pass

    def cleanup(self) -> None:
        self.stop()
        for name in ("tray.log", "server-main.log", "server-apps.log", "vite-build.log",
                     "navo-start.log"):
            if (self.logs / name).exists():
                shutil.copy(self.logs / name, self.artifacts / name)
        shutil.rmtree(self.root, ignore_errors=True)


def copy_bundle(target: Path, source: Path | None = None) -> Path:
    """A private copy of the bundle that a test may change (template, vendor programs)."""
    source = source or BUNDLE
    target.mkdir(parents=True, exist_ok=True)
    shutil.copy2(source / "velmora", target / "velmora")
    run(["cp", "-a", str(source / "resources"), str(target / "resources")])
    return target


class E2ETest(unittest.TestCase):
    """A test with the desktop and fresh user profiles, cleaned up whatever happens."""

    maxDiff = None

    def setUp(self):
        shots = ARTIFACTS / self.id().split(".")[-1]
        shutil.rmtree(shots, ignore_errors=True)
        self.desktop = Desktop(shots)
        self.clients: list[Client] = []
        # A leftover of an earlier run would be taken for this test's services.
        wait_for(lambda: not port_listening(MAIN_PORT) and not port_listening(APPS_PORT), 60,
                 "ports 9501 and 9502 to be free before the test")

    def tearDown(self):
        for client in self.clients:
            client.cleanup()
        # Any GLib critical or warning of the client fails the test.
        self.assertEqual([line for client in self.clients for line in client.glib_complaints()], [])

    def id_dir(self) -> Path:
        """A scratch directory of this test, removed with it."""
        if not hasattr(self, "_scratch"):
            self._scratch = Path(tempfile.mkdtemp(prefix="velmora-e2e-scratch-"))
            self.addCleanup(shutil.rmtree, self._scratch, True)
        return self._scratch

    def client(self, language: str = "en", bundle: Path | None = None) -> Client:
        client = Client(self.desktop.shots / f"profile-{len(self.clients)}", language, bundle)
        self.clients.append(client)
        return client

    def assertNoServices(self, client: Client) -> None:
        wait_for(lambda: not port_listening(MAIN_PORT) and not port_listening(APPS_PORT), 30,
                 "ports 9501 and 9502 to be free")
        wait_for(lambda: not node_processes_under(client.root), 30, "no node process left")
