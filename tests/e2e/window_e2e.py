#!/usr/bin/env python3
"""Drives the real kestrove program as a person would: an X display (Xvfb), a D-Bus
session bus, a keyring or none, a stand-in Grok Build, and keys typed with xdotool.

    window_e2e.py KESTROVE_BINARY MODE [OUTPUT_DIR]

MODE is "unlocked" (GNOME Keyring, unlocked), "none" (no Secret Service on the bus) or
"silent" (a Secret Service that takes calls and never answers). The run checks that a
prompt typed into the composer reaches the runtime and is stored with its answer, that
the command palette opens and closes, that Ctrl+Q quits promptly and cleanly, and that
the same holds after the Settings window was opened and closed. It prints the time from
start to the first answered prompt.

MODE "locked" (a Secret Service whose login collection is locked, remote access switched on
and a key file in place) checks the same, and that the keyring was only asked whether it is
locked (never to unlock, which shows the desktop's password prompt, nor to read or write)
while the host took the key from the key file and listens.

MODE "paired" (no Secret Service; the environment's E2E_PAIRED_HOST names the paired-host
program) starts a second kestrove hosting on 127.0.0.1, switches the window to the remote
Mac with the keyboard, types the host's pairing link and Return, then types a prompt into
the host task's composer: the host's runtime must receive it and its answer must be shown.

MODE "scaled" (no Secret Service) starts the program on a 1920×1080 screen at 150 % (Qt's
scale factor 1.5): the first window must open within the screen (the composer with it), and
its picture is kept as scaled-window.png.
"""
import contextlib
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures")

# A session bus that starts no service by itself.
SESSION_BUS_WITHOUT_SERVICES = os.path.join(FIXTURES, "session-bus-without-services.conf")


class Failure(Exception):
    pass


# Every wait ends at its event; the bounds only say when to give up. An instrumented
# build (the sanitizers) runs several times slower and stretches them with this factor.
TIME_SCALE = float(os.environ.get("KESTROVE_TEST_TIME_SCALE", "1"))


def wait_for(what, condition, timeout, step=0.05):
    timeout *= TIME_SCALE
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))


def xdotool(*args, check=True):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    if check and result.returncode != 0:
        raise Failure("xdotool %s failed: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout.strip()


def windows_of(pid):
    out = xdotool("search", "--onlyvisible", "--pid", str(pid), check=False)
    return [w for w in out.split() if w]


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def differing_pixels(a, b):
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"],
                            capture_output=True, text=True, timeout=30)
    try:
        return int(float(result.stderr.strip().split()[0]))
    except (ValueError, IndexError):
        raise Failure("compare failed: " + result.stderr.strip())


def stored_list(home):
    # The list itself, not the save journal beside it.
    files = glob.glob(os.path.join(home, ".config", "kestrove", "defaults", "savedWorkspaces.v1"))
    if not files:
        return None
    with open(files[0], "rb") as f:
        return f.read()


