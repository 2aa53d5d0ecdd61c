"""The verdicts the benchmarks write (bench/goals.py): a dropped frame misses a goal that must
keep up, whatever the rate; a ratio outside its bound misses; nothing measured is no verdict."""

import os
import sys
import unittest

sys.path.insert(0, os.environ["LXCAM_BENCH_DIR"])

import goals  # noqa: E402


class Verdicts(unittest.TestCase):
    def test_keep_up(self):
        rows = [
            ("no drop, rate above the bound", dict(dropped=0, ratio=0.97, at_least=0.95),
             goals.MET),
            ("one drop, rate above the bound", dict(dropped=1, ratio=1.2, at_least=0.95),
             goals.MISSED),
            ("one drop, no rate bound", dict(dropped=1), goals.MISSED),
            ("no drop, no rate bound", dict(dropped=0), goals.MET),
            ("no drop, rate below the bound", dict(dropped=0, ratio=0.94, at_least=0.95),
             goals.MISSED),
            ("no drop, CPU above its bound", dict(dropped=0, ratio=1.11, at_most=1.1),
             goals.MISSED),
            ("no drop, CPU at its bound", dict(dropped=0, ratio=1.1, at_most=1.1), goals.MET),
            ("no drop, rate not measured", dict(dropped=0, ratio=None, at_least=0.95),
             goals.NOT_MEASURED),
            ("drops not counted", dict(dropped=None, ratio=1.0, at_least=0.95),
             goals.NOT_MEASURED),
        ]
        for name, args, expected in rows:
            with self.subTest(name):
                self.assertEqual(goals.verdict(goals.kept_up(**args)), expected)

    def test_ratio(self):
        rows = [
            ("at most, below", dict(ratio=0.9, at_most=1.0), goals.MET),
            ("at most, above", dict(ratio=1.01, at_most=1.0), goals.MISSED),
            ("at least, below", dict(ratio=0.84, at_least=0.85), goals.MISSED),
            ("not measured", dict(ratio=None, at_least=0.85), goals.NOT_MEASURED),
        ]
        for name, args, expected in rows:
            with self.subTest(name):
                self.assertEqual(goals.verdict(goals.within(**args)), expected)

    def test_rounds_alternate(self):
        orders = [order for _, order in goals.rotations(["dd", "raw", "tiff"], 4)]
        self.assertEqual(orders, [["dd", "raw", "tiff"], ["raw", "tiff", "dd"],
                                  ["tiff", "dd", "raw"], ["dd", "raw", "tiff"]])


if __name__ == "__main__":
    unittest.main()
