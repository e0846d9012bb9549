#!/usr/bin/env python3
"""The window under a headless Wayland compositor, as a user on a Wayland desktop has it.

sway runs headless (WLR_BACKENDS=headless) as an ordinary user (run as root,
as CI does, the test drops to the user nobody with setpriv), with an
XDG_RUNTIME_DIR of its own. The window (app_window_run: the program's window
and workflow, pointed at the sample service) runs on the toolkit's Wayland
platform. A share text is pasted into the box (wl-copy, then Ctrl+V typed by
wtype) and the picture loop runs against pictures answered late, with no input
arriving; meanwhile the test reads the window's title from the compositor
(swaymsg -t get_tree) and takes screenshots (grim).

Twice: once with the title bars sway draws, once with the title bar the
toolkit draws itself (sway's "border csd"). Then the message box, closing the
window (exit code 0), and the program itself.

  wayland_window_test.py --window-run PATH --program PATH --sample-service PATH --scratch DIR
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "tools", "sample_service"))
from sample_service_process import SampleServiceProcess  # noqa: E402

NOBODY = 65534
PICTURES = ["a", "b", "c"]
# Each picture is answered this late: long enough for the test to read the
# title and take a screenshot while the loop waits for it.
PICTURE_DELAY = 1.5
INITIAL_TITLE = "by：Tuvelko"
MESSAGE_TITLE = "信息："

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, file=sys.stderr)
    return condition


def wait_for(predicate, seconds, step=0.05):
    """The first true value of predicate(), or None after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(step)


def ordinary_user():
    """(command prefix, uid, gid) of the user who runs the compositor and the window."""
    if os.geteuid() != 0:
        return [], os.geteuid(), os.getegid()
    if shutil.which("setpriv") is None:
        sys.exit("running as root, and setpriv (util-linux) is not installed to drop privileges")
    prefix = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", "--"]
    return prefix, NOBODY, NOBODY


class SampleService(SampleServiceProcess):
    """The sample service with the three pictures, each answered late, and
    a folder of request records."""

    def __init__(self, script, scratch):
        pictures = os.path.join(scratch, "served")
        self.records = os.path.join(scratch, "records")
        for folder in (pictures, self.records):
            os.makedirs(folder)
        # Filler bytes of no picture format: saved as they come.
        for name in PICTURES:
            with open(os.path.join(pictures, name), "wb") as file:
                file.write(b"picture " + name.encode() * 64)
        super().__init__(["--note", "n1=" + ",".join(PICTURES), "--pictures", pictures,
                          "--picture-delay", str(PICTURE_DELAY), "--record", self.records],
                         script)

    def picture_requests(self):
        return sum(1 for name in os.listdir(self.records) if name.endswith("-picture.http"))


class Sway:
    """A headless sway of the user's own, and the clients started in it.

    Keys come from wtype, a virtual keyboard that exists only while wtype
    runs: it waits 300 ms before the first key, so that the window has the
    new keyboard's key map when the key arrives, and 300 ms after the last,
    so that the key is not lost with the keyboard."""

    def __init__(self, scratch, user, config):
        self.prefix, uid, gid = user
        self.home = os.path.join(scratch, "home")
        self.runtime = os.path.join(scratch, "runtime")
        for folder in (scratch, self.home, self.runtime):
            os.makedirs(folder, exist_ok=True)
            os.chown(folder, uid, gid)
        os.chmod(self.runtime, 0o700)
        config_file = os.path.join(scratch, "sway.config")
        with open(config_file, "w", encoding="utf-8") as file:
            file.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768 position 0 0\n")
            file.write(config)
        self.environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
        }
        for kept in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if kept in os.environ:
                self.environment[kept] = os.environ[kept]
        self.log = open(os.path.join(scratch, "sway.log"), "wb")
        self.process = subprocess.Popen(
            self.prefix + ["sway", "-c", config_file],
            env=dict(self.environment, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1"),
            stdout=self.log, stderr=subprocess.STDOUT)
        sockets = wait_for(self.sockets, 30)
        if not sockets:
            self.stop()
            sys.exit("sway did not start; see %s" % self.log.name)
        self.environment["WAYLAND_DISPLAY"], self.environment["SWAYSOCK"] = sockets
        self.environment["QT_QPA_PLATFORM"] = "wayland"

    def sockets(self):
        names = os.listdir(self.runtime)
        display = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        if display and ipc:
            return display[0], os.path.join(self.runtime, ipc[0])
        return None

    def start(self, command, **options):
        return subprocess.Popen(self.prefix + command, env=self.environment, **options)

    def run(self, command):
        return subprocess.run(self.prefix + command, env=self.environment, capture_output=True,
                              timeout=60, check=False)

    def views(self, pid):
        """The compositor's nodes of the windows of process `pid`."""
        answer = self.run(["swaymsg", "-r", "-t", "get_tree"])
        if answer.returncode != 0:
            return []
        found = []

        def walk(node):
            if node.get("pid") == pid:
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(answer.stdout))
        return found

    def title(self, pid):
        views = self.views(pid)
        return views[0]["name"] if len(views) == 1 else None

    def screenshot(self, rect):
        """The pixels of `rect` (x, y, width, height) as binary PPM."""
        x, y, width, height = rect
        answer = self.run(["grim", "-t", "ppm", "-g", "%d,%d %dx%d" % (x, y, width, height), "-"])
        return answer.stdout if answer.returncode == 0 else b""

    def focus(self, node):
        self.run(["swaymsg", "[con_id=%d] focus" % node["id"]])

    def paste(self, text, pasted):
        """Puts `text` on the clipboard and types Ctrl+V into the focused
        window, until pasted() is true (up to three tries)."""
        clipboard = self.start(["wl-copy", "--foreground", text])
        offered = wait_for(
            lambda: self.run(["wl-paste", "--no-newline"]).stdout == text.encode("utf-8"), 30, 0.1)
        check(offered, "wl-copy did not take the clipboard")
        for _ in range(3):
            typed = self.run(["wtype", "-s", "300", "-M", "ctrl", "v", "-m", "ctrl", "-s", "300"])
            check(typed.returncode == 0, "wtype failed: %s" % typed.stderr.decode(errors="replace"))
            if wait_for(pasted, 5):
                break
        return clipboard

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def start_window(sway, window_run, service):
    window = sway.start([window_run, service.web_origin, service.picture_origin])
    shown = wait_for(lambda: sway.title(window.pid), 30)
    check(shown == INITIAL_TITLE, "the window shows %r, not %r" % (shown, INITIAL_TITLE))
    return window


