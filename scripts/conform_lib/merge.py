"""conform merge DIR... --out DIR: one report, one JUnit file and one
failures.csv from the folders of a run's shards. The shards must be of one
build and one plan, each of the same --fraction, all of them, each once."""

import os
import shutil
import sys

from . import report, results
from .cli import Parser, bad


def main(argv):
    parser = Parser(prog="conform merge", description=__doc__.splitlines()[0].split(": ", 1)[1])
    parser.add_argument("folders", nargs="+", metavar="DIR", help="the shards' report folders")
    parser.add_argument("--out", required=True, metavar="DIR", help="the merged report's folder")
    parser.add_argument("--junit", metavar="FILE", help="also write the JUnit XML here")
    parser.add_argument("--results", metavar="FILE", help="also write the CSV of every case here")
    args = parser.parse_args(argv)
    try:
        for path, option in ((args.junit, "--junit"), (args.results, "--results")):
            if path:
                results.check_writable(path, option)
        shards = [(folder, results.load(folder)) for folder in args.folders]
        check(shards)
        out = os.path.abspath(args.out)
        if any(os.path.abspath(folder) == out for folder, _ in shards):
            raise ValueError(f"--out {args.out} is one of the shards")
        from .run import prepare_out
        prepare_out(out)
    except (ValueError, OSError) as error:
        bad(str(error))
    merged = combine(shards, out)
    summary = report.finish(out, merged, args)
    print(summary)
    print(f"report: {os.path.join(out, 'index.html')}")
    return report.exit_status(merged)


def check(shards):
    """Raises ValueError naming the two folders that do not belong together."""
    first_folder, first = shards[0]
    starts = {}
    for folder, run in shards:
        if run.build != first.build:
            raise ValueError(f"different builds: {first_folder} (build {first.build}) and "
                             f"{folder} (build {run.build})")
        if run.fraction[0] != first.fraction[0]:
            raise ValueError(f"different --fraction: {first_folder} (shard {first.fraction[1]} of "
                             f"{first.fraction[0]}) and {folder} (shard {run.fraction[1]} of {run.fraction[0]})")
        if run.plan != first.plan:
            raise ValueError(f"different runs: {first_folder} ({describe(first.plan)}) and "
                             f"{folder} ({describe(run.plan)})")
        if run.fraction[1] in starts:
            raise ValueError(f"{starts[run.fraction[1]]} and {folder} are both shard {run.fraction[1]} "
                             f"of {run.fraction[0]}")
        starts[run.fraction[1]] = folder
        if run.stopped:
            raise ValueError(f"{folder} is of a run that was stopped before its end")
    missing = [k for k in range(1, first.fraction[0] + 1) if k not in starts]
    if missing:
        raise ValueError(f"shard {', '.join(map(str, missing))} of {first.fraction[0]} is missing")


def describe(plan):
    return f"machines {','.join(plan.get('machines', ()))}, modes {plan.get('modes')}, " \
           f"kinds {','.join(plan.get('kinds', ()))}"


def combine(shards, out):
    """The merged Run; each shard's cell folders and mode tables copied in."""
    merged = results.Run()
    first = shards[0][1]
    merged.build, merged.plan, merged.merged_from = first.build, first.plan, len(shards)
    columns = {}
    for folder, run in shards:
        merged.planned += run.planned
        merged.seconds = max(merged.seconds, run.seconds)
        merged.under_test.update({m: about for m, about in run.under_test.items()  # the first shard's date
                                  if about.get("date", "") < merged.under_test.get(m, {}).get("date", "~")})
        for column in run.columns:
            known = columns.get(column.machine.name)
            if known is None or (known.error and not column.error):
                columns[column.machine.name] = column
        for cell in run.cells:
            source = os.path.join(folder, cell.folder)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(out, cell.folder), dirs_exist_ok=True)
            merged.cells.append(cell)
        for column in run.columns:
            if column.table_path and os.path.exists(os.path.join(folder, column.table_path)):
                os.makedirs(os.path.join(out, column.machine.folder), exist_ok=True)
                shutil.copy(os.path.join(folder, column.table_path), os.path.join(out, column.table_path))
    merged.columns = [columns[name] for name in first.plan.get("machines", ()) if name in columns]
    merged.columns += [c for name, c in columns.items() if name not in first.plan.get("machines", ())]
    return merged


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
