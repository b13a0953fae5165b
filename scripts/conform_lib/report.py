"""The report: index.html with the matrix of modes against machines (every
kind of cell in each), a page a machine and mode with its evidence, and
the files for machines (results.json, junit.xml, results.csv, failures.csv).
Static files, relative links, no scripts."""

import datetime
import difflib
import html
import os

from . import cells, results
from .expectations import UNEXPECTED

OWN_FILES = ("index.html", "style.css", results.STATE_FILE, "junit.xml", "results.csv", "failures.csv")
TITLE = "dctest conformance report"

STYLE = """
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.15em; margin: 1.4em 0 .4em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 4px 6px; vertical-align: top; }
th { background: #eee; text-align: left; }
td.cell { min-width: 11em; }
.kind { padding: 2px 4px; margin: 1px 0; }
.PASS { background: #d6f5d6; } .FAIL { background: #f8d0d0; }
.CRASH, .TIMEOUT { background: #f3b0e0; }
.refused { background: #fdf0c4; } .skipped { background: #e8e8e8; color: #666; }
div.stopped { background: #fff; color: #666; border: 1px dashed #bbb; }
tr.failed td { background: #f8d0d0; }
.word { font-weight: bold; } .time, .small { color: #555; font-size: 12px; }
.thumbs { white-space: nowrap; }
.thumbs img { width: 56px; height: 42px; object-fit: contain; background: #000; margin: 2px 2px 0 0; }
.stage img { max-width: 360px; max-height: 270px; background: #000; }
pre { background: #f6f6f6; padding: 6px; overflow-x: auto; font-size: 12px; margin: 0; }
.summary { font-size: 1.1em; margin: .3em 0 1em; }
.stopped { background: #f8d0d0; padding: 4px 8px; font-weight: bold; }
a { color: #1a4fa0; }
"""
FAILED_STATES = tuple(cells.FAILED_STATES.values())
KIND_NAMES = {"screen": "screen", "readback": "read-back", "display": "display"}
KIND_ORDER = {"screen": 0, "readback": 1, "display": 2}


def _e(text):
    return html.escape(str(text), quote=True)


def _page(title, body, up=""):
    return (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>{_e(title)}</title>'
            f'<link rel="stylesheet" href="{up}style.css"></head>\n<body>\n{body}\n</body></html>\n')


def _link(path):
    """A relative path as an attribute's value, escaped."""
    return _e(path.replace(os.sep, "/"))


def is_report(out):
    """Whether a folder holds a report of this runner (or of an earlier
    version, which wrote index.html with the same title)."""
    if os.path.exists(os.path.join(out, results.STATE_FILE)):
        return True
    try:
        with open(os.path.join(out, "index.html"), errors="replace") as index:
            return f"<title>{TITLE}</title>" in index.read(4096)
    except OSError:
        return False


def apply_outcomes(run, expectations):
    for name, case, _ in run.all_cases():
        case.outcome = expectations.outcome(name, case.result, case.tries)


def _count(items, words):
    counts = {word: 0 for word in words}
    for item in items:
        counts[item] = counts.get(item, 0) + 1
    return counts


def summary_line(run):
    c = _count((cell.state for cell in run.cells), cells.STATES)
    outcomes = _count((case.outcome or case.result for _, case, _ in run.all_cases()), ())
    line = (f"{len(run.cells) - c[cells.STOPPED]} cells: {c[cells.PASS]} passed, {c[cells.FAIL]} failed, "
            + "".join(f"{c[state]} {state.lower()}, " for state in (cells.CRASH, cells.TIMEOUT) if c[state])
            + f"{c[cells.REFUSED]} refused, {c[cells.SKIPPED]} skipped")
    if outcomes:
        line += "; cases: " + ", ".join(f"{n} {word}" for word, n in sorted(outcomes.items()))
    line += f"; {run.seconds:.0f} s"
    if run.stopped:
        line += f"; STOPPED before the end, {c[cells.STOPPED]} cells not run"
    return line


def skip_lines(run, most=6):
    """The terminal's word on the cells skipped: a line a reason, with the
    cells it skipped."""
    by_reason = {}
    for cell in sorted(run.cells, key=lambda c: (c.machine.name, c.number, c.kind)):
        if cell.state == cells.SKIPPED:
            by_reason.setdefault(cell.reason, []).append(f"{cell.machine.name} {cell.number:03X} {cell.kind}")
    lines = []
    for reason, names in by_reason.items():
        shown = ", ".join(names[:most]) + (f" and {len(names) - most} more" if len(names) > most else "")
        lines.append(f"skipped {len(names)}: {reason} ({shown})")
    return lines


