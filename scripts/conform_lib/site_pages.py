"""The site's pages: the index (machines and releases down, cases across),
a page a case with its history, flaky cases, known failures, what changed
in each machine's last run, real PCs. Static HTML and CSS, relative links,
every text from a run escaped; links are made of checked names only."""

import html
import urllib.parse

from .site_history import VERDICTS, picture_path, slug

STYLE = """
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin: 0 0 .3em; } h2 { font-size: 1.15em; margin: 1.4em 0 .4em; }
table { border-collapse: collapse; } th, td { border: 1px solid #bbb; padding: 3px 5px; vertical-align: top; }
th { background: #eee; text-align: left; }
th.check { writing-mode: vertical-rl; transform: rotate(180deg); font-weight: normal; font-size: 12px; }
td.v { text-align: center; white-space: nowrap; font-size: 12px; padding: 2px 3px; }
.pass { background: #d6f5d6; } .fail { background: #f8d0d0; } .flaky { background: #fde2b8; }
.notrun { background: #e8e8e8; color: #666; }
.small { color: #555; font-size: 12px; } .event { font-weight: bold; }
nav a { margin-right: 1em; }
pre { background: #f6f6f6; padding: 6px; overflow-x: auto; font-size: 12px; margin: 0; max-width: 60em; }
img.shot { max-width: 320px; max-height: 240px; background: #000; margin: 2px; }
a { color: #1a4fa0; }
"""
SHORT = {"pass": "pass", "fail": "FAIL", "flaky": "flaky", "not run": "\u2013"}
PAGES = (("index.html", "index"), ("flaky.html", "flaky cases"), ("known.html", "known failures"),
         ("changes.html", "latest changes"), ("real-pcs.html", "real PCs"), ("results.json", "results.json"))


def e(text):
    return html.escape(str(text), quote=True)


def css_class(verdict):
    return verdict.replace(" ", "")


def release_name(release):
    return release or "(no release given)"


def case_file(machine, case):
    return f"cases/{slug(machine)}/{case}.html"


def case_link(machine, case, up=""):
    return up + urllib.parse.quote(case_file(machine, case))


def page(title, body, up=""):
    nav = "".join(f'<a href="{up}{link}">{e(name)}</a>' for link, name in PAGES)
    return (f'<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>{e(title)}</title>'
            f'<link rel="stylesheet" href="{up}style.css"></head>\n<body>\n<nav>{nav}</nav>\n'
            f"<h1>{e(title)}</h1>\n{body}\n</body></html>\n")


def _mode_order(case):
    head = case.split(".", 1)[0]
    if head == "probe":
        return (0, 0)
    if head == "bios":
        return (1, 0)
    return (2, int(head[:-1], 16))


def columns(histories):
    """The index's columns: (group, [cases]) by mode, the machine's own first."""
    cases = sorted({case for _, case in histories}, key=lambda c: (_mode_order(c), c))
    groups = []
    for case in cases:
        group = case.split(".", 1)[0]
        if not groups or groups[-1][0] != group:
            groups.append((group, []))
        groups[-1][1].append(case)
    return groups


def check_name(case):
    return case.split(".", 1)[1] if "." in case else case


