#!/usr/bin/env python3
"""End-to-end runs of quorvane against a site whose every answer waits, set against the latency limit.

A run must make these round trips one after another: the front page, each listing page
it needs, then one post and one embed page; that chain times the per-request latency is
the latency limit. For each N a table shows the tool's wall time and its ratio to the
limit, CPU time per post, peak RSS (of one more run, under GNU time), and the wall time
of `curl --parallel` fetching the same addresses in the same order of dependency (front
and listing pages one by one, then all posts at once, then all embeds at once), the
floor of fetching alone on this machine and this site.

First table: nginx (bench/nginx_site.py) serves the sample site's pages as static files,
holding every answer --delay seconds with its echo module, so the site spends next to no
CPU; the latency is calibrated on a kept-alive connection before every row. With
--timeline N,... one run a protocol and N is told from nginx's access log: start-up,
each listing page, the spread of the post and embed requests, and the end.

Second table: the sample site itself (tests/site/site.py, Python), whose answers wait
--delay seconds.

Over HTTP/1.1 the tool reaches the site as its proxy. Over HTTP/2 with TLS, nginx
(started here, unprivileged, in a temporary folder, with a test CA made by openssl)
serves the pages or fronts the Python site; that needs a quorvane built with
-DQUORVANE_BASE_URL=https://localhost:<--h2-port>, which the script configures and
builds in the --h2-build folder. The same build also runs the https/1.1 rows (N = 200
and 1000) against nginx serving the pages over TLS without http2, where every post in
flight needs a TLS connection of its own.

Then the memory rows: peak RSS at the --mem-ns counts with --padding byte post pages.

Then the honest large runs: wall time, peak RSS and the most threads at the --honest-ns
counts (20,000 and 100,000) against the sample site answering at once, one run each; such
a run must complete under the run's limit on what it holds.

With --data FILE, the end-to-end rows also go to FILE as tab-separated columns (N,
limit, and the wall seconds of quorvane and of curl over each protocol; "-" where a
row was not run), the input of bench/results.gp.

Usage: bench/e2e_bench.py BUILD [--h2-build BUILD] [--nginx-ns 24,200,1000,10000] [--timeline 200,1000]
                          [--ns 24,100,200,500,1000] [--data FILE] ...
"""
import argparse
import math
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import statistics
import threading
import time
from pathlib import Path
from collections import namedtuple
from urllib.parse import urlsplit

from nginx_site import NginxProcess, NginxSite, pages_folder, test_ca, write_pages

ROOT = Path(__file__).resolve().parent.parent
SITE = ROOT / "tests" / "site" / "site.py"
SITE_HOST = "timestream.example"
CURL_PARALLEL_MAX = 300  # curl refuses more per process
CURL_PROCESSES = 4  # at once: up to 1,200 transfers in flight, a burst the listening socket's queue takes
RUN_LIMIT_SECONDS = 900


