#!/usr/bin/env python3
"""Every link of the README and the pages of docs/ reaches a file, and a
heading there where it names one (as GitHub makes a heading's anchor)."""

import os
import re
import sys


def anchor(heading):
    """GitHub's anchor of a heading: lower case, punctuation dropped, spaces
    as hyphens."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def broken_links(page):
    with open(page) as text:
        body = re.sub(r"^    .*$", "", text.read(), flags=re.M)  # not in code blocks
    for target in re.findall(r"\]\(([^)\s]+)\)", body):
        if re.match(r"[a-z]+:", target):
            continue  # a web address
        path, _, name = target.partition("#")
        file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(file):
            yield f"{page}: {target}: no such file"
        elif name:
            with open(file) as text:
                headings = [anchor(h) for h in re.findall(r"^#+ (.*)$", text.read(), flags=re.M)]
            if name not in headings:
                yield f"{page}: {target}: no such heading"


def main():
    root = sys.argv[1]
    docs = os.path.join(root, "docs")
    pages = [os.path.join(root, "README.md")] + sorted(
        os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    broken = [line for page in pages for line in broken_links(page)]
    for line in broken:
        print(f"FAILED {os.path.relpath(line, root)}")
    print(f"links of {len(pages)} pages: {len(broken)} broken")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