def index(runs, histories, summary):
    groups = columns(histories)
    rows = {}
    for run in runs:
        rows.setdefault((run.machine, run.release), []).append(run)
    head = ['<tr><th rowspan="2">machine</th><th rowspan="2">release</th><th rowspan="2">runs</th>']
    head += [f'<th colspan="{len(cases)}">{e(group)}</th>' for group, cases in groups]
    head.append("</tr><tr>" + "".join(f'<th class="check">{e(check_name(c))}</th>'
                                      for _, cases in groups for c in cases) + "</tr>")
    body = []
    for machine in sorted({run.machine for run in runs}):
        first = True
        for (name, release), found in rows.items():
            if name != machine:
                continue
            cells = []
            for _, cases in groups:
                for case in cases:
                    records = [run.cases[case] for run in found if case in run.cases]
                    if not records:
                        cells.append('<td class="v"></td>')
                        continue
                    latest = records[-1].verdict
                    counts = ", ".join(f"{n} {v}" for v in VERDICTS if (n := sum(r.verdict == v for r in records)))
                    cells.append(f'<td class="v {css_class(latest)}" title="{e(machine)}/{e(case)}: {counts}">'
                                 f'<a href="{case_link(machine, case)}">{e(SHORT[latest])}</a>'
                                 f'<span class="small"> {len(records)}</span></td>')
            anchor = f' id="{e(slug(machine))}"' if first else ""
            first = False
            what_ran = e(_about(found[-1]))
            body.append(f'<tr><td{anchor}>{e(machine)}</td><td title="{what_ran}">{e(release_name(release))}</td>'
                        f"<td>{len(found)}</td>{''.join(cells)}</tr>")
    parts = [f'<p>{e(summary)}</p>',
             '<p class="small">A row a machine and release, oldest release first; a column a case. Each cell is '
             "the verdict of the latest run of that release and the number of runs that had the case; the link "
             "is the case's history. FAIL counts Fail, Crash and Timeout (an expected failure too: the baseline "
             "is on its own page); flaky is a run whose retries disagreed; \u2013 skipped or refused.</p>",
             "<table>" + "".join(head) + "".join(body) + "</table>"]
    return page("dctest conformance across runs", "\n".join(parts))


def _about(run):
    about, bios = run.about, run.about.get("bios") or {}
    emulator = "a real PC" if run.is_real() else about.get("emulator_version") or about.get("emulator") or ""
    what = [emulator, about.get("options") or "",
            about.get("card") or "", bios.get("file") or "", bios.get("oem") or ""]
    return "; ".join(str(w) for w in what if w)


def _events(history):
    said = []
    for kind, before, after in history.events:
        if kind == "started":
            said.append(f"started failing between {release_name(before)} and {release_name(after)}")
        else:
            said.append(f"fixed in {release_name(after)} (failing in {release_name(before)})")
    return said


def case_page(history):
    run, record = history.latest()
    parts = [f'<p>latest: <span class="{css_class(record.verdict)}">&nbsp;{e(record.verdict)}&nbsp;</span> '
             f"in {e(release_name(run.release))} on {e(run.date)}</p>"]
    events = _events(history)
    if events:
        parts.append("<ul>" + "".join(f'<li class="event">{e(s)}</li>' for s in events) + "</ul>")
    flaky = history.flaky_releases()
    if flaky:
        parts.append(f"<p>flaky (both verdicts) in {e(', '.join(release_name(r) for r in flaky))}</p>")
    rows = []
    for run, record in reversed(history.entries):
        detail = ""
        if record.verdict in ("fail", "flaky"):
            detail = f"<pre>{e(record.text)}</pre>" if record.text else ""
            detail += "".join(f'<a href="../../{e(picture_path(run, below))}"><img class="shot" '
                              f'src="../../{e(picture_path(run, below))}" alt="{e(below)}"></a>'
                              for _, below in record.pictures)
        rows.append(f"<tr><td>{e(release_name(run.release))}</td><td>{e(run.date)}</td>"
                    f"<td>{e(run.about.get('dctest') or '')}</td><td class=\"{css_class(record.verdict)}\">"
                    f"{e(record.verdict)}<br><span class=\"small\">{e(record.word)}</span></td>"
                    f'<td><span class="small">{e(_about(run))}</span>{detail}</td></tr>')
    parts.append("<h2>History, newest first</h2><table><tr><th>release</th><th>date</th><th>dctest</th>"
                 "<th>verdict</th><th>what ran; the detail of a failure</th></tr>" + "".join(rows) + "</table>")
    return page(history.name, "\n".join(parts), up="../../")


def _case_list(names):
    return ", ".join(f'<a href="{case_link(*name.split("/", 1))}">{e(name)}</a>' for name in names) or "none"


def flaky_page(histories):
    rows = [f'<tr><td><a href="{case_link(h.machine, h.case)}">{e(h.name)}</a></td>'
            f"<td>{e(', '.join(release_name(r) for r in h.flaky_releases()))}</td></tr>"
            for _, h in sorted(histories.items()) if h.flaky_releases()]
    body = ("<p>Cases with both verdicts on one release (across its runs or a run's retries).</p>"
            + ("<table><tr><th>case</th><th>releases</th></tr>" + "".join(rows) + "</table>" if rows else
               "<p>None.</p>"))
    return page("Flaky cases", body)


