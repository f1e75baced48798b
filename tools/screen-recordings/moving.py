#!/usr/bin/env python3
"""Records the moving_* fixtures: flashes inside moving content (a scrolling feed, a
fling, a sliding carousel) and flash-free moving controls, in Chromium at 60 fps.

    moving.py [--out DIR] [NAME ...]   remake the named recordings (default: all)
    moving.py --list                   list the recordings
    moving.py motion VIDEO             per frame: the feed's vertical shift from the frame
                                       before, and the change inside the screen
    moving.py rect VIDEO X Y W H       per frame: mean gray difference to the frame before
                                       and to the frame after, inside the rectangle

The pages (pages/moving_*.html) drive their motion themselves, one step per animation
frame from the key `g` on, and draw each flash on a chosen animation frame, so a take
shows the same frames whenever the machine keeps up. They post a log of every animation
frame (its time, the scroll position, the flash and its rectangle), which is printed after
each take and kept beside the video as NAME.log.json in the scratch directory given with
--logs. A busy machine can skip an animation frame or grab one twice: `motion` shows it
(a shift of 0 or twice the speed), and such a take is made again.

Screen, page server, Chromium and the encoder are record.py's.
"""

import argparse
import functools
import http.server
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import record  # noqa: E402

FPS = 60


class LogHandler(record.PageHandler):
    """The pages' files, and POST /log: the page's own log of its animation frames."""

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path.split("?")[0] == "/log":
            self.server.page_log = json.loads(body)
        self.send_response(204)
        self.end_headers()


class LogServer(record.PageServer):
    def __enter__(self):
        handler = functools.partial(LogHandler, directory=record.PAGES, extra=self.extra)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.httpd.page_log = None
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        return self

    def wait_log(self, timeout=10):
        end = time.time() + timeout
        while self.httpd.page_log is None and time.time() < end:
            time.sleep(0.1)
        return self.httpd.page_log


def take(out, tmp, page, frames=180, start_at=0.8):
    """Records `frames` frames of the page; the motion starts `start_at` s into the grab.
    Returns the page's log."""
    with record.Screen() as s, LogServer() as srv:
        record.chromium(s, srv.base + page, os.path.join(tmp, "profile"))
        record.capture(s, out, FPS, frames, [(start_at, record.key(s, "g"))])
        return srv.wait_log()


def feed(**options):
    return "moving_feed.html?" + "&".join(f"{k}={v}" for k, v in options.items())


# ---------------------------------------------------------------------------------------
# The recordings: name -> (what it shows, page). Animation frames count from 1, the first
# step of the motion.

RECORDINGS = {
    "moving_light_feed_blank_cell": (
        "A light photo feed scrolling at 8 pixels a frame; on animation frame 50 the photo "
        "nearest the middle is drawn blank white for one frame.",
        feed(theme="light", speed=8, frames=150, flashes="50x1")),
    "moving_dark_feed_light_cells": (
        "A dark photo feed scrolling at 6 pixels a frame; on animation frame 40 the photo "
        "nearest the middle is light grey for one frame, on frames 90 and 91 another for two.",
        feed(theme="dark", speed=6, frames=150, flashes="40x1,90x2", colour="%23c8c8c8")),
    "moving_fast_feed_blank_cell": (
        "The light photo feed scrolling fast, 24 pixels a frame; on animation frame 40 the "
        "photo nearest the middle is blank white for one frame.",
        feed(theme="light", speed=24, frames=110, flashes="40x1")),
    "moving_fling_black_bar": (
        "A light photo feed flung upwards, 44 pixels a frame slowing by 4% a frame; the "
        "fixed blue top bar is black on animation frames 20 and 21.",
        feed(theme="light", fling="44,0.96", bar="20x2")),
    "moving_carousel_blank_slide": (
        "A still light shop page whose carousel slides to its next slide over 30 animation "
        "frames; on frame 15, mid-slide, the incoming slide is blank white.",
        "moving_carousel.html?slides=1&blank=15"),
    "moving_scroll_bar_redrawn": (
        "A dark feed with sticky section headers scrolling at 7 pixels a frame; on animation "
        "frame 60 the header stuck under the top bar is drawn in the light theme.",
        feed(theme="dark", speed=7, frames=150, sections=1, wrong=60)),
    "moving_control_fade_in": (
        "A light photo feed scrolling at 8 pixels a frame; each photo that comes into view "
        "fades in once over 18 frames from its grey placeholder. No flash.",
        feed(theme="light", speed=8, frames=150, fade=1)),
    "moving_control_shading_header": (
        "A light feed whose top bar, page-coloured at the top, shades to blue over 12 frames "
        "once the feed scrolls (7 pixels a frame) and stays blue. No flash.",
        feed(theme="light", speed=7, frames=150, shade=1)),
    "moving_control_video_in_feed": (
        "A light feed scrolling at 6 pixels a frame with a canvas in the third post that "
        "draws a new picture on every frame, like a playing video. No flash.",
        feed(theme="light", speed=6, frames=150, canvas=1)),
    "moving_control_spinner": (
        "A light feed with a loading spinner (an arc turning 12 degrees a frame) in the "
        "list, scrolling at 5 pixels a frame. No flash.",
        feed(theme="light", speed=5, frames=150, spinner=1)),
    "moving_control_carousel_slide": (
        "The still light shop page whose carousel slides twice to its next slide, 30 "
        "animation frames each, 40 frames apart; every frame shows both slides' content. "
        "No flash.",
        "moving_carousel.html?slides=2"),
    "moving_control_pull_to_refresh": (
        "A light feed at its top pulled down by 90 pixels over 30 frames; a refresh spinner "
        "appears in the gap and turns while the list rests 60 pixels down, then the list "
        "goes back up. No flash.",
        feed(theme="light", ptr=1)),
    "moving_control_overscroll": (
        "A light feed scrolled to its end at 12 pixels a frame; at the end the screen "
        "below the bar stretches upwards from its bottom edge, by up to 8% over 8 frames, "
        "and relaxes over 24. No flash.",
        feed(theme="light", speed=12, frames=150, start=9350, overscroll=1)),
}


