#!/usr/bin/env python3
"""Fails when a file of the analysis core includes a header of a stage above its own.

The stages of flash/, lowest first. A file under flash/src/<stage>/ belongs to <stage>;
flash/src/image_flash_analyzer.cpp is the top stage. Each public header under
flash/include/flash/ is assigned to the stage that owns it in PUBLIC_HEADERS below. A
file may include headers of its own stage and of the stages below it; an include from
a lower stage to a higher one, or of a header no stage owns, fails the check with the
file, line and include named.

Usage: check_include_direction.py [ROOT]   (ROOT: the source tree, default: this file's ../)
"""

import pathlib
import re
import sys

STAGES = [
    "records",  # plain value types: frames, findings, parameters
    "metrics",  # stateless measuring instruments
    "frames",  # reading frames and the run's store of them
    "pass",  # the similarity pass over neighbouring frames
    "scenes",  # scene segmentation
    "detectors",  # the flash detectors and their dispatch
    "findings",  # sorting, filtering and merging of findings
    "photosensitivity",  # the photosensitivity check, beside the analysis
    "image_flash_analyzer",  # the pipeline that runs them all
]

PUBLIC_HEADERS = {
    "flash_params.hpp": "records",
    "frame_record.hpp": "records",
    "pixel_rect.hpp": "records",
    "flash_finding.hpp": "records",
    "lost_segment.hpp": "records",
    "run_progress.hpp": "records",
    "colour_observer.hpp": "frames",
    "frame_images.hpp": "frames",
    "frame_feed.hpp": "frames",
    "open_video.hpp": "frames",
    "detector_factory.hpp": "detectors",
    "photosensitivity.hpp": "photosensitivity",
    "image_flash_analyzer.hpp": "image_flash_analyzer",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def stage_of_header(include):
    """The stage that owns a quoted include, or None."""
    parts = include.split("/")
    if len(parts) == 2 and parts[0] == "flash":
        return PUBLIC_HEADERS.get(parts[1])
    if len(parts) >= 2 and parts[0] in STAGES:
        return parts[0]
    if include == "image_flash_analyzer.hpp":
        return "image_flash_analyzer"
    return None


def stage_of_file(path, flash_dir):
    """The stage a source or header of flash/ belongs to, or None."""
    rel = path.relative_to(flash_dir)
    if rel.parts[0] == "include":
        return PUBLIC_HEADERS.get(rel.name)
    if rel.parts[0] == "src":
        if len(rel.parts) == 2:
            return rel.stem if rel.stem in STAGES else None
        return rel.parts[1] if rel.parts[1] in STAGES else None
    return None


def check(root):
    flash_dir = root / "flash"
    problems = []
    files = sorted(p for p in flash_dir.rglob("*") if p.suffix in (".hpp", ".cpp"))
    if not files:
        return [f"no sources found under {flash_dir}"]
    for path in files:
        rel = path.relative_to(root)
        own = stage_of_file(path, flash_dir)
        if own is None:
            problems.append(f"{rel}: belongs to no stage; add its folder to STAGES or its name to PUBLIC_HEADERS")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            include = match.group(1)
            target = stage_of_header(include)
            if target is None:
                problems.append(f'{rel}:{number}: #include "{include}" names a header of no stage')
            elif STAGES.index(target) > STAGES.index(own):
                problems.append(
                    f'{rel}:{number}: #include "{include}" runs upward, from stage {own} to stage {target}')
    return problems


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    problems = check(root.resolve())
    if problems:
        print("Includes must run from a stage to itself or a stage below it (" + " < ".join(STAGES) + "):",
              file=sys.stderr)
        for problem in problems:
            print("  " + problem, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