def known_page(baseline, histories, newest):
    if baseline is None:
        return page("Known failures", "<p>No baseline given (<code>--baseline FILE</code>).</p>")
    rows = []
    for name in sorted(baseline):
        machine, _, case = name.partition("/")
        history = histories.get((machine, case))
        if history is None:
            rows.append(f"<tr><td>{e(name)}</td><td>no run has it</td><td></td></tr>")
            continue
        run = newest.get(machine)
        record = run.cases.get(case) if run else None
        now = record.verdict if record else "not in the newest run"
        failing = [(r, c) for r, c in history.entries if c.verdict in ("fail", "flaky")]
        evidence = ""
        if failing:
            last_run, last = failing[-1]
            evidence = (f"last failed in {e(release_name(last_run.release))} on {e(last_run.date)}: "
                        f"<pre>{e(last.text.splitlines()[0] if last.text else last.word)}</pre>")
        note = " (the entry can go)" if now == "pass" else ""
        rows.append(f'<tr><td><a href="{case_link(machine, case)}">{e(name)}</a></td>'
                    f'<td class="{css_class(now) if record else ""}">{e(now)}{note}</td><td>{evidence}</td></tr>')
    body = ("<p>The baseline's entries, each with the newest run's verdict and the last failure.</p>"
            "<table><tr><th>case</th><th>newest run</th><th>evidence</th></tr>" + "".join(rows) + "</table>")
    return page("Known failures", body)


def changes(previous, latest):
    """new failures, fixed, missing between a machine's last two runs."""
    def failing(run, name):
        return run.cases[name].verdict in ("fail", "flaky")
    new = [n for n in latest.cases if failing(latest, n) and (n not in previous.cases or not failing(previous, n))]
    fixed = [n for n in latest.cases if latest.cases[n].verdict == "pass" and n in previous.cases
             and failing(previous, n)]
    missing = [n for n in previous.cases if n not in latest.cases]
    return sorted(new), sorted(fixed), sorted(missing)


def changes_page(by_machine):
    parts = []
    for machine, runs in sorted(by_machine.items()):
        parts.append(f"<h2>{e(machine)}</h2>")
        if len(runs) < 2:
            parts.append(f"<p>One run only ({e(release_name(runs[-1].release))}, {e(runs[-1].date)}).</p>")
            continue
        previous, latest = runs[-2], runs[-1]
        new, fixed, missing = changes(previous, latest)
        parts.append(f"<p>{e(release_name(previous.release))} ({e(previous.date)}) to "
                     f"{e(release_name(latest.release))} ({e(latest.date)})</p><table>")
        for title, names in (("new failures", new), ("fixed", fixed), ("missing", missing)):
            listed = [f"{machine}/{n}" for n in names]
            parts.append(f"<tr><th>{title} ({len(names)})</th><td>{_case_list(listed)}</td></tr>")
        parts.append("</table>")
    return page("Latest changes", "\n".join(parts) or "<p>No runs.</p>")


def real_pcs_page(runs):
    rows = []
    for run in sorted((r for r in runs if r.is_real()),
                      key=lambda r: (r.about.get("card") or "", (r.about.get("bios") or {}).get("oem") or "")):
        bios = run.about.get("bios") or {}
        verdicts = [c.verdict for c in run.cases.values()]
        rows.append("<tr>" + "".join(f"<td>{e(v or '')}</td>" for v in (
            run.about.get("card"), bios.get("oem"), bios.get("vendor"), bios.get("product"), bios.get("revision"),
            bios.get("sha256") and bios["sha256"][:16], run.machine, release_name(run.release), run.date))
            + f"<td>{verdicts.count('pass')} pass, {verdicts.count('fail')} fail, {verdicts.count('flaky')} "
              f"flaky</td></tr>")
    head = "".join(f"<th>{h}</th>" for h in ("card", "OEM", "vendor", "product", "revision", "BIOS SHA-256",
                                             "machine", "release", "date", "cases"))
    body = (f"<table><tr>{head}</tr>{''.join(rows)}</table>" if rows else
            "<p>No real PC (<code>conform import</code>) among the runs.</p>")
    return page("Real PCs", body)

