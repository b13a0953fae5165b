"""The report: index.html with the matrix of modes against machines, and a
page per cell with its evidence. Static files, relative links, no scripts."""

import datetime
import difflib
import html
import os

from . import cells

STYLE = """
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.15em; margin: 1.4em 0 .4em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 4px 6px; vertical-align: top; }
th { background: #eee; text-align: left; }
td.cell { min-width: 11em; }
.PASS { background: #d6f5d6; } .FAIL { background: #f8d0d0; }
.refused { background: #fdf0c4; } .skipped { background: #e8e8e8; color: #666; }
.word { font-weight: bold; } .time, .small { color: #555; font-size: 12px; }
.thumbs { white-space: nowrap; }
.thumbs img { width: 56px; height: 42px; object-fit: contain; background: #000; margin: 2px 2px 0 0; }
.stage img { max-width: 360px; max-height: 270px; background: #000; }
pre { background: #f6f6f6; padding: 6px; overflow-x: auto; font-size: 12px; margin: 0; }
.summary { font-size: 1.1em; margin: .3em 0 1em; }
a { color: #1a4fa0; }
"""


def _e(text):
    return html.escape(str(text), quote=True)


def _page(title, body, up=""):
    return (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>{_e(title)}</title>'
            f'<link rel="stylesheet" href="{up}style.css"></head>\n<body>\n{body}\n</body></html>\n')


def _link(path):
    return path.replace(os.sep, "/")


def _counts(results):
    counts = {state: 0 for state in (cells.PASS, cells.FAIL, cells.REFUSED, cells.SKIPPED)}
    for cell in results:
        counts[cell.state] += 1
    return counts


def summary_line(results, seconds):
    c = _counts(results)
    return (f"{len(results)} cells: {c[cells.PASS]} passed, {c[cells.FAIL]} failed, "
            f"{c[cells.REFUSED]} refused, {c[cells.SKIPPED]} skipped; {seconds:.0f} s")


def write(out, columns, results, seconds, args, note=""):
    """Writes index.html (and the style sheet); returns the summary line.
    note, if any, says that the run is still going or was interrupted."""
    with open(os.path.join(out, "style.css"), "w") as css:
        css.write(STYLE)
    by_key = {(c.machine.name, c.number): c for c in results}
    numbers = sorted({c.number for c in results})
    summary = summary_line(results, seconds)
    when = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")

    parts = [f"<h1>dctest conformance report</h1>",
             f'<p class="summary">{_e(summary)}{_e(note)}</p>',
             f'<p class="small">{_e(when)}; modes {_e(args.modes)}; -j {args.jobs}. '
             "Each cell is DCTEST.COM in one mode on one machine, against the host build "
             "on the mode table that machine's BIOS reported.</p>",
             "<h2>Machines</h2>", "<table><tr><th>machine</th><th>adapter</th><th>BIOS mode table</th></tr>"]
    for column in columns:
        if column.error:
            table = _e(column.error)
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
                     "".join(f"<th>{_e(col.machine.name)}</th>" for col in columns) + "</tr>")
        for number in numbers:
            row = [f"<tr><th>{number:03X}h</th>"]
            for column in columns:
                cell = by_key.get((column.machine.name, number))
                row.append(_matrix_cell(cell) if cell else
                           '<td class="cell" title="not run here"><span class="small">&ndash;</span></td>')
            parts.append("".join(row) + "</tr>")
        parts.append("</table>")
    with open(os.path.join(out, "index.html"), "w") as index:
        index.write(_page("dctest conformance report", "\n".join(parts)))
    return summary