def exit_status(run):
    """0 when something passed and nothing unexpected happened: expected
    failures alone check nothing that holds."""
    outcomes = [case.outcome for _, case, _ in run.all_cases()]
    if any(o in UNEXPECTED for o in outcomes):
        return 1
    if any(col.error and not col.refused and not col.absent for col in run.columns):
        return 1
    return 0 if any(o in ("Pass", "Flake") for o in outcomes) else 1


def write(out, run, seconds, args, note=""):
    """Writes index.html and the style sheet. note, if any, says that the
    run is still going."""
    results.write_atomic(os.path.join(out, "style.css"), STYLE)
    by_key = {}
    for cell in run.cells:
        by_key.setdefault((cell.machine.name, cell.number), []).append(cell)
    numbers = sorted({c.number for c in run.cells})
    run.seconds = seconds
    summary = summary_line(run)
    when = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    parts = [f"<h1>{TITLE}</h1>"]
    if run.stopped:
        parts.append('<p class="stopped">The run was stopped (Ctrl-C or SIGTERM) before it ended: the cells '
                     "marked stopped did not run or did not end, and count as not run.</p>")
    parts += [f'<p class="summary">{_e(summary)}{_e(note)}</p>',
              f'<p class="small">{_e(when)}; modes {_e(run.plan.get("modes"))}; kinds '
              f'{_e(", ".join(run.plan.get("kinds", ())))}; build {_e(run.build)}'
              + (f"; merged from {run.merged_from} shards" if run.merged_from else "")
              + (f"; shard {run.fraction[1]} of {run.fraction[0]}" if run.fraction[0] > 1 else "")
              + ". A screen cell is DCTEST.COM in one mode on one machine, against the host build on the "
              "mode table that machine's BIOS reported; a read-back cell is DCCHECK in that mode; a display "
              "cell is DISPLAY.COM's display start and palettes in that mode, as the screen shows them.</p>",
              '<p class="small">For machines: <a href="junit.xml">junit.xml</a>, <a href="results.csv">'
              'results.csv</a>, <a href="failures.csv">failures.csv</a> (the next --baseline).</p>',
              "<h2>Machines</h2>", "<table><tr><th>machine</th><th>adapter</th><th>BIOS mode table</th></tr>"]
    for column in run.columns:
        if column.error:
            table = ("refused: " if column.refused else "") + _e(column.error)
            if column.table_path:
                table += f' (<a href="{_link(column.table_path)}">probe output</a>)'
        elif column.table_path is None:  # another machine's cells may end first
            table = "its probe has not ended yet"
        else:
            table = (f'<a href="{_link(column.table_path)}">modes.txt</a>: {len(column.modes)} modes '
                     f'<span class="time">(probe {column.seconds:.1f} s)</span>')
        parts.append(f"<tr><td>{_e(column.machine.name)}</td><td><code>{_e(column.machine.about)}</code></td>"
                     f"<td>{table}</td></tr>")
    parts.append("</table>")
    parts.append("<h2>Matrix</h2>")
    if not numbers:
        parts.append("<p>No cell ran.</p>")
    else:
        parts.append("<table><tr><th>mode</th>" +
                     "".join(f"<th>{_e(col.machine.name)}</th>" for col in run.columns) + "</tr>")
        for number in numbers:
            row = [f"<tr><th>{number:03X}h</th>"]
            for column in run.columns:
                found = by_key.get((column.machine.name, number))
                row.append(_matrix_cell(found) if found else
                           '<td class="cell" title="not run here"><span class="small">&ndash;</span></td>')
            parts.append("".join(row) + "</tr>")
        parts.append("</table>")
    results.write_atomic(os.path.join(out, "index.html"), _page(TITLE, "\n".join(parts)))
    return summary