def prompts(record):
    if not os.path.exists(record):
        return []
    with open(record, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class App:
    def __init__(self, binary, env, log):
        self.started = time.monotonic()
        self.log = open(log, "wb")
        if os.environ.get("E2E_PRELOAD"):
            env = dict(env, LD_PRELOAD=os.environ["E2E_PRELOAD"])
        self.process = subprocess.Popen([binary], env=env, stdout=self.log, stderr=self.log,
                                        stdin=subprocess.DEVNULL)
        self.window = wait_for("the main window", lambda: windows_of(self.process.pid), 60)[0]
        self.mapped = time.monotonic() - self.started

    def focus(self, window=None):
        xdotool("windowfocus", "--sync", window or self.window, check=False)

    def keys(self, *keys):
        self.focus()
        xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.focus()
        xdotool("type", "--delay", "20", text)

    def quit(self):
        """Ctrl+Q; returns the seconds it took the process to exit."""
        self.keys("ctrl+q")
        asked = time.monotonic()
        try:
            code = self.process.wait(timeout=5 * TIME_SCALE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("Ctrl+Q did not end the program within %.0f s" % (5 * TIME_SCALE))
        if code != 0:
            raise Failure("the program exited with status %d" % code)
        return time.monotonic() - asked

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def check_stored(home, word, answers):
    data = stored_list(home)
    if data is None:
        raise Failure("no stored list was written")
    try:
        json.loads(data)
    except ValueError as error:
        raise Failure("the stored list does not decode: %s" % error)
    for needed in (word, "pong"):
        if needed.encode() not in data:
            raise Failure("the stored list lacks %r" % needed)
    if data.count(b"pong") < answers:
        raise Failure("the stored list holds %d answers, not %d" % (data.count(b"pong"), answers))


def keyring_calls(monitor_log):
    with open(monitor_log, errors="replace") as f:
        # The keyring's client resolves the service's name once and then calls its unique
        # name: count the calls by the Secret Service's path and interfaces.
        return [line.strip() for line in f
                if line.startswith("method call")
                and ("path=/org/freedesktop/secrets" in line
                     or "interface=org.freedesktop.Secret." in line
                     or "destination=org.freedesktop.secrets" in line)]


def session(binary, home, env, out, label, open_settings, while_running=None):
    record = env["E2E_GROK_RECORD"]
    before = len(prompts(record))
    answers_before = (stored_list(home) or b"").count(b"pong")
    # Everything the program asks of the Secret Service, to check that a start with
    # nothing switched on asks nothing.
    monitor_log = os.path.join(out, label + "-keyring-calls.txt")
    monitor = subprocess.Popen(["dbus-monitor", "--session", "type='method_call'"],
                               stdout=open(monitor_log, "w"), stderr=subprocess.DEVNULL)
    app = App(binary, env, os.path.join(out, label + ".log"))
    try:
        if open_settings:
            app.keys("ctrl+comma")
            settings = wait_for("the Settings window",
                                lambda: [w for w in windows_of(app.process.pid) if w != app.window], 15)[0]
            screenshot(os.path.join(out, label + "-settings.png"))
            app.focus(settings)
            xdotool("key", "--clearmodifiers", "Escape")
            wait_for("the Settings window to close",
                     lambda: settings not in windows_of(app.process.pid), 15)
        word = "ping"
        # Until the window takes keys, the prompt goes nowhere: the first answered prompt
        # is the measure of when a person can start to work.
        app.keys("ctrl+l")
        app.type(word)
        app.keys("Return")
        wait_for("the runtime to receive %r" % word,
                 lambda: any(word in text for text in prompts(record)[before:]), 10)
        answered = time.monotonic() - app.started
        if while_running:
            while_running(app)
        wait_for("the answer to be stored",
                 lambda: (stored_list(home) or b"").count(b"pong") > answers_before, 15)

        before_shot = os.path.join(out, label + "-before-palette.png")
        scratch = os.path.join(out, label + "-settling.png")
        wait_for("the window to settle", lambda: settled_picture(before_shot, scratch), 15, step=0.2)

        shown = os.path.join(out, label + "-palette.png")

        def palette_shown():
            screenshot(shown)
            return differing_pixels(before_shot, shown) > 5000
        app.keys("ctrl+k")
        wait_for("the command palette", palette_shown, 10, step=0.2)

        closed = os.path.join(out, label + "-palette-closed.png")

        def palette_closed():
            screenshot(closed)
            return differing_pixels(before_shot, closed) < 2000
        app.keys("Escape")
        wait_for("the command palette to close", palette_closed, 10, step=0.2)

        quit_seconds = app.quit()
        check_stored(home, word, answers_before + 1)
        monitor.terminate()
        monitor.wait()
        calls = keyring_calls(monitor_log)
        if not open_settings and not while_running and calls:
            raise Failure("a start with nothing switched on asked the keyring: %s" % calls[:3])
        print("%s: window %.2f s, first prompt answered %.2f s after start, quit in %.2f s, "
              "%d keyring calls" % (label, app.mapped, answered, quit_seconds, len(calls)), flush=True)
    finally:
        app.stop()
        if monitor.poll() is None:
            monitor.terminate()
            monitor.wait()


def paired_session(binary, env, out):
    host_log = open(os.path.join(out, "paired-host.log"), "wb")
    host = subprocess.Popen([env["E2E_PAIRED_HOST"]], env=env, stdout=subprocess.PIPE,
                            stderr=host_log, stdin=subprocess.DEVNULL)
    app = None
    try:
        link = host.stdout.readline().decode().strip()
        if not link.startswith("kestrove://"):
            raise Failure("the paired host gave no pairing link")
        record = env["E2E_GROK_RECORD"]
        before = len(prompts(record))
        app = App(binary, env, os.path.join(out, "paired.log"))
        width, height = window_size(app.window)
        first = os.path.join(out, "paired-start.png")
        wait_for("the window to settle", lambda: settled_picture(first, os.path.join(out, "paired-scratch.png")),
                 15, step=0.2)
        # The toolbar's run-location switcher, at the window's top right; its second item
        # is the remote Mac.
        app.focus()
        xdotool("mousemove", "--window", app.window, str(width - 56), "62", "click", "1")
        time.sleep(0.3)
        app.keys("Down")
        app.keys("Down")
        app.keys("Return")
        pairing = os.path.join(out, "paired-pairing.png")

        def pairing_shown():
            screenshot(pairing)
            return differing_pixels(first, pairing) > 20000
        wait_for("the pairing screen", pairing_shown, 10, step=0.2)
        # The pairing field has the keys as the screen appears.
        app.type(link)
        app.keys("Return")
        task = os.path.join(out, "paired-task.png")

        def task_shown():
            screenshot(task)
            return differing_pixels(pairing, task) > 20000
        wait_for("the host's task screen", task_shown, 20, step=0.3)
        wait_for("the window to settle", lambda: settled_picture(task, os.path.join(out, "paired-scratch.png")),
                 15, step=0.2)
        # The host task's prompt box, at the bottom of the detail pane.
        xdotool("mousemove", "--window", app.window, str((264 + width) // 2), str(height - 74), "click", "1")
        word = "ping from the remote"
        app.type(word)
        app.keys("Return")
        wait_for("the host's runtime to receive %r" % word,
                 lambda: any(word in text for text in prompts(record)[before:]), 20)
        answered = os.path.join(out, "paired-answered.png")

        def answer_shown():
            # Changed, and still: the working line animates until the host's turn ends.
            return (settled_picture(answered, os.path.join(out, "paired-scratch.png"))
                    and differing_pixels(task, answered) > 2000)
        wait_for("the host's answer in the window", answer_shown, 20, step=0.3)
        quit_seconds = app.quit()
        print("paired: window %.2f s, prompt run by the host, quit in %.2f s" % (app.mapped, quit_seconds),
              flush=True)
    finally:
        if app:
            app.stop()
        host.terminate()
        try:
            host.wait(timeout=10 * TIME_SCALE)
        except subprocess.TimeoutExpired:
            host.kill()
            host.wait()
        host_log.close()


def scaled_session(binary, env, out):
    """A first start on a 1920×1080 screen at 150 %: the window opens within the screen."""
    app = App(binary, env, os.path.join(out, "scaled.log"))
    try:
        screen = tuple(int(v) for v in xdotool("getdisplaygeometry").split())
        width, height = wait_for("the window's size", lambda: window_size(app.window), 10)
        if width > screen[0] or height > screen[1]:
            raise Failure("the first window is %dx%d on a %dx%d screen" % (width, height, *screen))
        picture = os.path.join(out, "scaled-window.png")
        wait_for("a settled picture", lambda: settled_picture(picture, picture + ".tmp.png"), 20)
        quit_seconds = app.quit()
        print("scaled: window %dx%d on %dx%d, quit in %.2f s" % (width, height, *screen, quit_seconds),
              flush=True)
    finally:
        app.stop()


def window_size(window):
    geometry = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
    return int(values["WIDTH"]), int(values["HEIGHT"])


def settled_picture(path, scratch):
    """Two pictures alike a moment apart: the window has finished drawing. Back to back,
    a slow build's half-copied frame (the sanitizers' software rendering) passes for a
    still one, and the palette's pictures are then compared against a stale window."""
    screenshot(path)
    time.sleep(0.25 * TIME_SCALE)
    screenshot(scratch)
    return differing_pixels(path, scratch) < 500


def inner(binary, mode, out):
    home = os.environ["HOME"]
    env = dict(os.environ)
    helpers = []
    if mode == "paired":
        paired_session(binary, env, out)
        return
    if mode == "scaled":
        scaled_session(binary, env, out)
        return
    try:
        if mode == "unlocked":
            result = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"],
                                    input=b"e2e-password", capture_output=True, timeout=30)
            for line in result.stdout.decode().splitlines():
                if "=" in line:
                    key, value = line.split("=", 1)
                    env[key] = value
        elif mode == "locked":
            record = os.path.join(out, "locked-secret-service-calls.txt")
            if os.path.exists(record):
                os.remove(record)
            service = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "locked_secret_service.py"),
                                        record], stdout=subprocess.PIPE, text=True)
            helpers.append(service)
            if service.stdout.readline().strip() != "ready":
                raise Failure("the locked Secret Service did not start")
            key_path, key, port = prepare_remote_host(env)
            check = lambda app: check_locked_keyring(app, record, key_path, key, port)
            session(binary, home, env, out, mode + "-first", open_settings=False, while_running=check)
            session(binary, home, env, out, mode + "-settings", open_settings=True, while_running=check)
            return
        elif mode == "silent":
            # Debian's interpreter, whose D-Bus bindings scripts/bootstrap installs.
            service = subprocess.Popen(["/usr/bin/python3", os.path.join(FIXTURES, "silent_secret_service.py")],
                                       stdout=subprocess.PIPE, text=True)
            helpers.append(service)
            if service.stdout.readline().strip() != "ready":
                raise Failure("the silent Secret Service did not start")
        session(binary, home, env, out, mode + "-first", open_settings=False)
        session(binary, home, env, out, mode + "-settings", open_settings=True)
    finally:
        for helper in helpers:
            helper.send_signal(signal.SIGTERM)
            helper.wait()
        if mode == "unlocked":
            stop_own_keyring(env["XDG_RUNTIME_DIR"])


