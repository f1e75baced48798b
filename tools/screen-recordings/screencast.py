#!/usr/bin/env python3
"""Records variable-rate screen recordings with headless Chromium's own screencast.

A phone's screen recorder writes a frame only when the screen changes, each with its own
time. Chromium's screencast (DevTools Page.startScreencast) does the same: one JPEG per
new picture of the page, with the compositor's time of the picture. This tool collects
those frames and writes them, with their times counted from the first frame, into a
variable-rate H.264 MP4 and a Matroska copy with the same times.

    screencast.py [--out DIR] [--manifest FILE] [NAME ...]   make the named recordings
    screencast.py --list                                     list the recordings

The pages (pages/screencast_*.html) play timed changes and log when each was made: the
time of the animation frame it was made in, on performance.now()'s clock. That clock and
the screencast's (the compositor's, seconds since 1970) differ in origin, so the tool lines
them up by the first change, the marker, a tick of the status bar's clock: a recording time
of a page change is

    its frame's time - the marker's frame's time
    + (time of the first frame showing the marker - time of the first frame)

The marker and the flashes are all made in animation frames, so the delay from a change to
the screencast frame that shows it (about one frame) is the same for all and cancels out.
The flash times so found are checked against the frames themselves (the flashing area
bright or not) before anything is written, and go into the manifest as the true flash
times.

Chromium runs with --remote-debugging-pipe: the protocol goes over two pipes, so that no
port is opened at all, and the page comes from a web server on 127.0.0.1.
"""

import argparse
import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from record import PAGES, PageServer

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "tests", "fixtures", "screen"))

WIDTH, HEIGHT = 360, 640

# The frames' times and the page's log, lined up, agree to a fraction of a millisecond
# (each is rounded to one here). More than this means that a change showed a frame early
# or late, the marker's included, or that the screencast lost a frame: the take is not used.
AGREEMENT_MS = 3
TAKES = 5

# What each recording shows and how to tell the flash from the frames: the rows of the
# screen that flash, and the status bar's clock, which the marker changes.
RECORDINGS = {
    "screencast_strobe": {
        "page": "screencast_strobe.html",
        "shows": "A still dark settings page in headless Chromium; 5 s after the status bar's "
                 "clock ticks, the lower half of the screen (360x320 at y 320) turns white four "
                 "times within 0.7 s (100 ms on, 100 ms off); still again for 1.8 s, then the "
                 "battery level in the status bar drops by one.",
        "what": "lower half of the screen white",
        # Half the screen is not "most of the screen": no whole-screen flash, but a flash
        # of far more than a quarter of the visual field for the photosensitivity check.
        "kind": "half_screen",
        "flash_rows": (320, HEIGHT),
        "verdict": "fail", "max_per_second": 4,
    },
    "screencast_white_burst": {
        "page": "screencast_white_burst.html",
        "shows": "A still dark news feed in headless Chromium; 3 s after the status bar's clock "
                 "ticks, the whole screen turns white three times (50 ms on, 67 ms dark); still "
                 "again for 2.7 s, then the battery level in the status bar drops by one.",
        "what": "whole screen white",
        "kind": "brightness",
        "flash_rows": (0, HEIGHT),
        "verdict": "pass", "max_per_second": 3,
    },
}
CLOCK = (0, 24, 0, 64)  # rows and columns of the status bar's clock

# H.264 as a phone's recorder writes it: no B-frames, no look-ahead, yuv420p.
ENCODER = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-crf", "23",
           "-bf", "0", "-tune", "zerolatency", "-g", "60"]
MP4_TIMESCALE = 90000  # a phone recorder's MP4 track time scale; Matroska's is 1 ms


