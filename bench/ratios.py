#!/usr/bin/env python3
"""Runs gfx_bench once (repetitions, random interleaving) and prints, as a
Markdown table, the medians of our routines as time ratios to their peers.

Benchmarks are named WORK/PEER (Fill/16bit/640x480/memset); the ones named
gfx_w64 and gfx_w4 are ours with 64 KB and 4 KB windows. A ratio is our time
over the peer's for the same stores: below 1 we are faster.

    bench/ratios.py build/gfx_bench [--repetitions 25] [--json out.json]
        [--stage-images DIR/11Bh]   (from dctest --reference 11B --out DIR/11Bh)
    bench/ratios.py --from-json out.json
"""
import argparse
import json
import subprocess
import sys
from collections import OrderedDict


def run_bench(binary, repetitions, min_time, bench_filter, stage_images):
    command = [binary, "--benchmark_format=json",
               f"--benchmark_repetitions={repetitions}",
               "--benchmark_enable_random_interleaving=true",
               "--benchmark_report_aggregates_only=true",
               f"--benchmark_min_time={min_time}"]
    if bench_filter:
        command.append(f"--benchmark_filter={bench_filter}")
    if stage_images:
        command.append(f"--stage_images={stage_images}")
    result = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True)
    return json.loads(result.stdout)


def medians(report):
    """{work: {peer: (median real time in ns, items per iteration or None)}}"""
    works = OrderedDict()
    for bench in report["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        name = bench["run_name"]
        work, peer = name.rsplit("/", 1)
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[bench["time_unit"]]
        works.setdefault(work, OrderedDict())[peer] = bench["real_time"] * scale
    return works


def per_item(work):
    """Items one iteration stands for, where a per-item time says more."""
    if work.startswith("Line/"):
        return 640, "ns a pixel"
    if work.startswith("PutPixel/"):
        return 4096, "ns a pixel"
    if work.startswith("WindowMove/"):
        return 1000, "ns a move"
    return None, None


def table(works):
    lines = ["| work | peer | ours / peer, 64 KB | ours / peer, 4 KB | 4 KB / 64 KB |",
             "|---|---|---|---|---|"]
    for work, times in sorted(works.items()):
        # Ours: the module with each window size, or the snapshot writer.
        ours64, ours4 = times.get("gfx_w64", times.get("WritePng")), times.get("gfx_w4")
        small = f"{ours4 / ours64:.2f}" if ours64 and ours4 else ""
        peers = [p for p in times if not p.startswith("gfx_") and p != "WritePng"]
        items, unit = per_item(work)
        if items:
            absolute = " / ".join(f"{t / items:.2f}" for t in (ours64, ours4) if t)
            lines.append(f"| {work} | ({unit}: {absolute}) | | | {small} |")
        for peer in peers:
            r64 = f"{ours64 / times[peer]:.2f}x" if ours64 else ""
            r4 = f"{ours4 / times[peer]:.2f}x" if ours4 else ""
            lines.append(f"| {work} | {peer} | {r64} | {r4} | {small} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", help="gfx_bench")
    parser.add_argument("--repetitions", type=int, default=25)
    parser.add_argument("--min-time", default="0.05", help="seconds per repetition")
    parser.add_argument("--filter", default="", help="--benchmark_filter regex")
    parser.add_argument("--stage-images", help="a folder MODE/ of dctest --reference images: "
                        "times their PNG snapshots too")
    parser.add_argument("--json", help="also save the benchmark's report here")
    parser.add_argument("--from-json", help="print the table of a saved report")
    args = parser.parse_args()
    if args.from_json:
        with open(args.from_json) as f:
            report = json.load(f)
    elif args.binary:
        report = run_bench(args.binary, args.repetitions, args.min_time, args.filter, args.stage_images)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(report, f, indent=1)
    else:
        parser.error("give the benchmark binary or --from-json")
    print(table(medians(report)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
