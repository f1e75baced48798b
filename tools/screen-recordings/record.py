#!/usr/bin/env python3
"""Records short phone-sized screen recordings of real programs for the test fixtures.

Each recording runs in its own virtual X screen (Xvfb): a program (Chromium showing a
local page, or xterm) does what it does while ffmpeg grabs the screen with x11grab and
encodes it to H.264 the way a phone's screen recorder does (lossy, yuv420p, constant
frame rate, a key frame every two seconds).

    record.py [--out DIR] [NAME ...]    remake the named recordings (default: all)
    record.py --list                    list the recordings

Pages are served from pages/ by a web server on 127.0.0.1 only. Timing on a busy
machine varies, so a remade recording can move its flash by a frame or two: look at
its frames again before updating the manifest (see README.md beside the fixtures).
"""

import argparse
import functools
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "fixtures", "screen"))

WIDTH, HEIGHT = 360, 640

# A phone screen recorder's output: H.264 from a low-latency encoder (no B-frames, no
# look-ahead) at a fixed bitrate, a key frame every two seconds. With bits to spare the
# encoder keeps refining a still picture, so still frames differ by a gray level or two
# from one to the next, as in real recordings.
def encoder_args(fps):
    return ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
            "-b:v", "800k", "-maxrate", "800k", "-bufsize", "800k",
            "-g", str(2 * fps), "-bf", "0", "-tune", "zerolatency", "-movflags", "+faststart"]


def need(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        sys.exit("record.py: missing programs: " + " ".join(missing) +
                 " (scripts/install-deps.sh installs them)")


class Screen:
    """A virtual X screen of the phone's size, on a display number Xvfb picks itself."""

    def __init__(self, width=WIDTH, height=HEIGHT):
        self.width, self.height = width, height

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.children = []
        return self

    def start(self, args, **kw):
        p = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True, **kw)
        self.children.append(p)
        return p

    def run(self, *args):
        subprocess.run(list(args), env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_window(self, wm_class, timeout=20):
        """Waits until a visible window of the class is mapped; returns its id."""
        end = time.time() + timeout
        while time.time() < end:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", wm_class],
                               env=self.env, capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                return ids[-1]
            time.sleep(0.1)
        raise RuntimeError(f"no window of class {wm_class} appeared")

    def __exit__(self, *exc):
        for p in reversed(self.children):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in reversed(self.children):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        self.proc.terminate()
        self.proc.wait()


class PageHandler(http.server.SimpleHTTPRequestHandler):
    # Slow answers for the files named here, in seconds: a deferred theme script that
    # arrives late, as from a busy server.
    delays = {"/theme.js": 0.12}

    def __init__(self, *args, extra, **kw):
        self.extra = extra
        super().__init__(*args, **kw)

    def translate_path(self, path):
        return self.extra.get(path.split("?")[0]) or super().translate_path(path)

    def end_headers(self):
        # Every navigation fetches its files again, as a first visit would.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        delay = self.delays.get(self.path.split("?")[0])
        if delay:
            time.sleep(delay)
        super().do_GET()

    def log_message(self, *args):
        pass


class PageServer:
    """Serves pages/ (and the extra files named by URL path) on 127.0.0.1 only."""

    def __init__(self, extra=None):
        self.extra = extra or {}

    def __enter__(self):
        handler = functools.partial(PageHandler, directory=PAGES, extra=self.extra)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


def chromium(screen, url, profile):
    # An app window (no browser UI) can be phone-narrow; a normal or kiosk window keeps
    # a minimum width of 500 pixels. --test-type hides the bar that warns of --no-sandbox.
    args = ["chromium", "--no-sandbox", "--test-type", "--disable-gpu", "--disable-quic",
            "--no-first-run",
            "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-extensions",
            "--disable-features=Translate,MediaRouter,OptimizationHints",
            "--disable-breakpad", "--disable-client-side-phishing-detection",
            "--disable-default-apps", "--disable-domain-reliability", "--no-pings",
            # Anything not on 127.0.0.1 goes to a closed local port: the browser reaches
            # no other host.
            "--proxy-server=http://127.0.0.1:9",
            "--password-store=basic", "--autoplay-policy=no-user-gesture-required",
            "--force-device-scale-factor=1", "--hide-scrollbars",
            f"--user-data-dir={profile}", "--window-position=0,0",
            # The window comes out a pixel smaller than asked for each way.
            f"--window-size={screen.width + 1},{screen.height + 1}", f"--app={url}"]
    screen.start(args)
    win = screen.wait_window("chromium")
    time.sleep(2.5)  # first paint, fonts and images settle
    return win


def xterm(screen, script):
    # DejaVu Sans Mono at 9 points is 8x15 pixels: 45x43 cells fill the screen.
    args = ["xterm", "-geometry", "45x43+0+0", "-b", "0", "-bw", "0",
            "-bg", "black", "-fg", "white", "-fa", "DejaVu Sans Mono", "-fs", "9",
            "-xrm", "XTerm*visualBell: true", "-xrm", "XTerm*scrollBar: false",
            "-e", "sh", "-c", script]
    screen.start(args)
    win = screen.wait_window("xterm")
    time.sleep(1.0)
    return win


def capture(screen, path, fps, frames, actions):
    """Grabs `frames` frames at `fps` into path and runs the (seconds, callable) actions,
    timed from the start of the grab."""
    args = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "x11grab", "-framerate", str(fps),
            "-video_size", f"{screen.width}x{screen.height}", "-draw_mouse", "0",
            "-i", screen.display + ".0", "-frames:v", str(frames),
            # One grabbed image is one frame, numbered by its place: no frame is
            # dropped or repeated to follow the grab's wall-clock timestamps.
            "-vf", f"setpts=N/({fps}*TB)", "-fps_mode", "passthrough",
            "-r", str(fps)] + encoder_args(fps) + [path]
    t0 = time.time()
    ff = subprocess.Popen(args, env=screen.env, stdin=subprocess.DEVNULL)
    for at, action in sorted(actions, key=lambda a: a[0]):
        delay = t0 + at - time.time()
        if delay > 0:
            time.sleep(delay)
        action()
    if ff.wait() != 0:
        raise RuntimeError(f"ffmpeg failed for {path}")


