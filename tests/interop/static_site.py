#!/usr/bin/env python3
"""Writes the sample site's pages as static files for a plain file server.

Usage: static_site.py FOLDER BASE COUNT
The pages are those of tests/site/site.py, with links under BASE, for a run of up to
COUNT posts; the front page is FOLDER/index.html, so that "/" serves it.
"""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "bench"))
from nginx_site import FRONT_FILE, write_pages  # noqa: E402


def main():
    folder, base, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    write_pages(folder, base, 24, count)
    os.rename(os.path.join(folder, FRONT_FILE), os.path.join(folder, "index.html"))


if __name__ == "__main__":
    main()