def need(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        sys.exit("screencast.py: missing programs: " + " ".join(missing) +
                 " (scripts/install-deps.sh installs them)")


class Browser:
    """Headless Chromium at the phone's size, driven over --remote-debugging-pipe: Chromium
    reads the protocol's messages, each ended by a NUL byte, from its descriptor 3 and
    writes to its descriptor 4."""

    def __init__(self, profile):
        self.profile = profile

    def __enter__(self):
        to_chrome_r, self._to_chrome = os.pipe()
        self._from_chrome, from_chrome_w = os.pipe()
        # Out of the way of 3 and 4 before the child moves them there.
        high_r = fcntl.fcntl(to_chrome_r, fcntl.F_DUPFD, 10)
        high_w = fcntl.fcntl(from_chrome_w, fcntl.F_DUPFD, 10)
        os.close(to_chrome_r)
        os.close(from_chrome_w)

        def place():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        args = ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--remote-debugging-pipe", "--no-first-run", "--no-default-browser-check",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-extensions", "--disable-breakpad", "--disable-default-apps",
                "--disable-domain-reliability", "--no-pings", "--mute-audio",
                "--disable-features=Translate,MediaRouter,OptimizationHints",
                # Anything not on 127.0.0.1 goes to a closed local port.
                "--proxy-server=http://127.0.0.1:9",
                "--password-store=basic", "--force-device-scale-factor=1", "--hide-scrollbars",
                f"--window-size={WIDTH},{HEIGHT}", f"--user-data-dir={self.profile}",
                "about:blank"]
        self.proc = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=place,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(high_r)
        os.close(high_w)
        self._out = os.fdopen(self._to_chrome, "wb", buffering=0)
        self._in = os.fdopen(self._from_chrome, "rb", buffering=0)
        self._lock = threading.Lock()
        self._next_id = 0
        self._replies = {}
        self._replied = threading.Condition()
        self.frames = []  # (timestamp in s, JPEG bytes), as they come
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        return self

    def _send(self, method, params=None, session=None):
        with self._lock:
            self._next_id += 1
            message = {"id": self._next_id, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            self._out.write(json.dumps(message).encode() + b"\0")
            return self._next_id

    def _read(self):
        pending = b""
        while True:
            data = self._in.read(1 << 20)
            if not data:
                with self._replied:
                    self._replies[None] = None
                    self._replied.notify_all()
                return
            pending += data
            while b"\0" in pending:
                text, pending = pending.split(b"\0", 1)
                message = json.loads(text)
                if message.get("method") == "Page.screencastFrame":
                    p = message["params"]
                    # Acknowledged at once: the screencast holds back new frames while
                    # earlier ones are not acknowledged.
                    self._send("Page.screencastFrameAck", {"sessionId": p["sessionId"]},
                               message.get("sessionId"))
                    self.frames.append((p["metadata"]["timestamp"], base64.b64decode(p["data"])))
                elif "id" in message:
                    with self._replied:
                        self._replies[message["id"]] = message
                        self._replied.notify_all()

    def call(self, method, params=None, session=None, timeout=30):
        number = self._send(method, params, session)
        end = time.time() + timeout
        with self._replied:
            while number not in self._replies:
                if None in self._replies:
                    raise RuntimeError(f"Chromium quit during {method}")
                left = end - time.time()
                if left <= 0:
                    raise RuntimeError(f"no answer to {method}")
                self._replied.wait(left)
            reply = self._replies.pop(number)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error']}")
        return reply["result"]

    def page_session(self):
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        return self.call("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True})["sessionId"]

    def __exit__(self, *exc):
        try:
            self._send("Browser.close")
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            os.killpg(self.proc.pid, 9)
            self.proc.wait()
        self._out.close()


def evaluate(browser, session, expression):
    result = browser.call("Runtime.evaluate", {"expression": expression, "returnByValue": True},
                          session)
    if "exceptionDetails" in result:
        raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
    return result["result"].get("value")


def screencast(url, tmp):
    """Opens the page, plays its show under the screencast and returns the frames (time in
    s, JPEG) in time order, and the page's log."""
    with Browser(os.path.join(tmp, "profile")) as b:
        s = b.page_session()
        b.call("Page.enable", session=s)
        b.call("Emulation.setDeviceMetricsOverride",
               {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False}, s)
        b.call("Page.navigate", {"url": url}, s)
        end = time.time() + 20
        while evaluate(b, s, "document.readyState === 'complete' && !!window.startShow") is not True:
            if time.time() > end:
                raise RuntimeError(f"{url} did not load")
            time.sleep(0.05)
        time.sleep(1.0)  # fonts and first paints settle before the recording starts
        b.call("Page.startScreencast", {"format": "jpeg", "quality": 85, "maxWidth": WIDTH,
                                        "maxHeight": HEIGHT, "everyNthFrame": 1}, s)
        time.sleep(0.3)
        evaluate(b, s, "startShow()")
        end = time.time() + 30
        while evaluate(b, s, "window.showDone") is not True:
            if time.time() > end:
                raise RuntimeError("the page's show did not end")
            time.sleep(0.05)
        time.sleep(0.4)  # the last frames come in
        b.call("Page.stopScreencast", session=s)
        log = evaluate(b, s, "window.showLog")
        frames = sorted(b.frames, key=lambda f: f[0])
    return frames, log


def gray_frames(jpegs, tmp):
    """The frames as rows of gray levels, decoded by ffmpeg."""
    for i, data in enumerate(jpegs):
        with open(os.path.join(tmp, f"frame{i:04d}.jpg"), "wb") as f:
            f.write(data)
    raw = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i",
                          os.path.join(tmp, "frame%04d.jpg"), "-f", "rawvideo", "-pix_fmt", "gray",
                          "-"], check=True, capture_output=True).stdout
    size = WIDTH * HEIGHT
    if len(raw) != size * len(jpegs):
        raise RuntimeError("the frames are not all 360x640")
    return [raw[i * size:(i + 1) * size] for i in range(len(jpegs))]


