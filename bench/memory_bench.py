#!/usr/bin/env python3
"""Peak RSS of whole runs where answers are heavy or hostile, each against the sample site
(tests/site/site.py) as the tool's proxy, told by GNU time's maximum resident set size.

Rows:
  heavy       N = 512 posts of 2 MB of varied markup each, sent gzip-compressed, whose embed
              pages are 2 MB each: an honest run that must complete inside 2 GiB.
  gzip bomb   one post that is 2 GiB of zeros gzipped into 2 MB: ends at the decoded limit.
  endless     one post whose body never ends: ends at the raw limit.
  empty gzip  one post that is an endless run of empty gzip members: ends at the raw limit.
  large       N = 24 posts of 60 MB of varied markup each, just under the per-answer limit: the
              budget, not the count, bounds what is held.
  formatting  N = 512 posts of 8 KB each, each opening 1,000 distinct formatting elements
              that later text reconstructs: held memory, goal 100 MB + 20 times the pages.
  padded      N = 2 posts of 50 MB of filler text in one paragraph: one text node of 50 MB.
  deep        N = 2 posts of 1,000,000 nested elements: the tree's walks take no stack for
              its depth.

Each row also shows the most threads the tool had at once, sampled beside the run.

Usage: bench/memory_bench.py BUILD [--tool PATH]
                             [--rows heavy,large,bomb,endless,members,formatting,padded,deep]
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from e2e_bench import counted_run

ROOT = Path(__file__).resolve().parent.parent
SITE = ROOT / "tests" / "site" / "site.py"
GIB = 1 << 30


def varied_markup(size, seed=1):
    """Markup of about `size` bytes that compresses like a real page (words, links, lists)."""
    rng = random.Random(seed)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(5000)]
    parts, total, n = [], 0, 0
    while total < size:
        n += 1
        text = " ".join(rng.choice(words) for _ in range(rng.randint(8, 40)))
        piece = (f'<div class="c{n % 17}"><p>{text} <a href="/w/{rng.choice(words)}">{rng.choice(words)}</a>'
                 f' <span class="s">{rng.choice(words)}</span></p><ul><li>{rng.choice(words)}</li>'
                 f'<li>{n}</li></ul></div>\n')
        parts.append(piece)
        total += len(piece)
    return "".join(parts)


def formatting_markup():
    """About 8 KB: 1,000 distinct formatting elements left open, then text that makes the
    parser reconstruct them again and again."""
    opened = "".join(f"<b c={i:x}>" for i in range(1000))
    return "<p>" + opened + "</p><p>x" * 60 + "</p>"


class Site:
    def __init__(self, options):
        self.proc = subprocess.Popen([sys.executable, str(SITE), *options], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.proc.stdout.readline())

    def close(self):
        self.proc.kill()
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def run(tool, n, site):
    """(peak RSS KiB, exit status, wall seconds, most threads at once, last log message) of one run."""
    env = dict(os.environ, HTTP_PROXY=f"http://127.0.0.1:{site.port}", http_proxy="")
    for name in ("HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"):
        env.pop(name, None)
    start = time.monotonic()
    returncode, lines, threads = counted_run(tool, n, env)
    wall = time.monotonic() - start
    rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    message = ""
    for line in reversed(lines[:-1]):
        if not line.startswith("Command "):
            message = line[20:]  # after the log line's date and time
            break
    return rss, returncode, wall, threads, message


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build")
    p.add_argument("--tool", help="the quorvane to run (default BUILD/bin/quorvane)")
    p.add_argument("--rows", default="heavy,large,bomb,endless,members,formatting,padded,deep")
    args = p.parse_args()
    tool = Path(args.tool or Path(args.build) / "bin" / "quorvane")
    rows = args.rows.split(",")
    failed = False

    with tempfile.TemporaryDirectory() as tmp:
        heavy_tail = Path(tmp, "heavy.html")
        heavy_tail.write_text(varied_markup(2_000_000))
        large_tail = Path(tmp, "large.html")
        large_tail.write_text(varied_markup(60_000_000) if "large" in rows else "")
        formatting_tail = Path(tmp, "formatting.html")
        formatting_tail.write_text(formatting_markup())
        cases = {
            "heavy": ("512 posts of 2 MB gzipped, 2 MB embeds", 512, 0,
                      ["--per-page", "512", "--gzip", "--gzip-level", "1", "--post-tail", str(heavy_tail),
                       "--embed-padding", "2000000"]),
            "large": ("24 posts of 60 MB", 24, 0, ["--post-tail", str(large_tail)]),
            "bomb": ("gzip bomb (2 GiB of zeros)", 1, 1, ["--fault", "gzipbomb", "--front", "video/1"]),
            "endless": ("endless body", 1, 1, ["--fault", "endless", "--front", "video/1"]),
            "members": ("endless empty gzip members", 1, 1, ["--fault", "emptymembers", "--front", "video/1"]),
            "formatting": ("512 posts of 8 KB, 1,000 formatting elements each", 512, 0,
                           ["--per-page", "512", "--post-tail", str(formatting_tail)]),
            "padded": ("2 posts of 50 MB filler text", 2, 0, ["--post-padding", "50000000"]),
            "deep": ("2 posts of 1,000,000 nested elements", 2, 0, ["--post-nesting", "1000000"]),
        }
        print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f}")
        print(f"{'case':52} {'N':>4} {'status':>6} {'wall s':>7} {'peak RSS MiB':>12} {'threads':>7}  last line")
        for row in rows:
            title, n, want_status, options = cases[row]
            with Site(options) as site:
                rss, status, wall, threads, message = run(tool, n, site)
            print(f"{title:52} {n:>4} {status:>6} {wall:>7.2f} {rss / 1024:>12.0f} {threads:>7}  {message[:70]}",
                  flush=True)
            if status != want_status or rss * 1024 >= 2 * GIB:
                failed = True
        if "formatting" in rows:
            page = len(formatting_markup())
            print(f"formatting goal: 100 MB + 20 x {512 * page / 1e6:.1f} MB of pages = "
                  f"{(100e6 + 20 * 512 * page) / (1 << 20):.0f} MiB")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