def prepare_remote_host(env):
    """Remote access switched on, with a key already in the key file, on a free port."""
    defaults = os.path.join(env["XDG_CONFIG_HOME"], "kestrove", "defaults")
    os.makedirs(defaults, mode=0o700, exist_ok=True)
    with open(os.path.join(defaults, "remoteHostEnabled.v1"), "w") as f:
        f.write("[true]")
    data = os.path.join(env["XDG_DATA_HOME"], "kestrove")
    os.makedirs(data, mode=0o700, exist_ok=True)
    key_path = os.path.join(data, "remote-pairing.key")
    key = os.urandom(32)
    descriptor = os.open(key_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.write(descriptor, key)
    os.close(descriptor)
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    env["KESTROVE_REMOTE_PORT"] = str(port)
    return key_path, key, port


def check_locked_keyring(app, record, key_path, key, port):
    def listening():
        with socket.socket() as probe:
            probe.settimeout(1)
            return probe.connect_ex(("127.0.0.1", port)) == 0
    wait_for("the remote host to listen on port %d" % port, listening, 20, step=0.2)
    with open(key_path, "rb") as f:
        if f.read() != key:
            raise Failure("the key file no longer holds the first key")
    with open(record) as f:
        calls = [line.strip() for line in f if line.strip()]
    if not calls:
        raise Failure("the keyring was never asked whether it is locked")
    asked = [call for call in calls if not call.startswith("org.freedesktop.DBus.Properties.Get ")]
    if asked:
        raise Failure("the locked keyring was asked more than whether it is locked: %s" % asked[:3])


def stop_own_keyring(runtime):
    """The keyring daemon detaches from us; stop the one whose runtime folder is this run's,
    never another suite's running beside it."""
    wanted = ("XDG_RUNTIME_DIR=" + runtime).encode()
    for pid in subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "gnome-keyring-d"],
                              capture_output=True, text=True).stdout.split():
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if wanted in f.read().split(b"\0"):
                    os.kill(int(pid), signal.SIGTERM)
        except (OSError, ValueError):
            pass