def _matrix_cell(cell):
    what = f'<span class="small">{_e(cell.mode.describe())}</span><br>' if cell.mode else ""
    word = f'<span class="word">{_e(cell.state)}</span>'
    if cell.mode is None:
        return f'<td class="cell {cell.state}" title="{_e(cell.reason)}">{word}<br>' \
               f'<span class="small">{_e(cell.reason)}</span></td>'
    page = _link(os.path.join(cell.folder, "index.html"))
    thumbs = "".join(f'<img src="{_link(os.path.join(cell.folder, s.capture))}" alt="stage {s.number}">'
                     for s in cell.stages if s.capture)
    thumbs = f'<div class="thumbs"><a href="{page}">{thumbs}</a></div>' if thumbs else ""
    return (f'<td class="cell {cell.state}" title="{_e(cell.reason)}">{what}<a href="{page}">{word}</a> '
            f'<span class="time">{cell.seconds:.1f} s</span>{thumbs}</td>')


def _image(path, alt):
    if not path:
        return '<span class="small">none</span>'
    link = _link(path)
    return f'<a href="{link}"><img src="{link}" alt="{_e(alt)}"></a>'


def write_cell_page(out, cell):
    folder = os.path.join(out, cell.folder)
    os.makedirs(folder, exist_ok=True)
    parts = [f'<p class="small"><a href="../../index.html">report</a></p>',
             f"<h1>{_e(cell.machine.name)}, mode {cell.number:03X}h</h1>",
             f'<p class="summary"><span class="{cell.state} word">&nbsp;{_e(cell.state)}&nbsp;</span> '
             f'{_e(cell.reason)} <span class="time">{cell.seconds:.1f} s</span></p>',
             "<h2>Mode information the BIOS reported</h2>",
             f"<pre>{_e(cell.mode.line)}</pre>",
             f'<p class="small">machine: <code>{_e(cell.machine.about)}</code>; exit status '
             f"{_e(cell.status)} (host build: {_e(cell.expected_status)})</p>"]
    if cell.stages:
        parts.append("<h2>Stages</h2><table><tr><th>stage</th><th>capture</th><th>reference</th>"
                     "<th>difference</th></tr>")
        for stage in cell.stages:
            verdict = ("equal" if stage.equal else "differs") if stage.equal is not None else "not compared"
            waited = f"{stage.seconds:.1f} s to draw" if stage.seconds is not None else ""
            diff = _image(stage.diff, "difference") if stage.diff else _e(verdict)
            parts.append(
                f'<tr class="stage"><td>{stage.number}<br><span class="small">{_e(verdict)}<br>'
                f"{_e(waited)}</span></td><td>{_image(stage.capture, 'capture')}</td>"
                f"<td>{_image(stage.reference, 'reference')}</td><td>{diff}</td></tr>"
                f'<tr><td></td><td colspan="3"><pre>{_e(stage.compare_text or verdict)}</pre></td></tr>')
        parts.append("</table>")
    parts.append("<h2>Transcript</h2>")
    if cell.transcript is None:
        parts.append("<p>The run ended before the program did.</p>")
        if cell.expected_transcript is not None:
            parts.append(f"<p class=\"small\">The host build's:</p><pre>{_e(cell.expected_transcript)}</pre>")
    elif cell.transcript == cell.expected_transcript:
        parts.append(f'<p class="small">Equal to the host build\'s.</p><pre>{_e(cell.transcript)}</pre>')
    else:
        diff = difflib.unified_diff((cell.expected_transcript or "").split("\n"), cell.transcript.split("\n"),
                                    "host build", cell.machine.name, lineterm="")
        parts.append(f'<p class="small">Differs from the host build\'s:</p><pre>{_e(chr(10).join(diff))}</pre>')
        with open(os.path.join(folder, "transcript.txt"), "w") as text:
            text.write(cell.transcript)
    if cell.logs:
        parts.append("<h2>Emulator logs</h2><p>" +
                     ", ".join(f'<a href="{_e(name)}">{_e(name)}</a>' for name in cell.logs) + "</p>")
    title = f"{cell.machine.name} {cell.number:03X}h {cell.state}"
    with open(os.path.join(folder, "index.html"), "w") as page:
        page.write(_page(title, "\n".join(parts), up="../../"))
