"""The sample site's pages served by nginx, so that the site is never the bottleneck.

The pages are the ones tests/site/site.py makes (its own page builder, imported), written
once as static files into a temporary folder: the front page, the numbered listing
pages, the post pages and their embed pages. nginx (one process, unprivileged, its own
prefix, pid, logs and temporary paths in that folder) holds every answer `delay`
seconds with the echo module, then serves the file from a named location. It answers
proxy requests (absolute-form request lines: nginx takes the host from the address and
the single server is the default one) over HTTP/1.1, or HTTP/2 with TLS directly.

Every request goes to an access log of "$msec $request_time $status $request_uri":
nginx's clock at the end of the answer and the time it took, so the start is
msec - request_time. The benchmark reads it for the listing page count and timelines.
"""
import importlib.util
import math
import os
import resource
import shutil
import socket
import statistics
import subprocess
import tempfile
import time
from argparse import Namespace
from pathlib import Path
from urllib.parse import urlsplit

ROOT = Path(__file__).resolve().parent.parent
SITE = ROOT / "tests" / "site" / "site.py"
ECHO_MODULE = "/usr/lib/nginx/modules/ngx_http_echo_module.so"  # Debian's libnginx-mod-http-echo
FRONT_FILE = "front.html"  # "/" itself is a folder