class Site:
    """The sample site as a child process; stopped on exit."""

    def __init__(self, per_page, pages, delay, padding=0, base=None):
        args = [sys.executable, str(SITE), "--per-page", str(per_page), "--listing-pages", str(pages),
                "--delay", str(delay)]
        if padding:
            args += ["--post-padding", str(padding)]
        if base:
            args += ["--base", base]
        self.log = tempfile.NamedTemporaryFile(prefix="qv-e2e-site-", suffix=".log")
        args += ["--log", self.log.name]
        self.per_page = per_page
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())

    def cpu(self):
        """User+sys seconds the site has used so far."""
        fields = Path(f"/proc/{self.proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def listing_pages_fetched(self):
        """Listing pages (/1, /2, ...) asked for so far."""
        targets = (line.split("\t")[2].strip() for line in Path(self.log.name).read_text().splitlines())
        return sum(1 for t in targets if urlsplit(t).path.strip("/").isdigit())

    def close(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Nginx(NginxProcess):
    """nginx as a TLS + HTTP/2 front of the site, with its own CA, in a temporary folder."""

    def __init__(self, port, upstream_port):
        super().__init__("qv-e2e-")
        d = self.dir
        try:
            self.ca = test_ca(d)
            self.start(f"""daemon off;
master_process off;
worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log warn;
worker_rlimit_nofile 40000;
events {{ worker_connections 20000; }}
http {{
{self.temp_paths()}  access_log off;
  keepalive_requests 1000000;
  http2_max_concurrent_streams 20000;
  upstream site {{ server 127.0.0.1:{upstream_port}; keepalive 2000; }}
  server {{
    listen 127.0.0.1:{port} ssl http2;
    ssl_certificate {d}/server.crt;
    ssl_certificate_key {d}/server.key;
    ssl_protocols TLSv1.2;
    location / {{
      proxy_pass http://site;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host {SITE_HOST};
      proxy_buffers 16 64k;
    }}
  }}
}}
""", port)
        except BaseException:
            self.close()
            raise


def h2_build(folder, port):
    """Configures and builds (or brings up to date) quorvane with the TLS front as its base."""
    folder = Path(folder)
    steps = [["cmake", "-S", str(ROOT), "-B", str(folder), "-DCMAKE_BUILD_TYPE=Release", "-DQUORVANE_TESTS=OFF",
              "-DQUORVANE_BENCH=OFF", f"-DQUORVANE_BASE_URL=https://localhost:{port}"],
             ["cmake", "--build", str(folder), "--target", "quorvane", "-j", str(min(2, os.cpu_count() or 1))]]
    for step in steps:
        done = subprocess.run(step, capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"e2e_bench: {' '.join(step)} failed:\n{done.stdout[-2000:]}{done.stderr[-2000:]}")
    return folder / "bin" / "quorvane"


def listing_pages_needed(n, per_page):
    """Listing pages the walk fetches: while fewer than N links are held."""
    return max(0, math.ceil(n / per_page) - 1)


def latency_limit(n, per_page, latency):
    """The round trips a run makes one after another (front page, listing pages, a post, its
    embed page) times the latency of one."""
    return (1 + listing_pages_needed(n, per_page) + 2) * latency


START_RUNS = 21
Run = namedtuple("Run", "wall cpu status size started ended")  # started, ended: time.time()


def _all_files_allowed():
    """In the child: the soft open-file limit raised to the hard one."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def run_tool(binary, n, env, raise_files=False):
    """One run: wall s, user+sys s, exit status, bytes of output, and the wall
    clock at the spawn and after the exit (to set against a server's log). With
    raise_files, the child may open as many files as the hard limit allows."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        started = time.time()
        start = time.monotonic()
        proc = subprocess.Popen([str(binary), str(n)], stdout=out, stderr=err, env=env,
                                preexec_fn=_all_files_allowed if raise_files else None)
        watchdog = threading.Timer(RUN_LIMIT_SECONDS, proc.kill)  # a hung run must not hang the table
        watchdog.start()
        status = None
        try:
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.monotonic() - start
            ended = time.time()
        finally:  # interrupted: no tool left running, no timer keeping this process alive
            watchdog.cancel()
            if status is None:
                proc.kill()
                proc.wait()
        proc.returncode = os.waitstatus_to_exitcode(status)
        size = out.tell()
        if proc.returncode != 0:
            err.seek(0)
            tail = err.read().decode(errors="replace").strip().splitlines()[-3:]
            print(f"e2e_bench: quorvane {n} failed ({proc.returncode}): " + " | ".join(tail), file=sys.stderr)
    return Run(wall, usage.ru_utime + usage.ru_stime, proc.returncode, size, started, ended)


class ThreadCensus:
    """The most threads a process had at once: its /proc status line "Threads:" read every
    CENSUS_PERIOD seconds on a thread of this script until the process has ended. The tool's
    threads live for the whole fan-out, so a sample meets its peak; a thread that lives for
    less than the period can be missed."""

    CENSUS_PERIOD = 0.0005

    def __init__(self, pid):
        self.pid = pid
        self.most = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _sample(self):
        path = f"/proc/{self.pid}/status"
        while not self._stop.is_set():
            try:
                with open(path) as f:
                    for line in f:
                        if line.startswith("Threads:"):
                            self.most = max(self.most, int(line.split()[1]))
                            break
            except (FileNotFoundError, ProcessLookupError):
                return
            time.sleep(self.CENSUS_PERIOD)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.most


def child_of(pid, bound=5.0):
    """The first child of `pid` (GNU time's: the tool), once it has one; None if none came."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        try:
            children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
        except FileNotFoundError:
            return None
        if children:
            return int(children[0])
        time.sleep(0.0002)
    return None


def counted_run(binary, n, env, raise_files=False):
    """(exit status, lines of standard error with GNU time's peak RSS in KiB last, most threads at
    once) of one run under GNU time and a ThreadCensus."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", str(binary), str(n)], stdout=subprocess.DEVNULL,
                                stderr=err, env=env, preexec_fn=_all_files_allowed if raise_files else None)
        tool = child_of(proc.pid)
        census = ThreadCensus(tool) if tool is not None else None
        try:
            returncode = proc.wait(timeout=RUN_LIMIT_SECONDS)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            threads = census.stop() if census is not None else 0
        err.seek(0)
        lines = err.read().decode(errors="replace").strip().splitlines()
    return returncode, lines, threads


def peak_rss(binary, n, env, raise_files=False):
    """(peak RSS KiB, exit status, most threads at once) of one more run, told by GNU time and a
    ThreadCensus. The exit status of a child that this process spawns gives no such figure: its
    peak counts this process's own memory, which the child shared until its exec. The census
    runs in this run only, so that its sampling costs none of the timed runs anything."""
    returncode, lines, threads = counted_run(binary, n, env, raise_files)
    last = lines[-1:]
    if returncode != 0 or not last or not last[0].isdigit():
        print(f"e2e_bench: quorvane {n} failed in the memory run ({returncode})", file=sys.stderr)
        return 0, returncode or 1, threads
    return int(last[0]), 0, threads


def curl_floor(stages, curl_args, env):
    """Wall seconds for curl to fetch the stages in order, or None when a transfer failed (a floor
    that skipped pages is no floor); a stage is ("one by one" | "at once", urls)."""
    start = time.monotonic()
    ok = True
    for mode, urls in stages:
        if not urls:
            continue
        if mode == "one by one":
            batches = [urls]
        else:
            batches = [urls[i:i + CURL_PARALLEL_MAX] for i in range(0, len(urls), CURL_PARALLEL_MAX)]
        procs = []
        try:
            for wave in range(0, len(batches), CURL_PROCESSES):
                for batch in batches[wave:wave + CURL_PROCESSES]:
                    config = "".join(f'url = "{u}"\noutput = "/dev/null"\n' for u in batch)
                    args = ["curl", "-sS", "--no-progress-meter", "--fail", "--config", "-", *curl_args]
                    if mode == "at once":
                        args += ["--parallel", "--parallel-max", str(len(batch))]
                    p = subprocess.Popen(args, stdin=subprocess.PIPE, env=env)
                    procs.append(p)
                    p.stdin.write(config.encode())
                    p.stdin.close()
                for p in procs[wave:]:
                    if p.wait() != 0:
                        print(f"e2e_bench: curl failed ({p.returncode}); its floor is left out", file=sys.stderr)
                        ok = False
        finally:  # interrupted: no curl left running
            for p in procs:
                if p.poll() is None:
                    p.kill()
                    p.wait()
    return time.monotonic() - start if ok else None


def stages_for(base, n, per_page):
    pages = listing_pages_needed(n, per_page)
    ids = range(1, n + 1)
    return [("one by one", [f"{base}/"] + [f"{base}/{k}" for k in range(1, pages + 1)]),
            ("at once", [f"{base}/video/{i}" for i in ids]),
            ("at once", [f"{base}/embed/{i}" for i in ids])]


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower()}
    env.update(extra)
    return env


