#!/usr/bin/python3
"""Every relative link of the README and of docs/ names a file of the tree.

Usage: doc_links_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")


def main():
    root = pathlib.Path(sys.argv[1])
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    checked = 0
    broken = []
    for page in pages:
        for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target) or target.startswith("#"):
                    continue  # a web address or a place in the same page
                checked += 1
                path = target.split("#", 1)[0]
                if not (page.parent / path).exists():
                    broken.append(f"{page.relative_to(root)}:{number}: {target}")
    for line in broken:
        print("FAIL: no such file:", line)
    if checked == 0:
        print("FAIL: no relative link found in", ", ".join(str(p) for p in pages))
        return 1
    if not broken:
        print(f"doc links: {checked} relative links, each to a file of the tree")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