def _page_builder(base, per_page, listing_pages):
    """The sample site's own page builder, for the same markup byte for byte."""
    spec = importlib.util.spec_from_file_location("qv_sample_site", SITE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    args = Namespace(per_page=per_page, listing_pages=listing_pages, past_last="empty", front=None,
                     direct=False, base=base, images="http", post_padding=0, embed_padding=0, post_nesting=0,
                     post_tail=None, log=None)
    return module.Site(args)


def write_pages(folder, base, per_page, max_n):
    """Writes every page a run of up to max_n posts can ask for: listing pages up to one
    past the last one such a run needs, and every post they name with its embed page."""
    pages = math.ceil(max_n / per_page) + 1
    builder = _page_builder(base, per_page, pages)
    folder = Path(folder)
    (folder / "video").mkdir(parents=True)
    (folder / "embed").mkdir()

    def write(relative, answer):
        status, _, body, _ = answer
        if status != 200:
            raise RuntimeError(f"sample site page {relative}: status {status}")
        (folder / relative).write_bytes(body)

    write(FRONT_FILE, builder.answer("/", {}))
    for k in range(1, pages + 1):
        write(str(k), builder.answer(f"/{k}", {}))
    for post in range(1, (pages + 1) * per_page + 1):
        write(f"video/{post}", builder.answer(f"/video/{post}", {}))
        write(f"embed/{post}", builder.answer(f"/embed/{post}", {}))


def pages_folder():
    """A temporary folder for the pages: in memory where there is a tmpfs, since tens of
    thousands of small files are slow to remove from a busy disk."""
    shm = Path("/dev/shm")
    return tempfile.TemporaryDirectory(prefix="qv-e2e-pages-", dir=shm if shm.is_dir() else None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepting(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def test_ca(folder):
    """A test CA and a certificate for localhost and 127.0.0.1 it signed; returns the CA's path."""
    d = str(folder)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
            "-subj", "/CN=Bench CA", "-keyout", d + "/ca.key", "-out", d + "/ca.crt")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-subj", "/CN=localhost", "-keyout", d + "/server.key", "-out", d + "/server.csr")
    Path(d, "ext.cnf").write_text("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", d + "/ext.cnf", "-out", d + "/server.crt")
    return d + "/ca.crt"


class NginxProcess:
    """nginx run from a configuration in its own temporary folder (prefix, pid, logs, temporary
    paths); stopped, and the folder removed, on close."""

    def __init__(self, prefix):
        self.dir = Path(tempfile.mkdtemp(prefix=prefix))
        self.proc = None
        (self.dir / "tmp").mkdir()

    def start(self, conf, port):
        """Starts nginx with `conf` and waits until it accepts connections on `port`."""
        d = self.dir
        (d / "nginx.conf").write_text(conf)
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.proc = subprocess.Popen([nginx, "-p", str(d), "-c", str(d / "nginx.conf"), "-e", str(d / "error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(200):
            if self.proc.poll() is not None:
                break
            if accepting(port):
                return
            time.sleep(0.025)
        error = self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""
        log = d / "error.log"
        raise RuntimeError("nginx did not start: " + error + (log.read_text() if log.exists() else ""))

    def temp_paths(self):
        """The http block's temporary paths, all in the folder."""
        return "".join(f"  {kind}_temp_path {self.dir}/tmp;\n"
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))

    def close(self):
        if self.proc is not None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class NginxSite(NginxProcess):
    """nginx serving the pages of `pages` (a folder made by write_pages) with `delay` on
    every answer; over TLS on `port` when tls, with HTTP/2 unless http2 is false, else
    plain HTTP/1.1 on a free port (to be used as an HTTP proxy)."""

    def __init__(self, pages, delay, per_page, tls=False, port=None, http2=True):
        super().__init__("qv-nginx-")
        self.per_page, self.delay, self.tls, self.http2 = per_page, delay, tls, http2
        try:
            self._start(Path(pages), port)
        except BaseException:
            self.close()
            raise

    def _start(self, pages, port):
        d = self.dir
        self.port = port or free_port()
        self.ca = test_ca(d) if self.tls else None
        self.log = d / "access.log"
        files = _open_file_limit()
        listen = (f"listen 127.0.0.1:{self.port} ssl{' http2' if self.http2 else ''} backlog=4096;\n    ssl_certificate {d}/server.crt;\n"
                  f"    ssl_certificate_key {d}/server.key;\n    ssl_protocols TLSv1.2;"
                  if self.tls else f"listen 127.0.0.1:{self.port} default_server backlog=4096;")
        conf = f"""load_module {ECHO_MODULE};
daemon off;
master_process off;
worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log warn;
worker_rlimit_nofile {files};
events {{ worker_connections {files - 64}; multi_accept on; }}
http {{
{self.temp_paths()}  log_format timeline '$msec $request_time $status $request_uri';
  access_log {self.log} timeline;
  default_type text/html;
  sendfile on;
  keepalive_requests 1000000;
  keepalive_timeout 300s;
  http2_max_concurrent_streams 20000;
  server {{
    {listen}
    server_name timestream.example localhost;
    location / {{
      echo_sleep {self.delay};
      echo_exec @file;
    }}
    location @file {{
      root {pages};
      try_files $uri ${{uri}}{FRONT_FILE} =404;
    }}
  }}
}}
"""
        self.start(conf, self.port)

    def base(self):
        return f"https://localhost:{self.port}" if self.tls else "http://timestream.example"

    def proxy(self):
        return None if self.tls else f"http://127.0.0.1:{self.port}"

    def curl_args(self):
        if self.tls:
            return ["--http2" if self.http2 else "--http1.1", "--cacert", self.ca]
        return ["-x", self.proxy(), "--http1.1"]

    def cpu(self):
        """User+sys seconds nginx has used so far."""
        fields = Path(f"/proc/{self.proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def requests(self):
        """Every request logged so far: (start s, end s, status, target), in the log's order."""
        out = []
        for line in self.log.read_text().splitlines():
            msec, took, status, target = line.split(" ", 3)
            end = float(msec)
            out.append((end - float(took), end, int(status), target))
        return out

    def failures(self, since=0):
        """Requests after the first `since` in the log that were not answered 200: a missing page
        would be parsed like any other, so a run with one does not count."""
        return sum(1 for _, _, status, _ in self.requests()[since:] if status != 200)

    def listing_pages_fetched(self):
        return sum(1 for _, _, _, t in self.requests() if urlsplit(t).path.strip("/").isdigit())

    def calibrate(self, env, requests=8):
        """Seconds one request costs on a kept-alive connection: curl asks for the front page
        `requests` times on one connection; the first (connect, TLS) is left out."""
        args = ["curl", "-sS", "--fail", *self.curl_args(), "-w", "%{time_total} %{num_connects}\n"]
        for _ in range(requests):
            args += ["-o", "/dev/null", self.base() + "/"]
        done = subprocess.run(args, capture_output=True, text=True, env=env)
        if done.returncode != 0:
            raise RuntimeError("calibration failed: " + done.stderr)
        rows = [line.split() for line in done.stdout.split("\n") if line]
        if any(int(connects) != 0 for _, connects in rows[1:]):
            raise RuntimeError("calibration: the connection was not kept alive")
        return statistics.median(float(t) for t, _ in rows[1:])


def _open_file_limit():
    """Open files for nginx: enough for every connection of the tool and of curl's floor."""
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY:
        return 40000
    return hard if os.geteuid() != 0 else max(hard, 40000)