Figures = namedtuple("Figures", "wall cpu rss status site_tool floor site_curl curl_cpu threads exit_ms")


def measure_runs(site, binary, n, env, curl=None, runs=1, raise_files=False):
    """Runs the tool (then curl, when given as (stages, args, env)) `runs` times against the site;
    medians of wall and CPU seconds, the peak RSS KiB of one more run, the first failed exit status, the
    site's CPU seconds a run for each, curl's median wall seconds (or None), the most threads the
    tool had at once, and, where the site logs when it answered (nginx), the median ms from the
    last answer to the tool's exit (else None)."""
    walls, cpus, rsses, exits, rc = [], [], [], [], 0
    site_start = site.cpu()
    for _ in range(runs):
        before = site.listing_pages_fetched()
        seen = len(site.requests()) if hasattr(site, "requests") else 0
        run = run_tool(binary, n, env, raise_files)
        walls.append(run.wall)
        cpus.append(run.cpu)
        rc = rc or run.status
        if hasattr(site, "requests"):
            exits.append(exit_after_last_answer(site, seen, run))
        pages, expected = site.listing_pages_fetched() - before, listing_pages_needed(n, site.per_page)
        if pages != expected:
            print(f"e2e_bench: quorvane {n} fetched {pages} listing pages, the limit counts {expected}",
                  file=sys.stderr)
    site_tool = (site.cpu() - site_start) / runs
    rss, status, threads = peak_rss(binary, n, env, raise_files)
    rsses.append(rss)
    rc = rc or status
    floor = site_curl = curl_cpu = None
    if curl is not None:
        curl_start = site.cpu()
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        floors = [curl_floor(*curl) for _ in range(runs)]
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        site_curl = (site.cpu() - curl_start) / runs
        floor = None if None in floors else statistics.median(floors)
        # The curl processes are this script's only children in the meantime.
        curl_cpu = (after.ru_utime + after.ru_stime - children.ru_utime - children.ru_stime) / runs
    exits = [e for e in exits if e is not None]
    return Figures(statistics.median(walls), statistics.median(cpus), max(rsses), rc, site_tool, floor, site_curl,
                   curl_cpu, threads, statistics.median(exits) if exits else None)


def exit_after_last_answer(site, seen, run):
    """Ms from the last answer nginx logged after the first `seen` of its log to the run's end."""
    time.sleep(0.05)  # nginx logs a request just after its answer has gone
    ends = [r[1] for r in site.requests()[seen:]]
    return (run.ended - max(ends)) * 1000 if ends else None


def measure(label, site, binary, n, limit, env, curl=None, runs=1):
    """measure_runs, printed as a row of the sample site's table; returns (peak RSS KiB, exit
    status, (wall ratio, curl ratio or None, CPU ms a post))."""
    f = measure_runs(site, binary, n, env, curl, runs)
    floor_text = (f"{f.floor:8.3f} {f.floor / limit:6.2f} {f.site_curl:7.2f}" if f.floor is not None
                  else f"{'-':>8} {'-':>6} {'-':>7}")
    bad = "" if f.status == 0 else f"  FAILED ({f.status})"
    print(f"{label:<10} {n:>6} {f.wall:8.3f} {limit:8.3f} {f.wall / limit:6.2f} {f.cpu * 1000 / n:9.3f} "
          f"{f.rss / 1024:8.1f} {f.site_tool:7.2f} {floor_text} {os.getloadavg()[0]:5.1f}{bad}", flush=True)
    return f.rss, f.status, (f.wall / limit, None if f.floor is None else f.floor / limit, f.cpu * 1000 / n)


