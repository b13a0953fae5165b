"""A run split into N shards: every shard plans the same cells and takes its
own share, dealt out longest first to the shard with the least expected time
so far (ties to the lower number), so that the shards together hold each
cell once and end at about the same time."""

import hashlib
import os

from . import cells


def cell_prefix(cell):
    return f"{cell.machine.name}/{cell.number:03X}h."


def expected_seconds(cell, times=None):
    """The cell's time in an earlier run's results, or a guess from its
    screen's bytes (the time grows with them on every machine)."""
    if cell.mode is None:
        return 0.0
    if times:
        prefix = cell_prefix(cell)
        earlier = [seconds for name, seconds in times.items() if name.startswith(prefix)
                   and cells.kind_of_case(name[len(prefix):]) == cell.kind]
        if earlier:
            return sum(earlier)
    screen_bytes = cell.mode.width * cell.mode.height * max(cell.mode.bits, 8) / 8
    if cell.kind == "display":  # three cases at 8 bits, one at other depths
        return (3 if cell.mode.bits == 8 else 1) * (3.0 + screen_bytes * 1e-5)
    return (6.0 if cell.kind == "screen" else 3.0) + screen_bytes * 1e-5


def select(planned, total, start, times=None):
    """The cells of shard start (1-based) of total, in planned order."""
    if total == 1:
        return list(planned)
    order = sorted(range(len(planned)),
                   key=lambda i: (-expected_seconds(planned[i], times), planned[i].key))
    # Past as many shards as cells, the rest stay empty: no load to keep for them.
    loads = [0.0] * min(total, len(planned))
    mine = set()
    for index in order:
        shard = min(range(len(loads)), key=lambda s: (loads[s], s))
        loads[shard] += expected_seconds(planned[index], times)
        if shard == start - 1:
            mine.add(index)
    return [cell for i, cell in enumerate(planned) if i in mine]


def names(planned):
    """The cells as the plan records them: MACHINE/MODEh.KIND."""
    return [f"{cell.machine.name}/{cell.number:03X}h.{cell.kind}" for cell in planned]


def digest(times):
    """What a shard was dealt with: the timings' fingerprint, or None."""
    if not times:
        return None
    text = "\n".join(f"{name},{seconds!r}" for name, seconds in sorted(times.items()))
    return hashlib.sha256(text.encode()).hexdigest()[:16]


def check_fraction(total, most_cells):
    """Raises ValueError for more shards than the run can have cells."""
    if total > max(most_cells, 1):
        raise ValueError(f"--fraction {total}: more shards than the run can have cells (at most {most_cells})")


def from_environment(fraction, start, environ=os.environ):
    """--fraction and --fraction-start, or GitLab's CI_NODE_TOTAL and
    CI_NODE_INDEX (both 1-based) when they are not given."""
    if fraction is None and environ.get("CI_NODE_TOTAL"):
        fraction = _number(environ["CI_NODE_TOTAL"], "CI_NODE_TOTAL")
    if start is None and environ.get("CI_NODE_INDEX"):
        start = _number(environ["CI_NODE_INDEX"], "CI_NODE_INDEX")
    fraction = 1 if fraction is None else fraction
    start = 1 if start is None else start
    if fraction < 1:
        raise ValueError(f"--fraction takes a number of 1 or more, not {fraction}")
    if not 1 <= start <= fraction:
        raise ValueError(f"--fraction-start {start} is outside 1..{fraction}")
    return fraction, start


def _number(text, name):
    try:
        return int(text)
    except ValueError:
        raise ValueError(f"{name} is not a number: {text[:20]!r}")