# ---------------------------------------------------------------------------------------
# Looking at takes.

def gray_frames(video, crop=None, scale=None):
    """The video's frames as gray bytes (cropped, then scaled), with their width and height."""
    vf = ["format=gray"]
    if crop:
        w, h, x, y = crop
        vf.insert(0, f"crop={w}:{h}:{x}:{y}")
    if scale:
        vf.append(f"scale={scale[0]}:{scale[1]}:flags=area")
    r = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", video,
                        "-vf", ",".join(vf), "-f", "rawvideo", "-pix_fmt", "gray", "-"],
                       capture_output=True, check=True)
    if scale:
        w, h = scale
    elif crop:
        w, h = crop[0], crop[1]
    else:
        w, h = record.WIDTH, record.HEIGHT
    n = len(r.stdout) // (w * h)
    return [r.stdout[i * w * h:(i + 1) * w * h] for i in range(n)], w, h


def motion(video, top=56):
    """Per frame: the vertical shift (pixels, content moving up is positive) of the area
    below the top bar that best matches the frame before, and the mean change there."""
    h = record.HEIGHT - top
    rows, _, _ = gray_frames(video, crop=(336, h, 12, top), scale=(1, h))
    print("frame  shift  residual  change")
    for i in range(len(rows)):
        if i == 0:
            print(f"{i:5d}")
            continue
        a, b = rows[i - 1], rows[i]
        change = sum(abs(x - y) for x, y in zip(a, b)) / h
        best = None
        for s in range(-30, 61):
            lo, hi = max(0, -s), min(h, h - s)
            if hi - lo < h // 2:
                continue
            err = sum(abs(b[j] - a[j + s]) for j in range(lo, hi)) / (hi - lo)
            if best is None or err < best[1]:
                best = (s, err)
        print(f"{i:5d} {best[0]:6d} {best[1]:9.2f} {change:7.2f}")


def rect_diff(video, x, y, w, h):
    frames, _, _ = gray_frames(video, crop=(w, h, x, y))
    d = lambda a, b: sum(abs(p - q) for p, q in zip(a, b)) / len(a)
    means = [sum(f) / len(f) for f in frames]
    print("frame   mean  to_before  to_after")
    for i, f in enumerate(frames):
        before = d(f, frames[i - 1]) if i else 0.0
        after = d(f, frames[i + 1]) if i + 1 < len(frames) else 0.0
        print(f"{i:5d} {means[i]:6.1f} {before:10.2f} {after:9.2f}")


def summarise(log):
    """The page's animation frames: gaps longer than a frame, and the flashes."""
    if not log:
        print("  no log from the page")
        return
    t = [e["t"] for e in log]
    gaps = [(log[i]["n"], round(t[i] - t[i - 1], 1)) for i in range(1, len(t)) if t[i] - t[i - 1] > 25]
    print(f"  {len(log)} animation frames over {t[-1] - t[0]:.0f} ms; long gaps (frame, ms): {gaps or 'none'}")
    for e in log:
        if "flash" in e:
            print(f"  flash on animation frame {e['n']} at {e['t'] - t[0]:.1f} ms from frame 1: {e['flash']}")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "motion":
        return motion(sys.argv[2])
    if len(sys.argv) > 1 and sys.argv[1] == "rect":
        return rect_diff(sys.argv[2], *map(int, sys.argv[3:7]))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=record.DEFAULT_OUT, help="output directory")
    ap.add_argument("--logs", help="directory for the pages' logs (NAME.log.json)")
    ap.add_argument("--list", action="store_true", help="list the recordings")
    ap.add_argument("names", nargs="*", help="recordings to make (default: all)")
    a = ap.parse_args()
    if a.list:
        for name, (shows, page) in RECORDINGS.items():
            print(f"{name}: {shows} [{page}]")
        return
    unknown = [n for n in a.names if n not in RECORDINGS]
    if unknown:
        sys.exit("moving.py: unknown recordings: " + " ".join(unknown))
    record.need("Xvfb", "ffmpeg", "xdotool", "chromium")
    os.makedirs(a.out, exist_ok=True)
    for name in a.names or RECORDINGS:
        path = os.path.join(a.out, name + ".mp4")
        with tempfile.TemporaryDirectory(prefix="screenrec-") as tmp:
            log = take(path, tmp, RECORDINGS[name][1])
        print(f"{path}: {os.path.getsize(path)} bytes")
        summarise(log)
        if a.logs and log:
            os.makedirs(a.logs, exist_ok=True)
            with open(os.path.join(a.logs, name + ".log.json"), "w") as f:
                json.dump(log, f)


if __name__ == "__main__":
    main()
