#!/usr/bin/env python3
"""The include-direction check on small source trees that keep or break the stage order."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_include_direction.py"


def run_check(files):
    """Writes `files` (path -> text) into a fresh tree and runs the check on it."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True)
        return done.returncode, done.stderr


class IncludeDirection(unittest.TestCase):
    def test_downward_and_same_stage_includes_pass(self):
        code, err = run_check({
            "flash/include/flash/frame_record.hpp": "#pragma once\n",
            "flash/src/metrics/m.hpp": '#include "flash/frame_record.hpp"\n#include <vector>\n',
            "flash/src/pass/p.cpp": '#include "pass/p.hpp"\n#include "metrics/m.hpp"\n',
            "flash/src/pass/p.hpp": "#pragma once\n",
            "flash/src/image_flash_analyzer.cpp": '#include "flash/image_flash_analyzer.hpp"\n#include "pass/p.hpp"\n',
            "flash/include/flash/image_flash_analyzer.hpp": '#include "flash/frame_record.hpp"\n',
        })
        self.assertEqual(code, 0, err)

    def test_each_upward_include_is_named_with_its_line(self):
        cases = [
            ("flash/src/scenes/s.cpp", '// x\n#include "detectors/d.hpp"\n', "flash/src/scenes/s.cpp:2",
             "detectors/d.hpp", "from stage scenes to stage detectors"),
            ("flash/src/detectors/d.hpp", '#include "flash/image_flash_analyzer.hpp"\n', "flash/src/detectors/d.hpp:1",
             "flash/image_flash_analyzer.hpp", "from stage detectors to stage image_flash_analyzer"),
            ("flash/include/flash/frame_record.hpp", '#include "flash/frame_feed.hpp"\n',
             "flash/include/flash/frame_record.hpp:1", "flash/frame_feed.hpp", "from stage records to stage frames"),
        ]
        for name, text, where, include, direction in cases:
            with self.subTest(name=name):
                code, err = run_check({name: text})
                self.assertEqual(code, 1)
                self.assertIn(where, err)
                self.assertIn(f'#include "{include}"', err)
                self.assertIn(direction, err)

    def test_files_and_headers_of_no_stage_fail(self):
        code, err = run_check({"flash/src/extras/e.cpp": "\n"})
        self.assertEqual(code, 1)
        self.assertIn("flash/src/extras/e.cpp: belongs to no stage", err)
        code, err = run_check({"flash/src/metrics/m.cpp": '#include "sources/video_feed.hpp"\n'})
        self.assertEqual(code, 1)
        self.assertIn('flash/src/metrics/m.cpp:1: #include "sources/video_feed.hpp" names a header of no stage', err)


if __name__ == "__main__":
    unittest.main()