@contextlib.contextmanager
def x_display(env, log_path, screen="1440x900"):
    """An Xvfb of this run's own. The server picks a free display number and writes it to
    a pipe, so suites started side by side never race for one (as `xvfb-run -a` does).
    -noreset: by default the server resets when its last client leaves (a helper that
    looked at the display and went), and a program starting at that moment is refused."""
    read_end, write_end = os.pipe()
    log = open(log_path, "wb")
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen + "x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                              stdout=log, stderr=log)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise Failure("Xvfb did not start (exit status %s); its log: %s" % (server.poll(), log_path))
        env["DISPLAY"] = ":" + number
        # The display takes a client before anything of the test starts.
        probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True,
                               text=True, timeout=60)
        if probe.returncode != 0:
            raise Failure("the X display %s took no client (%s); Xvfb's log: %s"
                          % (env["DISPLAY"], probe.stderr.strip(), log_path))
        yield
    finally:
        server.terminate()
        try:
            server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        log.close()


def outer(binary, mode, out):
    os.makedirs(out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="kestrove-e2e-")
    try:
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                            "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR")}
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        bin_dir = os.path.join(home, "bin")
        grok_dir = os.path.join(home, ".grok", "bin")
        for folder in (bin_dir, grok_dir):
            os.makedirs(folder)
            shutil.copy(os.path.join(FIXTURES, "e2e_grok.py"), os.path.join(folder, "grok"))
            os.chmod(os.path.join(folder, "grok"), 0o755)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "PATH": bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            "E2E_GROK_RECORD": os.path.join(home, "grok-prompts.jsonl"),
            "QT_QPA_PLATFORM": "xcb",
            "NO_AT_BRIDGE": "1",
        })
        screen = "1440x900"
        if mode == "scaled":
            screen = "1920x1080"
            env["QT_SCALE_FACTOR"] = "1.5"
        bus = ["dbus-run-session"]
        if mode in ("none", "silent", "locked", "paired", "scaled"):
            bus.append("--config-file=" + SESSION_BUS_WITHOUT_SERVICES)
        command = [*bus, "--", sys.executable, os.path.abspath(__file__), "--inner",
                   binary, mode, out]
        with x_display(env, os.path.join(out, mode + "-xvfb.log"), screen):
            return subprocess.run(command, env=env, timeout=600).returncode
    finally:
        if not os.environ.get("E2E_KEEP_HOME"):
            shutil.rmtree(home, ignore_errors=True)
        else:
            print("home kept at", home)


def main():
    args = sys.argv[1:]
    if args and args[0] == "--inner":
        _, binary, mode, out = args
        try:
            inner(binary, mode, out)
        except Failure as failure:
            print("FAILED (%s): %s" % (mode, failure), flush=True)
            for log in sorted(glob.glob(os.path.join(out, mode + "-*.log"))):
                with open(log, errors="replace") as f:
                    tail = f.read()[-3000:]
                print("--- %s ---\n%s" % (os.path.basename(log), tail), flush=True)
            return 1
        return 0
    if len(args) < 2 or args[1] not in ("unlocked", "none", "silent", "locked", "paired", "scaled"):
        print(__doc__)
        return 2
    out = args[2] if len(args) > 2 else os.path.join(tempfile.gettempdir(), "kestrove-e2e-" + args[1])
    return outer(os.path.abspath(args[0]), args[1], os.path.abspath(out))


if __name__ == "__main__":
    sys.exit(main())
