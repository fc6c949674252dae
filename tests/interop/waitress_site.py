#!/usr/bin/env python3
"""Serves a folder of static pages through waitress at its shipped settings.

Usage: waitress_site.py FOLDER PORT
"/" serves FOLDER/index.html; every other path the file of that name, as HTML.
"""
import sys
from pathlib import Path

import waitress


def make_app(folder):
    root = Path(folder).resolve()

    def app(environ, start_response):
        path = environ.get("PATH_INFO", "/").lstrip("/") or "index.html"
        file = (root / path).resolve()
        if root not in file.parents or not file.is_file():
            start_response("404 Not Found", [("Content-Type", "text/plain")])
            return [b"not found\n"]
        body = file.read_bytes()
        start_response("200 OK", [("Content-Type", "text/html"), ("Content-Length", str(len(body)))])
        return [body]

    return app


def main():
    folder, port = sys.argv[1], int(sys.argv[2])
    waitress.serve(make_app(folder), host="127.0.0.1", port=port)


if __name__ == "__main__":
    main()