def click(screen, x, y):
    return lambda: screen.run("xdotool", "mousemove", str(x), str(y), "click", "1")


def key(screen, *keys):
    return lambda: screen.run("xdotool", "key", *keys)


def touch(path):
    return lambda: open(path, "w").close()


# ---------------------------------------------------------------------------------------
# The recordings. Each takes the output path and a scratch directory.

def rec_browser_dark_nav_white_flash(out, tmp):
    """Chromium opens dark news pages one after another (a tap on "Next page"); each new
    page is first painted unthemed, white, until its deferred theme script has run."""
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + "news.html?p=1", os.path.join(tmp, "profile"))
        next_page = click(s, 180, 600)
        capture(s, out, 30, 120, [(1.0, next_page), (2.5, next_page)])


def swipe(out, tmp, blank):
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + f"swipe.html?blank={blank}", os.path.join(tmp, "profile"))
        capture(s, out, 30, 90, [(1.0, click(s, 180, 110))])


def rec_swipe_detail_blank_white(out, tmp):
    """A dark inbox in Chromium; a tap slides the list out and the message page in (CSS
    transform, 300 ms); the page's body then renders blank white for a moment before its
    content is back."""
    swipe(out, tmp, 1)


def rec_swipe_detail_no_blank(out, tmp):
    """The same swipe from the inbox to the message page, without a blank body: content
    on every frame."""
    swipe(out, tmp, 0)


def xterm_trigger(out, tmp, command, after_trigger, fps=30, frames=90):
    """An xterm shows the command's output, then waits for a file the recording creates
    one second into the grab and runs after_trigger."""
    trig = os.path.join(tmp, "go")
    script = (f"printf '$ %s\\n' '{command}'; {command}; printf '$ '; "
              f"while [ ! -e {trig} ]; do sleep 0.01; done; {after_trigger}; sleep 10")
    with Screen() as s:
        xterm(s, script)
        capture(s, out, fps, frames, [(1.0, touch(trig))])


def rec_xterm_visual_bell(out, tmp):
    """An xterm, white on black, with its visual bell on; a bell (printf '\\a') inverts
    the whole window for about 100 ms."""
    xterm_trigger(out, tmp, "ls /usr/share/zoneinfo/America", r"printf '\a'")


def rec_xterm_reverse_video(out, tmp):
    """An xterm, white on black, switches to reverse video (ESC [?5h) and back (ESC [?5l)
    about 100 ms later."""
    xterm_trigger(out, tmp, "ls /usr/share/zoneinfo/Europe",
                  r"printf '\033[?5h'; sleep 0.1; printf '\033[?5l'")