def header(title):
    print(title)
    print(f"{'protocol':<10} {'N':>6} {'wall s':>8} {'limit s':>8} {'ratio':>6} {'CPU ms/N':>9} "
          f"{'RSS MiB':>8} {'site s':>7} {'curl s':>8} {'ratio':>6} {'site s':>7} {'load':>5}")


# https over HTTP/1.1: the HTTP/2+TLS build against the same site with http2 off, at these N
# only: every post opens a TLS connection of its own.
HTTPS1 = "https/1.1"
HTTPS1_NS = {200, 1000}


def protocol_ns(protocol, ns):
    return [n for n in ns if protocol != HTTPS1 or n in HTTPS1_NS]


NginxRow = namedtuple("NginxRow", "ratio floor cpu rss limit curl_cpu threads exit_ms")


def nginx_rows(tools, ns, sites, args):
    """The nginx-backed table: for each protocol of `tools` ({protocol: binary}) and each N, the
    per-request latency calibrated on a kept-alive connection, the limit it gives, the tool's
    and curl's wall times; returns ({(protocol, N): (wall ratio, curl ratio or None, CPU ms a
    post, peak RSS KiB)}, failed)."""
    per_page = args.per_page
    print(f"nginx {nginx_version()}, one process, every answer held {args.delay * 1000:.0f} ms by "
          f"its echo module, static pages; HTTP/1.1 through it as the proxy, HTTP/2 with TLS directly, "
          f"{HTTPS1} (TLS without http2) directly at N = {', '.join(map(str, sorted(HTTPS1_NS)))}; "
          f"latency = one request on a kept-alive connection (curl, median of 7 after the first); "
          f"limit = (front + listing pages + post + embed) x latency; RSS = peak of one more run, told by GNU time; "
          f"nginx s = CPU seconds nginx spent "
          f"a run of the tool; curl: up to {CURL_PARALLEL_MAX * CURL_PROCESSES} transfers in flight; "
          f"medians of {args.runs} runs (N > 1000: {args.big_runs}, with the soft open-file limit raised to the hard "
          f"one, {resource.getrlimit(resource.RLIMIT_NOFILE)[1]}); threads = the most the tool had at once "
          f"(in the RSS run); exit ms = from the last answer in nginx's log to the tool's end (median)")
    print(f"{'protocol':<10} {'N':>6} {'lat ms':>6} {'limit s':>8} {'wall s':>8} {'ratio':>6} {'curl s':>8} "
          f"{'ratio':>6} {'CPU ms/N':>9} {'RSS MiB':>8} {'threads':>7} {'exit ms':>7} {'nginx s':>7} {'load':>5}")
    rows, failed = {}, False
    starts = {protocol: start_floor(binary) for protocol, binary in tools.items()}
    for protocol, binary in tools.items():
        with sites(protocol) as site:
            env = clean_env(**site_env(site))
            for n in protocol_ns(protocol, ns):
                latency = site.calibrate(clean_env())
                limit = latency_limit(n, per_page, latency)
                curl = None if args.no_curl else (stages_for(site.base(), n, per_page), site.curl_args(),
                                                  clean_env())
                big = n > 1000
                seen = len(site.requests())
                f = measure_runs(site, binary, n, env, curl, args.big_runs if big else args.runs, raise_files=big)
                failed |= not answered(site, seen)
                floor = f"{f.floor:8.3f} {f.floor / limit:6.2f}" if f.floor is not None else f"{'-':>8} {'-':>6}"
                bad = "" if f.status == 0 else f"  FAILED ({f.status})"
                exit_text = f"{f.exit_ms:7.1f}" if f.exit_ms is not None else f"{'-':>7}"
                print(f"{protocol:<10} {n:>6} {latency * 1000:6.1f} {limit:8.3f} {f.wall:8.3f} {f.wall / limit:6.2f} "
                      f"{floor} {f.cpu * 1000 / n:9.3f} {f.rss / 1024:8.1f} {f.threads:7d} {exit_text} "
                      f"{f.site_tool:7.2f} {os.getloadavg()[0]:5.1f}{bad}", flush=True)
                rows[protocol, n] = NginxRow(f.wall / limit, None if f.floor is None else f.floor / limit,
                                             f.cpu * 1000 / n, f.rss, limit,
                                             None if f.curl_cpu is None else f.curl_cpu * 1000 / n, f.threads,
                                             f.exit_ms)
                failed |= f.status != 0
    start_rss = {protocol: start_peak_rss(binary) for protocol, binary in tools.items()}
    for protocol, seconds in starts.items():
        print(f"{protocol:<10} start-up floor: {seconds * 1000:.1f} ms from the spawn to the exit of the same "
              f"program when it loads its libraries and stops at once (no count given), median of {START_RUNS}; "
              f"peak RSS {start_rss[protocol] / 1024:.1f} MiB")
    return rows, starts, start_rss, failed