def _matrix_cell(found):
    found = sorted(found, key=lambda c: KIND_ORDER[c.kind])
    mode = next((c.mode for c in found if c.mode), None)
    parts = [f'<span class="small">{_e(mode.describe())}</span>' if mode else ""]
    page = _link(os.path.join(found[0].folder, "index.html"))
    for cell in found:
        expected = cell.state in FAILED_STATES and not any(c.outcome in UNEXPECTED for c in cell.cases)
        word = f'<span class="word">{_e(cell.state)}</span>' + (" (expected)" if expected else "")
        label = f'<span class="small">{KIND_NAMES[cell.kind]}</span> '
        if cell.mode is None:
            parts.append(f'<div class="kind {cell.state}" title="{_e(cell.reason)}">{label}{word}<br>'
                         f'<span class="small">{_e(cell.reason)}</span></div>')
            continue
        extra = ""
        if cell.kind in ("screen", "display"):
            thumbs = "".join(f'<img src="{_link(os.path.join(cell.folder, s.thumbnail or s.capture))}" '
                             f'alt="{"stage " if cell.kind == "screen" else ""}{_e(s.number)}">'
                             for s in cell.stages if s.capture)
            if thumbs:
                extra = f'<div class="thumbs"><a href="{page}">{thumbs}</a></div>'
            elif cell.state in (cells.PASS, cells.REFUSED):
                extra = f'<br><span class="small">no {"stage drawn" if cell.kind == "screen" else "case shown"}</span>'
        if cell.state in FAILED_STATES or cell.state == cells.STOPPED:
            extra += f'<br><span class="small">{_e(_shortened(cell.reason, 90))}</span>'
        parts.append(f'<div class="kind {cell.state}" title="{_e(cell.reason)}">{label}<a href="{page}">{word}</a>'
                     f' <span class="time">{cell.seconds:.1f} s</span>{extra}</div>')
    return f'<td class="cell">{"".join(parts)}</td>'


def _shortened(text, most):
    """text cut at a word before most characters, marked as cut: a number
    cut in the middle would read as another (the cell's title keeps it whole)."""
    if len(text) <= most:
        return text
    cut = text.rfind(" ", 0, most - 1)
    return text[:cut if cut > 0 else most - 1] + "\u2026"


def _image(path, alt):
    if not path:
        return '<span class="small">none</span>'
    link = _link(path)
    return f'<a href="{link}"><img src="{link}" alt="{_e(alt)}"></a>'


def write_cell_page(out, run, machine, number):
    """The page of one machine and mode: each kind's verdict and evidence."""
    found = sorted((c for c in run.cells if c.machine.name == machine.name and c.number == number),
                   key=lambda c: KIND_ORDER[c.kind])
    if not found or all(c.mode is None for c in found):
        return
    folder = os.path.join(out, found[0].folder)
    os.makedirs(folder, exist_ok=True)
    mode = next(c.mode for c in found if c.mode)
    parts = ['<p class="small"><a href="../../index.html">report</a></p>',
             f"<h1>{_e(machine.name)}, mode {number:03X}h</h1>",
             f'<p class="small">machine: <code>{_e(machine.about)}</code></p>',
             "<h2>Mode information the BIOS reported</h2>", f"<pre>{_e(mode.line)}</pre>"]
    parts_of = {"screen": lambda c: _screen_part(c, folder), "readback": _readback_part, "display": _display_part}
    for cell in found:
        parts += parts_of[cell.kind](cell)
    title = f"{machine.name} {number:03X}h " + ", ".join(f"{c.kind} {c.state}" for c in found)
    results.write_atomic(os.path.join(folder, "index.html"), _page(title, "\n".join(parts), up="../../"))


def _verdict(cell):
    parts = [f'<p class="summary"><span class="{cell.state} word">&nbsp;{_e(cell.state)}&nbsp;</span> '
             f'{_e(cell.reason)} <span class="time">{cell.seconds:.1f} s</span></p>']
    if cell.detail:
        parts.append(f"<pre>{_e(cell.detail)}</pre>")
    rows = "".join(_case_row(c) for c in cell.cases)
    if rows:
        parts.append(f"<table><tr><th>case</th><th>outcome</th><th>text</th></tr>{rows}</table>")
    return parts


def _case_row(case):
    """A case's row on its cell's page, marked when it failed."""
    outcome = case.outcome or case.result
    marked = ' class="failed"' if outcome in UNEXPECTED or outcome == "ExpectedFail" else ""
    earlier = f' <span class="small">(earlier: {_e(", ".join(case.tries))})</span>' if case.tries else ""
    return (f"<tr{marked}><td><code>{_e(case.name)}</code></td><td>{_e(outcome)}{earlier}</td>"
            f"<td><pre>{_e(case.text)}</pre></td></tr>")


def _status(value):
    return "unknown (the program did not end)" if value is None else str(value)


