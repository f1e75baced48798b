#!/usr/bin/env python3
"""Helps to label screen recordings by looking at their frames.

    frames.py stats VIDEO                      per frame: mean gray level, and the mean and
                                               largest gray difference to the frame before
    frames.py sheet VIDEO FIRST COUNT OUT.png  contact sheet of COUNT frames from FIRST,
              [--crop WxH+X+Y] [--scale S]     each labelled with its 0-based number
    frames.py check MANIFEST                   compares each entry's size, rate and frame
                                               count with what ffprobe decodes

Frames are numbered in decode order with none dropped or repeated, as a frame-by-frame
reader (OpenCV's VideoCapture) numbers them.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile


def ffmpeg_metadata(video, filters, key):
    """Runs the filter chain and returns the value of key for every frame."""
    r = subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", video,
                        "-vf", f"{filters},metadata=print:key={key}:file=-",
                        "-f", "null", "-"], capture_output=True, text=True, check=True)
    return [float(line.split("=", 1)[1]) for line in r.stdout.splitlines()
            if line.startswith(key + "=")]


def stats(video):
    mean = ffmpeg_metadata(video, "format=gray,signalstats", "lavfi.signalstats.YAVG")
    # tblend's first output is frame 1 against frame 0.
    dmean = ffmpeg_metadata(video, "format=gray,tblend=all_mode=difference,signalstats",
                            "lavfi.signalstats.YAVG")
    dmax = ffmpeg_metadata(video, "format=gray,tblend=all_mode=difference,signalstats",
                           "lavfi.signalstats.YMAX")
    print("frame   mean  diff_mean  diff_max")
    for i, m in enumerate(mean):
        d = (dmean[i - 1], dmax[i - 1]) if 0 < i <= len(dmean) else (0.0, 0.0)
        print(f"{i:5d} {m:6.1f} {d[0]:10.2f} {d[1]:9.0f}")


def sheet(video, first, count, out, crop, scale):
    with tempfile.TemporaryDirectory(prefix="frames-") as tmp:
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", video,
                        "-vf", f"select=between(n\\,{first}\\,{first + count - 1})",
                        "-fps_mode", "passthrough", "-start_number", str(first),
                        os.path.join(tmp, "f_%05d.png")], check=True)
        args = ["montage"]
        for i in range(first, first + count):
            path = os.path.join(tmp, f"f_{i:05d}.png")
            if os.path.exists(path):
                args += ["-label", str(i), path]
        width = int(crop.split("x")[0]) if crop else probe(video)["width"]
        if crop:
            args += ["-crop", crop]
        args += ["-tile", "8x", "-geometry", f"{round(width * scale)}x+2+2",
                 "-font", "DejaVu-Sans", "-pointsize", "14", out]
        subprocess.run(args, check=True)
    print(out)


def probe(video):
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                        "-show_entries", "stream=width,height,r_frame_rate,nb_read_frames",
                        "-of", "json", video], capture_output=True, text=True, check=True)
    s = json.loads(r.stdout)["streams"][0]
    num, den = s["r_frame_rate"].split("/")
    return {"width": s["width"], "height": s["height"], "fps": int(num) / int(den),
            "frames": int(s["nb_read_frames"])}


def check(manifest):
    with open(manifest) as f:
        document = json.load(f)
    entries = (document["recordings"] + document.get("photosensitivity", []) +
               document.get("moving", []))
    bad = 0
    for e in entries:
        video = os.path.join(os.path.dirname(manifest), e["file"])
        got = probe(video)
        wrong = {k: (e[k], v) for k, v in got.items() if e[k] != v}
        for fl in e["flashes"]:
            first, after = fl["range"]
            if not 0 <= first < after <= got["frames"]:
                wrong["range"] = fl["range"]
        print(f"{e['file']}: {'ok' if not wrong else wrong}")
        bad += bool(wrong)
    sys.exit(1 if bad else 0)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("stats")
    p.add_argument("video")
    p = sub.add_parser("sheet")
    p.add_argument("video")
    p.add_argument("first", type=int)
    p.add_argument("count", type=int)
    p.add_argument("out")
    p.add_argument("--crop", help="WxH+X+Y of each frame")
    p.add_argument("--scale", type=float, default=0.5)
    p = sub.add_parser("check")
    p.add_argument("manifest")
    a = ap.parse_args()
    if a.cmd == "stats":
        stats(a.video)
    elif a.cmd == "sheet":
        sheet(a.video, a.first, a.count, a.out, a.crop, a.scale)
    else:
        check(a.manifest)


if __name__ == "__main__":
    main()