def mean_of(gray, rows, cols=(0, WIDTH)):
    total = 0
    for y in range(*rows):
        total += sum(gray[y * WIDTH + cols[0]:y * WIDTH + cols[1]])
    return total / ((rows[1] - rows[0]) * (cols[1] - cols[0]))


def changed(a, b, rows, cols):
    """Whether a digit or more changed: the JPEG of an unchanged picture is the same, and a
    new digit of the clock moves a few dozen pixels by far more than 64 levels."""
    moved = 0
    for y in range(*rows):
        o = y * WIDTH
        moved += sum(abs(p - q) > 64 for p, q in zip(a[o + cols[0]:o + cols[1]], b[o + cols[0]:o + cols[1]]))
    return moved >= 10


class Unusable(RuntimeError):
    """A take whose frames and page log disagree: a frame came late or was lost on a busy
    machine. Another take usually does."""


def label(name, frames, log, grays):
    """The flash times from the page's log, in recording time, checked against the frames;
    raises Unusable when they do not agree."""
    recipe = RECORDINGS[name]
    t0 = frames[0][0]
    times = [round((t - t0) * 1000) for t, _ in frames]
    if any(b <= a for a, b in zip(times, times[1:])):
        raise Unusable("two frames within a millisecond")

    marker = next((i for i in range(1, len(grays))
                   if changed(grays[0], grays[i], CLOCK[:2], CLOCK[2:])), None)
    if marker is None or log[0]["name"] != "marker":
        raise Unusable("no frame shows the marker")
    origin = log[0]["t"] - times[marker]  # page time of recording time 0

    def recording_ms(entry):
        return entry["t"] - origin

    page_flashes = []
    for entry in log:
        if entry["name"] == "flash_on":
            page_flashes.append([recording_ms(entry), None])
        elif entry["name"] == "flash_off":
            page_flashes[-1][1] = recording_ms(entry)

    bright = [mean_of(g, recipe["flash_rows"]) > 200 for g in grays]
    ranges = []
    for i, lit in enumerate(bright):
        if lit and (i == 0 or not bright[i - 1]):
            ranges.append([i, None])
        elif not lit and i > 0 and bright[i - 1]:
            ranges[-1][1] = i
    if len(ranges) != len(page_flashes) or any(r[1] is None for r in ranges):
        raise Unusable(f"the frames show {len(ranges)} flashes, the page made {len(page_flashes)}")

    flashes = []
    for (first, after), (on, off) in zip(ranges, page_flashes):
        for frame, page in ((first, on), (after, off)):
            if abs(times[frame] - page) > AGREEMENT_MS:
                raise Unusable(f"frame {frame} at {times[frame]} ms, the page's change at {page:.1f} ms")
        flashes.append({"range": [first, after], "start_ms": round(on), "end_ms": round(off),
                        "kind": recipe["kind"], "what": recipe["what"]})
    for f in flashes:
        print(f"  flash frames {f['range']}: page {f['start_ms']}..{f['end_ms']} ms, "
              f"frames {times[f['range'][0]]}..{times[f['range'][1]]} ms")
    return times, marker, flashes


def encode(jpegs, times, out_base, tmp):
    """Writes the frames with their times (ms) into out_base.mp4 and out_base.mkv."""
    listing = os.path.join(tmp, "frames.txt")
    with open(listing, "w") as f:
        f.write("ffconcat version 1.0\n")
        for i, start in enumerate(times):
            # Each picture is read at a rate of 1000 a second, so that the concatenation
            # counts in milliseconds (at the image reader's usual 25 a second it would
            # round every time to 40 ms). A frame lasts until the next one; the encoder
            # keeps no length for the last one.
            f.write(f"file frame{i:04d}.jpg\noption framerate 1000\n")
            if i + 1 < len(times):
                f.write(f"duration {(times[i + 1] - start) / 1000:.3f}\n")
    common = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0",
              "-i", listing, "-fps_mode", "passthrough"] + ENCODER
    mp4, mkv = out_base + ".mp4", out_base + ".mkv"
    subprocess.run(common + ["-enc_time_base", f"1:{MP4_TIMESCALE}", "-video_track_timescale",
                             str(MP4_TIMESCALE), "-movflags", "+faststart", mp4], check=True)
    subprocess.run(common + ["-enc_time_base", "1:1000", mkv], check=True)
    for path in (mp4, mkv):
        stored = stored_times_ms(path)
        if stored != times:
            raise RuntimeError(f"{path}: stored times {stored} are not the captured {times}")
    return mp4, mkv