def start_floor(binary):
    """Wall seconds of the tool started without a count: it loads every library, writes its usage
    line and exits; a run can end no sooner than this beyond the limit."""
    walls = []
    for _ in range(START_RUNS):
        start = time.monotonic()
        subprocess.run([str(binary)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=clean_env())
        walls.append(time.monotonic() - start)
    return statistics.median(walls)


def start_peak_rss(binary):
    """Peak RSS KiB of the tool started without a count, told by GNU time."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", str(binary)], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env=clean_env())
    last = done.stderr.strip().splitlines()[-1:]
    return int(last[0]) if last and last[0].isdigit() else 0


def answered(site, seen):
    """Whether nginx answered every request after the first `seen` of its log with a page."""
    bad = site.failures(seen)
    if bad:
        print(f"e2e_bench: nginx answered {bad} requests without a page (status other than 200)", file=sys.stderr)
    return bad == 0


def site_env(site):
    """The tool's environment for an nginx site: the proxy, or the test CA."""
    if site.proxy():
        return {"HTTP_PROXY": site.proxy(), "http_proxy": site.proxy()}
    return {"SSL_CERT_FILE": site.ca}


def nginx_version():
    done = subprocess.run([shutil.which("nginx") or "/usr/sbin/nginx", "-v"], capture_output=True, text=True)
    return done.stderr.strip().rsplit("/", 1)[-1]


def timelines(tools, ns, sites, args):
    """One run a protocol and N against the nginx site, told from nginx's access log: each
    request's start is its end ($msec) less its time ($request_time), in ms from the spawn."""
    failed = False
    for protocol, binary in tools.items():
        with sites(protocol) as site:
            env = clean_env(**site_env(site))
            for n in protocol_ns(protocol, ns):
                latency = site.calibrate(clean_env())
                seen = len(site.requests())
                run = run_tool(binary, n, env, raise_files=n > 1000)
                failed |= run.status != 0
                time.sleep(0.05)  # nginx logs a request just after its answer has gone
                failed |= not answered(site, seen)
                print_timeline(protocol, n, run, latency, site.requests()[seen:], args.per_page)
    return failed


def print_timeline(protocol, n, run, latency, requests, per_page):
    def ms(t):
        return (t - run.started) * 1000

    def spread(kind):
        chosen = [r for r in requests if r[3].startswith(f"/{kind}/")]
        if not chosen:
            return f"{kind}: none"
        starts, ends = [r[0] for r in chosen], [r[1] for r in chosen]
        return (f"{kind}: {len(chosen)} requests, starts {ms(min(starts)):.0f} to {ms(max(starts)):.0f} "
                f"(spread {(max(starts) - min(starts)) * 1000:.0f} ms), answers {ms(min(ends)):.0f} to "
                f"{ms(max(ends)):.0f} (spread {(max(ends) - min(ends)) * 1000:.0f} ms)")

    limit = latency_limit(n, per_page, latency)
    print(f"timeline, {protocol}, N = {n}: wall {run.wall:.3f} s, limit {limit:.3f} s (latency "
          f"{latency * 1000:.1f} ms), ratio {run.wall / limit:.2f}, load {os.getloadavg()[0]:.1f}; ms from the spawn")
    if not requests:
        print("  no requests")
        return
    print(f"  spawn to the first request: {ms(requests[0][0]):.0f}")
    walk = [r for r in requests if r[3] == "/" or r[3].strip("/").isdigit()]
    steps = []
    for r in walk:
        name = "front page" if r[3] == "/" else f"listing page {r[3].strip('/')}"
        print(f"  {name}: {ms(r[0]):.0f} to {ms(r[1]):.0f}")
    for before, after in zip(walk, walk[1:]):
        steps.append((after[0] - before[1]) * 1000)
    if steps:
        print(f"  between one page's answer and the next page's request: median {statistics.median(steps):.1f} ms, "
              f"largest {max(steps):.1f} ms")
    posts = [r[0] for r in requests if r[3].startswith("/video/")]
    if walk and posts:
        print(f"  last page's answer to the first post request: {(min(posts) - walk[-1][1]) * 1000:.0f}")
    print("  " + spread("video"))
    print("  " + spread("embed"))
    last = max(r[1] for r in requests)
    print(f"  last answer to the exit: {(run.ended - last) * 1000:.0f}")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))  # cleans up as Ctrl-C does
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build", help="build folder with bin/quorvane (base http://timestream.example)")
    p.add_argument("--h2-build", help="build folder for a quorvane whose base is https://localhost:H2PORT "
                                      "(configured and built here)")
    p.add_argument("--h2-port", type=int, default=18443)
    p.add_argument("--nginx-ns", default="24,200,1000,10000", help="N of the nginx-backed rows")
    p.add_argument("--big-runs", type=int, default=3, help="runs a row of the nginx-backed table for N > 1000")
    p.add_argument("--timeline", default="", help="comma-separated N: one run each against the nginx site, "
                                                  "told request by request from its access log")
    p.add_argument("--ns", default="24,100,200,500,1000", help="N of the sample site's rows")
    p.add_argument("--mem-ns", default="1000,10000")
    p.add_argument("--padding", type=int, default=100_000, help="post page filler bytes for the memory rows")
    p.add_argument("--honest-ns", default="20000,100000", help="N of the honest large runs (no delay, one run each)")
    p.add_argument("--per-page", type=int, default=24)
    p.add_argument("--delay", type=float, default=0.05)
    p.add_argument("--no-curl", action="store_true")
    p.add_argument("--data", help="write the sample site's end-to-end wall times to this tab-separated file")
    p.add_argument("--runs", type=int, default=3, help="runs a row; the row shows medians")
    p.add_argument("--nice", type=int, default=0,
                   help="niceness for this script and its children (negative needs root): "
                        "shields the runs from other work on a busy machine")
    args = p.parse_args()
    if args.nice:
        os.setpriority(os.PRIO_PROCESS, 0, args.nice)

    tool = Path(args.build) / "bin" / "quorvane"
    if not tool.exists():
        sys.exit(f"e2e_bench: no {tool}")

    def numbers(text):
        return [int(x) for x in text.split(",") if x]
    ns, mem_ns, nginx_ns, timeline_ns, honest_ns = map(
        numbers, (args.ns, args.mem_ns, args.nginx_ns, args.timeline, args.honest_ns))
    per_page, delay = args.per_page, args.delay
    failed = False
    ratios = {}  # (protocol, N) -> (wall ratio, curl ratio or None, CPU ms a post)
    previous = read_data(args.data) if args.data else {}

    def limit_for(n):
        return latency_limit(n, per_page, delay)

    tools = {"HTTP/1.1": tool}
    if args.h2_build:
        tools["HTTP/2+TLS"] = h2_build(args.h2_build, args.h2_port)
        tools[HTTPS1] = tools["HTTP/2+TLS"]  # the same address, the site without http2
    print(f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f}, niceness {os.getpriority(os.PRIO_PROCESS, 0)}")

    nginx_ratios = {}
    if nginx_ns or timeline_ns:
        with pages_folder() as pages:
            bases = {"HTTP/1.1": f"http://{SITE_HOST}", "HTTP/2+TLS": f"https://localhost:{args.h2_port}",
                     HTTPS1: f"https://localhost:{args.h2_port}"}
            for protocol in tools:
                write_pages(Path(pages, protocol.replace("/", "")), bases[protocol], per_page,
                            max(nginx_ns + timeline_ns))

            def sites(protocol):
                tls = protocol != "HTTP/1.1"
                return NginxSite(Path(pages, protocol.replace("/", "")), delay, per_page, tls=tls,
                                 port=args.h2_port if tls else None, http2=protocol != HTTPS1)
            if nginx_ns:
                print()
                print("end to end against nginx")
                nginx_ratios, starts, start_rss, bad = nginx_rows(tools, nginx_ns, sites, args)
                failed |= bad
            if timeline_ns:
                print()
                failed |= timelines(tools, timeline_ns, sites, args)

    if ns or mem_ns:
        print()
        print(f"sample site (tests/site/site.py, Python): delay {delay * 1000:.0f} ms on every answer, {per_page} "
              f"links a page; limit = (front + listing pages + post + embed) x delay; ratio = wall / limit; CPU = "
              f"user+sys of quorvane; site s = CPU seconds the sample site spent serving; load = 1-minute load "
              f"average after the row")
    if ns:
        header("end to end")
    for n in ns:
        with Site(per_page, listing_pages_needed(n, per_page), delay) as site:
            proxy = f"http://127.0.0.1:{site.port}"
            curl = None if args.no_curl else (stages_for(f"http://{SITE_HOST}", n, per_page),
                                              ["-x", proxy, "--http1.1"], clean_env())
            _, rc, ratios["HTTP/1.1", n] = measure("HTTP/1.1", site, tool, n, limit_for(n),
                                                   clean_env(HTTP_PROXY=proxy, http_proxy=proxy), curl,
                                                   args.runs)
        failed |= rc != 0

    if args.h2_build:
        h2_tool = tools["HTTP/2+TLS"]
        base = f"https://localhost:{args.h2_port}"
        for n in ns:
            with Site(per_page, listing_pages_needed(n, per_page), delay, base=base) as site, \
                    Nginx(args.h2_port, site.port) as nginx:
                env = clean_env(SSL_CERT_FILE=nginx.ca)
                curl = None if args.no_curl else (stages_for(base, n, per_page),
                                                  ["--http2", "--cacert", nginx.ca], env)
                _, rc, ratios["HTTP/2+TLS", n] = measure("HTTP/2+TLS", site, h2_tool, n, limit_for(n),
                                                         env, curl, args.runs)
            failed |= rc != 0

    if args.data and ns:
        write_data(args.data, ns, ratios, limit_for)

    rss_by_n = {}
    if mem_ns:
        print()
        header(f"memory against N ({args.padding // 1000} KB post pages, HTTP/1.1)")
        for n in mem_ns:
            with Site(per_page, listing_pages_needed(n, per_page), delay, padding=args.padding) as site:
                proxy = f"http://127.0.0.1:{site.port}"
                rss_by_n[n], rc, _ = measure("HTTP/1.1", site, tool, n, limit_for(n),
                                                clean_env(HTTP_PROXY=proxy, http_proxy=proxy), runs=1)
            failed |= rc != 0
        if len(mem_ns) >= 2:
            lo, hi = mem_ns[0], mem_ns[-1]
            print(f"peak RSS at N = {hi} / at N = {lo}: {rss_by_n[hi] / rss_by_n[lo]:.2f}")
    if honest_ns:
        failed |= honest_rows(tool, honest_ns, per_page)
    if nginx_ratios:
        print_nginx_targets(nginx_ratios, starts, start_rss)
    if ratios or rss_by_n:
        print_targets(ratios, rss_by_n, previous, limit_for)
    return 1 if failed else 0


def honest_rows(tool, ns, per_page):
    """Wall time and peak RSS of one run at each N against the sample site answering at once; True
    when a run failed."""
    print()
    print(f"honest large runs: the sample site answering at once, {per_page} links a page, HTTP/1.1, one run "
          f"each (RSS and the most threads at once of one more run)")
    print(f"{'N':>8} {'wall s':>8} {'RSS MiB':>8} {'threads':>7} {'load':>5}")
    failed = False
    rss_by_n = {}
    for n in ns:
        with Site(per_page, listing_pages_needed(n, per_page), 0) as site:
            proxy = f"http://127.0.0.1:{site.port}"
            env = clean_env(HTTP_PROXY=proxy, http_proxy=proxy)
            run = run_tool(tool, n, env)
            rss, status, threads = peak_rss(tool, n, env)
        bad = "" if run.status == 0 and status == 0 else f"  FAILED ({run.status or status})"
        print(f"{n:>8} {run.wall:8.3f} {rss / 1024:8.1f} {threads:7d} {os.getloadavg()[0]:5.1f}{bad}", flush=True)
        failed |= bool(bad)
        rss_by_n[n] = rss
    for n in ns:
        if n in RSS_TARGETS_MIB:
            print_rss_target(n, rss_by_n[n], "honest run", "see bench/memory_bench.py for where it goes")
    return failed


def write_data(path, ns, ratios, limit_for):
    """One line an N: N, limit s, then quorvane s and curl s for HTTP/1.1 and HTTP/2+TLS."""
    def seconds(protocol, n, which):
        row = ratios.get((protocol, n))
        value = None if row is None else row[which]
        return "-" if value is None else f"{value * limit_for(n):.3f}"
    lines = ["# N\tlimit_s\tquorvane_http1.1_s\tcurl_http1.1_s\tquorvane_http2_tls_s\tcurl_http2_tls_s"]
    for n in ns:
        cells = [str(n), f"{limit_for(n):.3f}"]
        for protocol in ("HTTP/1.1", "HTTP/2+TLS"):
            cells += [seconds(protocol, n, 0), seconds(protocol, n, 1)]
        lines.append("\t".join(cells))
    Path(path).write_text("\n".join(lines) + "\n")


def read_data(path):
    """{(protocol, N): quorvane's wall s} from a file write_data wrote before, if there is one."""
    try:
        lines = Path(path).read_text().splitlines()
    except FileNotFoundError:
        return {}
    walls = {}
    for line in lines:
        if line.startswith("#") or not line.strip():
            continue
        cells = line.split("\t")
        for protocol, cell in (("HTTP/1.1", cells[2]), ("HTTP/2+TLS", cells[4])):
            if cell != "-":
                walls[protocol, int(cells[0])] = float(cell)
    return walls


# The nginx-backed table's targets: wall / limit at most this, by (protocol, N).
WALL_TARGETS = {("HTTP/1.1", 24): 1.10, ("HTTP/1.1", 200): 1.07, ("HTTP/1.1", 1000): 1.05, ("HTTP/1.1", 10000): 1.03,
                ("HTTP/1.1", 100000): 1.03, ("HTTP/2+TLS", 200): 1.07, ("HTTP/2+TLS", 1000): 1.07,
                ("HTTP/2+TLS", 10000): 1.07, (HTTPS1, 200): 1.10, (HTTPS1, 1000): 1.10}
CPU_TARGET_MS = 0.35  # a post, at N = 1000, over HTTP/1.1: the TLS rows add the cipher's work
CPU_TARGET_PROTOCOL = "HTTP/1.1"
EXIT_TARGET_MS = 3.0  # from the last answer to the process's end, every row up to EXIT_TARGET_MAX_N
EXIT_TARGET_MAX_N = 1000
RSS_TARGETS_MIB = {10000: 40, 100000: 140}  # peak, at these N (nginx rows, and the honest runs)
THREADS_ABOVE_CORES = 8  # the most threads at N = 1000 stay under cores + this


def print_nginx_targets(rows, starts, start_rss):
    """The nginx-backed table's targets: met, or missed with the floor beside it: curl --parallel's
    ratio and CPU, the ratio the start-up alone leaves as the best reachable, the peak RSS of the
    tool started without a count."""
    print()
    print("targets, against nginx")
    for (protocol, n), row in sorted(rows.items()):
        target = WALL_TARGETS.get((protocol, n))
        if target is None:
            continue
        verdict = "met" if row.ratio <= target else "MISSED"
        if row.ratio > target and row.floor is not None:
            verdict += f"; curl --parallel alone: {row.floor:.2f}" + (", over the target too" if row.floor > target else "")
        if row.ratio > target:
            best = (row.limit + starts[protocol]) / row.limit
            verdict += f"; start-up alone leaves {best:.2f}" + (", over the target too" if best > target else "")
        print(f"  wall / limit at N = {n} <= {target:.2f}, {protocol}: {row.ratio:.3f} {verdict}")
    for (protocol, n), row in sorted(rows.items()):
        if row.exit_ms is not None and n <= EXIT_TARGET_MAX_N:
            print(f"  last answer to exit <= {EXIT_TARGET_MS:.0f} ms at N = {n}, {protocol}: {row.exit_ms:.1f} ms "
                  f"{'met' if row.exit_ms <= EXIT_TARGET_MS else 'MISSED'}")
    cores = os.cpu_count() or 1
    for protocol in sorted({protocol for protocol, _ in rows}):
        if (protocol, 1000) in rows:
            row = rows[protocol, 1000]
            if protocol == CPU_TARGET_PROTOCOL:
                verdict = "met" if row.cpu <= CPU_TARGET_MS else "MISSED"
                if row.cpu > CPU_TARGET_MS and row.curl_cpu is not None:
                    verdict += (f"; curl --parallel alone spends {row.curl_cpu:.2f} ms a post fetching the same "
                                f"pages" + (", over the target too" if row.curl_cpu > CPU_TARGET_MS else ""))
                print(f"  CPU a post at N = 1000 <= {CPU_TARGET_MS} ms, {protocol}: {row.cpu:.2f} ms {verdict}")
            bound = cores + THREADS_ABOVE_CORES
            print(f"  threads at N = 1000 under cores + {THREADS_ABOVE_CORES} = {bound}, {protocol}: {row.threads} "
                  f"{'met' if row.threads < bound else 'MISSED'}")
        for n, target in sorted(RSS_TARGETS_MIB.items()):
            if (protocol, n) in rows:
                print_rss_target(n, rows[protocol, n].rss, protocol,
                                 f"the tool started without a count peaks at {start_rss[protocol] / 1024:.1f} MiB")


def print_rss_target(n, rss_kib, what, floor):
    """One peak RSS target's line: met, or missed with `floor` beside it."""
    target = RSS_TARGETS_MIB[n]
    mib = rss_kib / 1024
    verdict = "met" if mib <= target else f"MISSED; {floor}"
    print(f"  peak RSS at N = {n} <= {target} MiB, {what}: {mib:.1f} MiB {verdict}")


def print_targets(ratios, rss_by_n, previous, limit_for):
    """One line a target: met, or missed with what curl alone reaches on the same machine and site."""
    print()
    print("targets, sample site")
    for n, target in ((200, 1.15), (1000, 1.30)):
        for (protocol, m), (ratio, floor, _) in sorted(ratios.items()):
            if m != n:
                continue
            verdict = "met" if ratio <= target else "MISSED"
            if ratio > target and floor is not None:
                verdict += (f"; curl --parallel alone: {floor:.2f}" +
                            (", so fetching alone misses it here too" if floor > target else ""))
            print(f"  wall / limit at N = {n} <= {target:.2f}, {protocol}: {ratio:.2f} {verdict}")
    if ratios:
        # Parsing is a small part (parse_bench's throughput); the whole is the upper bound.
        n = max(m for _, m in ratios)
        for (protocol, m), (_, _, cpu) in sorted(ratios.items()):
            if m == n:
                print(f"  CPU a post under 1 ms beyond parsing, {protocol} at N = {n}: {cpu:.2f} ms in all "
                      f"{'met' if cpu < 1 else 'see parse_bench for the parsing share'}")
    if len(rss_by_n) >= 2:
        lo, hi = min(rss_by_n), max(rss_by_n)
        growth = rss_by_n[hi] / rss_by_n[lo]
        print(f"  peak RSS at N = {hi} under twice that at N = {lo}: {growth:.2f} "
              f"{'met' if growth < 2 else 'MISSED'}")
    # No slower than the figures the data file held before this run (5% for noise).
    for (protocol, n), (ratio, _, _) in sorted(ratios.items()):
        if (protocol, n) in previous:
            wall, before = ratio * limit_for(n), previous[protocol, n]
            print(f"  no slower than the previous data file, {protocol} at N = {n}: {wall:.3f} s, before "
                  f"{before:.3f} s {'met' if wall <= before * 1.05 else 'MISSED'}")


if __name__ == "__main__":
    sys.exit(main())