def close_window(sway, window, what):
    sway.run(["swaymsg", "[pid=%d] kill" % window.pid])
    try:
        code = window.wait(timeout=30)
    except subprocess.TimeoutExpired:
        window.kill()
        window.wait()
        code = "still running"
    check(code == 0, "%s: closing the window ends it with %s, not 0" % (what, code))


def picture_loop(sway, service, window, client_drawn_bar, scratch):
    """Pastes the share text of n1 and follows the titles and the title bar
    until the run ends."""
    node = sway.views(window.pid)[0]
    # Which kind of title bar: sway's own ("normal"), or none of sway's
    # while the client draws its own ("csd").
    check(node["border"] == ("csd" if client_drawn_bar else "normal"),
          "the window's border is %r" % node["border"])
    rect = node["rect"]
    # The top of the window: the bar (sway's drawn above the window, or the
    # toolkit's 30-pixel bar at the top of the window's own surface, whose
    # upper 24 rows hold the title and the buttons).
    bar = (rect["x"], rect["y"] - node["deco_rect"]["height"], rect["width"],
           node["deco_rect"]["height"] if not client_drawn_bar else 24)
    bars = {INITIAL_TITLE: sway.screenshot(bar)}

    requests_before = service.picture_requests()
    sway.focus(node)
    clipboard = sway.paste(service.share_text["n1"],
                           lambda: sway.title(window.pid) != INITIAL_TITLE)
    titles = []
    count = len(PICTURES)
    deadline = time.monotonic() + 60 + count * PICTURE_DELAY
    while time.monotonic() < deadline:
        title = sway.title(window.pid)
        if title and (not titles or titles[-1] != title):
            titles.append(title)
            if title.startswith("正在下载："):
                time.sleep(0.2)  # the compositor shows the new frame
                bars[title] = sway.screenshot(bar)
        if title and title.startswith("下载完成"):
            break
        time.sleep(0.05)
    clipboard.terminate()
    clipboard.wait()

    kind = "client-drawn bar" if client_drawn_bar else "compositor's bar"
    check(service.picture_requests() - requests_before == count,
          "%s: %d picture requests" % (kind, service.picture_requests() - requests_before))
    expected = ["正在下载：%d/%d" % (i, count) for i in range(1, count + 1)]
    counted = [t for t in titles if t.startswith("正在下载：")]
    check(counted == expected, "%s: titles %r" % (kind, titles))
    check(bool(titles) and titles[-1].startswith("下载完成"), "%s: titles %r" % (kind, titles))

    for title, picture in bars.items():
        name = "%s-%d.ppm" % ("csd" if client_drawn_bar else "ssd", len(picture))
        with open(os.path.join(scratch, title.replace("/", "_") + "-" + name), "wb") as file:
            file.write(picture)
    shots = [bars.get(t, b"") for t in [INITIAL_TITLE] + expected]
    check(all(shots), "%s: a screenshot is missing" % kind)
    check(len(set(shots)) == len(shots),
          "%s: the title bar does not change from picture to picture" % kind)

    saved = os.path.join(sway.home, "Pictures", "notepics")
    files = sorted(os.listdir(saved)) if os.path.isdir(saved) else []
    check(files == [name + ".jpg" for name in PICTURES], "%s: saved %r" % (kind, files))