def _taken_table(stages, what, reference):
    """The screens taken, a row each: capture, reference, difference."""
    parts = [f"<table><tr><th>{what}</th><th>capture</th><th>{reference}</th><th>difference</th></tr>"]
    for stage in stages:
        verdict = ("equal" if stage.equal else "differs") if stage.equal is not None else "not compared"
        waited = f"<br>{_e(f'{stage.seconds:.1f} s to draw')}" if stage.seconds is not None else ""
        diff = _image(stage.diff, "difference") if stage.diff else _e(verdict)
        parts.append(
            f'<tr class="stage"><td><code>{_e(stage.number)}</code><br><span class="small">{_e(verdict)}'
            f"{waited}</span></td><td>{_image(stage.capture, 'capture')}</td>"
            f"<td>{_image(stage.reference, reference)}</td><td>{diff}</td></tr>"
            f'<tr><td></td><td colspan="3"><pre>{_e(stage.compare_text or verdict)}</pre></td></tr>')
    return parts + ["</table>"]


def _screen_part(cell, folder):
    parts = ["<h2>Screen: DCTEST.COM</h2>"] + _verdict(cell)
    parts.append(f'<p class="small">exit status {_e(_status(cell.status))} (host build: '
                 f"{_e(_status(cell.expected_status))})</p>")
    if cell.stages:
        parts += _taken_table(cell.stages, "stage", "reference")
    elif cell.state in (cells.PASS, cells.REFUSED):
        parts.append('<p class="small">No stage drawn, as on the host.</p>')
    parts.append("<h3>Transcript</h3>")
    if cell.transcript is None:
        parts.append("<p>The emulator gave no transcript (the program did not start or its output "
                     "was lost).</p>")
        if cell.expected_transcript is not None:
            parts.append(f"<p class=\"small\">The host build's:</p><pre>{_e(cell.expected_transcript)}</pre>")
    elif cell.transcript == cell.expected_transcript:
        parts.append(f'<p class="small">Equal to the host build\'s.</p><pre>{_e(cell.transcript)}</pre>')
    else:
        diff = difflib.unified_diff((cell.expected_transcript or "").split("\n"), cell.transcript.split("\n"),
                                    "host build", cell.machine.name, lineterm="")
        parts.append(f'<p class="small">Differs from the host build\'s '
                     f'(<a href="transcript.txt">the machine\'s</a>):</p><pre>{_e(chr(10).join(diff))}</pre>')
        results.write_atomic(os.path.join(folder, "transcript.txt"), cell.transcript)
    parts += _logs(cell)
    return parts


def _logs(cell):
    """The emulator's logs of a cell, linked (a path below the cell's folder
    shown by its name)."""
    if not cell.logs:
        return []
    return ['<p class="small">Emulator logs: ' +
            ", ".join(f'<a href="{_link(name)}">{_e(os.path.basename(name))}</a>' for name in cell.logs) +
            "</p>"]


def _readback_part(cell):
    parts = ["<h2>Read-back: DCCHECK</h2>"] + _verdict(cell)
    if cell.machine.emulator == "real":
        parts.append('<p class="small">imported from a log: no exit status was reported</p>')
    else:
        parts.append(f'<p class="small">exit status {_e(_status(cell.status))}</p>')
    if cell.lines is not None:
        parts.append(f'<p class="small">DCCHECK\'s lines (<a href="dccheck.txt">dccheck.txt</a>):</p>'
                     f"<pre>{_e(cell.lines)}</pre>")
    parts += _logs(cell)
    return parts


def _display_part(cell):
    parts = ["<h2>Display: DISPLAY.COM</h2>"] + _verdict(cell)
    parts.append(f'<p class="small">exit status {_e(_status(cell.status))} (host build: '
                 f"{_e(_status(cell.expected_status))})</p>")
    if cell.stages:
        parts += _taken_table(cell.stages, "case", "host build")
    for title, text in (("The machine's lines", cell.lines), ("The host build's lines", cell.expected_transcript)):
        if text is not None:
            parts.append(f'<p class="small">{title}:</p><pre>{_e(text)}</pre>')
    parts += _logs(cell)
    return parts


def finish(out, run, args):
    """Every page and file of a finished (or stopped) run; the summary line."""
    for key in {(c.machine.name, c.number): c.machine for c in run.cells}.items():
        write_cell_page(out, run, key[1], key[0][1])
    summary = write(out, run, run.seconds, args)
    results.write_atomic(os.path.join(out, results.STATE_FILE), run.to_json())
    # GitLab finds an attachment from the folder the job runs in.
    junit = results.junit(run, (os.getcwd(), out))
    csv_text = results.results_csv(run)
    results.write_atomic(os.path.join(out, "junit.xml"), junit)
    results.write_atomic(os.path.join(out, "results.csv"), csv_text)
    results.write_atomic(os.path.join(out, "failures.csv"), results.failures_csv(run))
    if getattr(args, "junit", None):
        results.write_atomic(args.junit, junit)
    if getattr(args, "results", None):
        results.write_atomic(args.results, csv_text)
    return summary