def rec_browser_light_black_frame(out, tmp):
    """A light feed in Chromium turns fully black for a moment (a full-screen layer that
    opens and closes at once) and comes back."""
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + "feed.html?theme=light", os.path.join(tmp, "profile"))
        capture(s, out, 30, 90, [(1.2, key(s, "k"))])


def rec_browser_smooth_scroll(out, tmp):
    """A long light article in Chromium scrolled smoothly with the mouse wheel: two
    runs of six wheel steps, each a steady scroll of about half a second. No flash."""
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + "long.html", os.path.join(tmp, "profile"))
        wheel = lambda: s.run("xdotool", "mousemove", "180", "320",
                              "click", "--repeat", "6", "--delay", "80", "5")
        capture(s, out, 30, 90, [(0.4, wheel), (1.8, wheel)])


def rec_browser_caret_blink(out, tmp):
    """A still light feed in Chromium with a focused search field whose caret blinks.
    No flash."""
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + "feed.html?theme=light&caret=1", os.path.join(tmp, "profile"))
        capture(s, out, 30, 120, [])


def rec_xterm_top(out, tmp):
    """top in an xterm, white on black, refreshing once a second (only the recording's
    own processes are listed). No flash."""
    with Screen() as s:
        script = f"HOME={tmp} exec top -d 1 -p $$,$PPID,{s.proc.pid}"
        xterm(s, script)
        capture(s, out, 30, 120, [])


def rec_browser_still_encoder_noise(out, tmp):
    """A still light feed in Chromium: nothing moves, consecutive frames differ only by
    the encoder's noise. No flash."""
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + "feed.html?theme=light", os.path.join(tmp, "profile"))
        capture(s, out, 30, 120, [])


def rec_browser_video_30fps_in_60fps(out, tmp):
    """A still light feed in Chromium with a small clip (160x120, 30 fps) playing near
    the top; recorded at 60 fps, so each clip frame is on screen for about two recorded
    frames. No flash."""
    clip = os.path.join(tmp, "clip.webm")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", "testsrc2=size=160x120:rate=30:duration=20",
                    "-c:v", "libvpx", "-b:v", "400k", clip], check=True)
    with Screen() as s, PageServer(extra={"/clip.webm": clip}) as srv:
        chromium(s, srv.base + "feed.html?theme=light&video=clip.webm",
                 os.path.join(tmp, "profile"))
        capture(s, out, 60, 180, [])


def rec_browser_card_blink_twice(out, tmp):
    """A still dark feed in Chromium where one card turns white twice, about 100 ms each
    time, 300 ms apart."""
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + "feed.html?theme=dark", os.path.join(tmp, "profile"))
        capture(s, out, 30, 90, [(1.0, key(s, "b"))])


def rec_browser_dark_white_burst(out, tmp):
    """A still dark feed in Chromium; the whole screen flashes white four times within a
    quarter of a second (30 ms on, 66 ms from one flash to the next). Recorded at 60 fps."""
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + "feed.html?theme=dark", os.path.join(tmp, "profile"))
        capture(s, out, 60, 120, [(0.8, key(s, "w"))])


def rec_browser_dark_two_flashes_apart(out, tmp):
    """A still dark feed in Chromium; the whole screen flashes white for 100 ms twice,
    1.5 s apart."""
    with Screen() as s, PageServer() as srv:
        chromium(s, srv.base + "feed.html?theme=dark", os.path.join(tmp, "profile"))
        capture(s, out, 30, 150, [(0.5, key(s, "f"))])


RECORDINGS = {name[4:]: fn for name, fn in globals().items() if name.startswith("rec_")}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=DEFAULT_OUT, help="output directory")
    ap.add_argument("--list", action="store_true", help="list the recordings")
    ap.add_argument("names", nargs="*", help="recordings to make (default: all)")
    a = ap.parse_args()
    if a.list:
        for name, fn in RECORDINGS.items():
            print(f"{name}: {' '.join(fn.__doc__.split())}")
        return
    unknown = [n for n in a.names if n not in RECORDINGS]
    if unknown:
        sys.exit("record.py: unknown recordings: " + " ".join(unknown))
    need("Xvfb", "ffmpeg", "xdotool", "chromium", "xterm", "top")
    os.makedirs(a.out, exist_ok=True)
    for name in a.names or RECORDINGS:
        path = os.path.join(a.out, name + ".mp4")
        with tempfile.TemporaryDirectory(prefix="screenrec-") as tmp:
            RECORDINGS[name](path, tmp)
        print(f"{path}: {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
