#!/usr/bin/env python3
"""A run of the tool against nginx at its shipped HTTP/2 defaults: the benchmark's nginx
site (bench/nginx_site.py) without the raised keepalive_requests, keepalive_timeout and
http2_max_concurrent_streams, so nginx ends each connection gracefully after 1,000
requests and allows 128 streams at once.

Usage: bench/shipped_defaults.py TOOL [N]

TOOL is a build of the tool whose base address is https://localhost:PORT (PORT 18643
unless QV_PORT says otherwise), such as build/tests/interop/quorvane_interop_local.
Prints the tool's exit status, the run's time, the galleries' post count and the
requests nginx answered.
"""
import os
import subprocess
import sys
import time

import nginx_site

RAISED = ("keepalive_requests", "keepalive_timeout", "http2_max_concurrent_streams")


class ShippedNginx(nginx_site.NginxSite):
    def start(self, conf, port):
        conf = "\n".join(line for line in conf.splitlines() if line.strip().split(" ")[0] not in RAISED)
        super().start(conf, port)


def main():
    tool = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    port = int(os.environ.get("QV_PORT", "18643"))
    per_page = 24
    with nginx_site.pages_folder() as pages:
        nginx_site.write_pages(pages, f"https://localhost:{port}", per_page, n)
        with ShippedNginx(pages, 0, per_page, tls=True, port=port) as site:
            env = {k: v for k, v in os.environ.items() if "proxy" not in k.lower() and k != "SSL_CERT_DIR"}
            env["SSL_CERT_FILE"] = site.ca
            start = time.monotonic()
            run = subprocess.run([tool, str(n)], env=env, capture_output=True)
            took = time.monotonic() - start
            errors = run.stderr.decode(errors="replace").splitlines()
            print(f"status {run.returncode}, {took:.1f} s, {run.stdout.count(b'<hr><section>')} posts, "
                  f"{len(site.requests())} requests answered")
            if run.returncode != 0:
                print("\n".join(errors[-3:]))
            return run.returncode


if __name__ == "__main__":
    sys.exit(main())