def message_box(sway, window):
    """A text that leads to no picture (one letter typed into the box): the
    message box comes up as a window of its own and goes when the user
    closes it; the window stays."""
    sway.focus(sway.views(window.pid)[0])

    def boxes():
        return [v for v in sway.views(window.pid) if v["name"] == MESSAGE_TITLE]

    # Up to three tries, as for a paste.
    shown = None
    for _ in range(3):
        sway.run(["wtype", "-s", "300", "x", "-s", "300"])
        shown = wait_for(boxes, 10)
        if shown:
            break
    check(shown, "message box: windows %r" % [v["name"] for v in sway.views(window.pid)])
    if shown:
        # Closed as its close button does.
        sway.run(["swaymsg", "[con_id=%d] kill" % shown[0]["id"]])
    gone = wait_for(lambda: len(sway.views(window.pid)) == 1, 30)
    check(gone, "message box: it does not go when closed")


def reachable_by_the_user(options):
    """Moves what the ordinary user runs and writes to a folder under /tmp: the
    build tree may lie where that user cannot reach (a clone in /root). The
    programs and the sanitizers' suppression files are copied there, and the
    scratch folder is made there."""
    base = tempfile.mkdtemp(prefix="notepics-wayland-")
    os.chmod(base, 0o755)
    print("wayland_window_test: working in %s" % base)
    for option in ("window_run", "program"):
        copy = os.path.join(base, os.path.basename(getattr(options, option)))
        shutil.copy2(getattr(options, option), copy)
        os.chmod(copy, 0o755)
        setattr(options, option, copy)
    for variable in ("ASAN_OPTIONS", "LSAN_OPTIONS"):
        settings = os.environ.get(variable, "").split(":")
        for index, setting in enumerate(settings):
            key, _, path = setting.partition("=")
            if key == "suppressions" and os.path.isfile(path):
                copy = os.path.join(base, variable.lower() + ".supp")
                shutil.copy(path, copy)
                os.chmod(copy, 0o644)
                settings[index] = "suppressions=" + copy
        if variable in os.environ:
            os.environ[variable] = ":".join(settings)
    options.scratch = os.path.join(base, "scratch")
    options.temporary_base = base


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window-run", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--sample-service", required=True)
    parser.add_argument("--scratch", required=True)
    options = parser.parse_args()

    for tool in ("sway", "swaymsg", "grim", "wl-copy", "wtype"):
        if shutil.which(tool) is None:
            sys.exit("%s is not installed (scripts/setup installs it)" % tool)
    user = ordinary_user()
    if user[0]:
        reachable_by_the_user(options)
    shutil.rmtree(options.scratch, ignore_errors=True)
    os.makedirs(options.scratch)
    os.chmod(options.scratch, 0o755)
    service = SampleService(options.sample_service, os.path.join(options.scratch, "service"))
    try:
        for client_drawn_bar in (False, True):
            name = "csd" if client_drawn_bar else "ssd"
            # A window of fixed size floats; "border csd" leaves its bar to the
            # client.
            config = 'for_window [app_id=".*"] border csd\n' if client_drawn_bar else ""
            sway = Sway(os.path.join(options.scratch, name), user, config)
            try:
                window = start_window(sway, options.window_run, service)
                if sway.views(window.pid):
                    picture_loop(sway, service, window, client_drawn_bar,
                                 os.path.join(options.scratch, name))
                close_window(sway, window, "window (%s)" % name)
                if not client_drawn_bar:
                    window = start_window(sway, options.window_run, service)
                    if sway.views(window.pid):
                        message_box(sway, window)
                    close_window(sway, window, "window with a message")
                    program = sway.start([options.program], cwd="/")
                    shown = wait_for(lambda: sway.title(program.pid), 30)
                    check(shown == INITIAL_TITLE, "the program shows %r" % shown)
                    close_window(sway, program, "program")
            finally:
                sway.stop()
    finally:
        service.stop()

    if failures:
        print("%d check(s) failed" % len(failures), file=sys.stderr)
        return 1
    print("wayland_window_test: every picture counted in the title, with either title bar")
    if getattr(options, "temporary_base", None):
        shutil.rmtree(options.temporary_base, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
