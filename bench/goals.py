"""What every benchmark of scripts/bench.sh says about its goal: met, missed or not measured,
and the median of a ratio over alternating rounds with its spread.

A benchmark that must keep up with a camera misses its goal with a single dropped frame,
whatever its rate: the frames it dropped are frames a user lost.
"""

import statistics

MET = "**met**"
MISSED = "**missed**"
NOT_MEASURED = "not measured"


def verdict(ok):
    """The verdict cell of a goal's row: ok is True, False or None (not measured)."""
    if ok is None:
        return NOT_MEASURED
    return MET if ok else MISSED


def kept_up(dropped, ratio=None, at_least=None, at_most=None):
    """A goal of a run that must keep up: no frame dropped, and the ratio within its bound
    where one is given. None when nothing was measured."""
    if dropped is None:
        return None
    if dropped > 0:
        return False
    if at_least is None and at_most is None:
        return True
    return within(ratio, at_least, at_most)


def within(ratio, at_least=None, at_most=None):
    """A ratio's goal: at least / at most a bound; None when the ratio was not measured."""
    if ratio is None:
        return None
    if at_least is not None and ratio < at_least:
        return False
    if at_most is not None and ratio > at_most:
        return False
    return True


def spread(values, digits=3):
    """The median of the rounds with the lowest and the highest: "0.970 (0.930–1.010)"."""
    if not values:
        return "n/a"
    return (f"{statistics.median(values):.{digits}f} ({min(values):.{digits}f}–"
            f"{max(values):.{digits}f})")


def median(values):
    return statistics.median(values) if values else None


def rotations(names, rounds):
    """The order of each round: the variants rotate, so that none always runs first (after a
    quiet spell) or last (with the others' leftovers on the disk or in the caches)."""
    names = list(names)
    for r in range(rounds):
        shift = r % len(names)
        yield r, names[shift:] + names[:shift]
