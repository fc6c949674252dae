#!/usr/bin/env python3
"""Whole runs of `quorvane 1` against the sample site whose post pages end with
attribute-heavy formatting markup, at n and 2n: parsing, selecting and reading a post
must grow linearly with it, so each row's 2n time is at most 2.3 times its n time.
Usage: adversarial_post_bench.py BUILD_FOLDER [--runs K]"""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TARGET_RATIO = 2.3


def numbered(pattern, n):
    return "".join(pattern.replace("#", str(i)) for i in range(n))


ADOPTION_ROUND = "x" + "<div>" * 9 + "</b>" + "</div>" * 9
ROWS = [
    # The <b> is reopened in each paragraph: n copies of n attributes.
    ("<b n attrs> reopened n", 5000,
     lambda n: "<p><b" + numbered(" a#=x", n) + "></p>" + numbered("<p>x</p>", n)),
    # Each </b> runs the adoption agency's rounds, each copying the element.
    ("<b n attrs> adopted 8n", 2000,
     lambda n: "<b" + numbered(" a#=x", n) + ">" + ADOPTION_ROUND * n),
    # Eight equal elements: the Noah's Ark clause compares their attribute lists.
    ("<b n attrs> Noah's Ark x8", 2000,
     lambda n: ("<b" + numbered(" a#=x", n) + ">") * 8 + "x"),
]


class Site:
    """The sample site with `tail` ending every post page, on a port of its own."""

    def __init__(self, tail):
        self.file = tempfile.NamedTemporaryFile("w", suffix=".html", encoding="utf-8")
        self.file.write(tail)
        self.file.flush()
        self.proc = subprocess.Popen([sys.executable, str(ROOT / "tests/site/site.py"), "--post-tail",
                                      self.file.name], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()
        self.file.close()


def fastest_run(tool, tail, runs):
    """The shortest wall time of `runs` runs of `tool 1`."""
    with Site(tail) as site:
        env = dict(os.environ, HTTP_PROXY="http://127.0.0.1:%d" % site.port)
        best = None
        for _ in range(runs):
            start = time.monotonic()
            done = subprocess.run([tool, "1"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=600)
            took = time.monotonic() - start
            if done.returncode != 0:
                raise RuntimeError("run failed: " + done.stderr.decode(errors="replace")[-300:])
            best = took if best is None else min(best, took)
        return best


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--runs", type=int, default=7)
    args = p.parse_args()
    tool = str(Path(args.build) / "bin/quorvane")
    print("quorvane 1, post pages ending with the markup (fastest of %d runs; target: 2n at most %.1fx n)"
          % (args.runs, TARGET_RATIO))
    print("  %-26s %6s %8s %8s %8s %8s %6s %6s" % ("post tail", "n", "KB", "s", "2n KB", "2n s", "ratio",
                                                 "target"))
    all_met = True
    for name, n, make in ROWS:
        one, two = make(n), make(2 * n)
        t1 = fastest_run(tool, one, args.runs)
        t2 = fastest_run(tool, two, args.runs)
        met = t2 <= TARGET_RATIO * t1
        all_met = all_met and met
        print("  %-26s %6d %8.1f %8.3f %8.1f %8.3f %6.2f %6s" % (name, n, len(one) / 1e3, t1, len(two) / 1e3,
                                                            t2, t2 / t1, "met" if met else "MISSED"))
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