def stored_times_ms(path):
    """The presentation times of the file's frames in decode order, in ms, exactly."""
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "packet=pts:stream=time_base", "-of", "json", path],
                       check=True, capture_output=True, text=True)
    doc = json.loads(r.stdout)
    num, den = (int(x) for x in doc["streams"][0]["time_base"].split("/"))
    times = []
    for p in doc["packets"]:
        ms = p["pts"] * num * 1000 / den
        times.append(int(ms) if ms == int(ms) else ms)
    return times


def record(name, out_dir):
    recipe = RECORDINGS[name]
    for take in range(1, TAKES + 1):
        with tempfile.TemporaryDirectory(prefix="screencast-") as tmp, PageServer() as srv:
            frames, log = screencast(srv.base + recipe["page"], tmp)
            try:
                if len(frames) < 3:
                    raise Unusable(f"only {len(frames)} frames")
                grays = gray_frames([j for _, j in frames], tmp)
                times, marker, flashes = label(name, frames, log, grays)
            except Unusable as e:
                print(f"  take {take} not used: {e}")
                if take == TAKES:
                    raise
                continue
            mp4, mkv = encode([j for _, j in frames], times, os.path.join(out_dir, name), tmp)
            break
    entry = {
        "file": os.path.basename(mp4), "also": [os.path.basename(mkv)],
        "width": WIDTH, "height": HEIGHT, "variable_rate": True,
        "frames": len(times),
        "shows": recipe["shows"],
        "flashes": flashes,
        "verdict": recipe["verdict"], "max_per_second": recipe["max_per_second"],
        "marker_frame": marker,
        "frame_times_ms": times,
    }
    for path in (mp4, mkv):
        print(f"{path}: {os.path.getsize(path)} bytes, {len(times)} frames")
    return entry


def update_manifest(path, entries):
    """Puts the entries into the manifest's "screencasts" list, the last of its keys,
    replacing those of the same files; the rest of the manifest keeps its layout."""
    with open(path) as f:
        text = f.read()
    document = json.loads(text)
    names = {e["file"] for e in entries}
    kept = [e for e in document.get("screencasts", []) if e["file"] not in names]
    block = ",\n  \"screencasts\": [\n" + ",\n".join(
        entry_text(e) for e in sorted(kept + entries, key=lambda e: e["file"])) + "\n  ]\n}\n"
    start = text.find(',\n  "screencasts": [')
    text = text[:start] if start >= 0 else text[:text.rstrip().rindex("}")].rstrip()
    text += block
    if json.loads(text)["screencasts"] != sorted(kept + entries, key=lambda e: e["file"]):
        raise RuntimeError("the manifest did not read back")
    with open(path, "w") as f:
        f.write(text)


def entry_text(e):
    """One entry in the manifest's layout: short fields together, a flash a line."""
    d = json.dumps
    lines = [f'      "file": {d(e["file"])}, "also": {d(e["also"])},',
             f'      "width": {e["width"]}, "height": {e["height"]}, "variable_rate": true, '
             f'"frames": {e["frames"]},',
             f'      "shows": {d(e["shows"])},',
             '      "flashes": [',
             ",\n".join(f'        {d(f)}' for f in e["flashes"]),
             '      ],',
             f'      "verdict": {d(e["verdict"])}, "max_per_second": {e["max_per_second"]},',
             f'      "marker_frame": {e["marker_frame"]},',
             f'      "frame_times_ms": {d(e["frame_times_ms"])}']
    return "    {\n" + "\n".join(lines) + "\n    }"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=DEFAULT_OUT, help="output directory")
    ap.add_argument("--manifest", help="put the new recordings' entries into this manifest")
    ap.add_argument("--list", action="store_true", help="list the recordings")
    ap.add_argument("names", nargs="*", help="recordings to make (default: all)")
    a = ap.parse_args()
    if a.list:
        for name, recipe in RECORDINGS.items():
            print(f"{name}: {recipe['shows']}")
        return
    unknown = [n for n in a.names if n not in RECORDINGS]
    if unknown:
        sys.exit("screencast.py: unknown recordings: " + " ".join(unknown))
    need("chromium", "ffmpeg", "ffprobe")
    if not os.path.isdir(PAGES):
        sys.exit(f"screencast.py: no pages in {PAGES}")
    os.makedirs(a.out, exist_ok=True)
    entries = []
    for name in a.names or RECORDINGS:
        print(name)
        entries.append(record(name, a.out))
    if a.manifest:
        update_manifest(a.manifest, entries)
    else:
        print(json.dumps(entries, indent=2))


if __name__ == "__main__":
    main()
