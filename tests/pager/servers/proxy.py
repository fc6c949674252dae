#!/usr/bin/env python3
"""A forwarding test proxy that records every request it receives.

Usage: proxy.py RECORD_DIR UPSTREAM_PORT TUNNEL_PORT [CONNECT_STATUS] [OPTION...]

Prints its port on the first line of standard output. Whatever host a request names,
an absolute-form request is forwarded, in origin form and without
"Proxy-Authorization", to 127.0.0.1:UPSTREAM_PORT, and a CONNECT tunnel is opened to
127.0.0.1:TUNNEL_PORT. CONNECT_STATUS (default "200 Connection established") is the
status line's text for CONNECT; any other than 200 refuses the tunnel. Each request
head's raw bytes go to RECORD_DIR/NNNNN in arrival order. Options:
  --digest USER:PASSWORD  every request needs these Digest credentials (RFC 7616,
                          MD5, qop "auth"); others get a 407 that asks for them
  --refusal-body N        a refused CONNECT's answer announces N body bytes, of
                          which it sends 64 KiB every 0.1 s and never the last
"""
import hashlib
import http.client
import os
import re
import socket
import socketserver
import sys
import threading
import time

import recording
from recording import read_head

ARGS = [a for a in sys.argv[1:]]
OPTIONS = {}
while len(ARGS) >= 2 and ARGS[-2].startswith("--"):
    OPTIONS[ARGS[-2]] = ARGS[-1]
    del ARGS[-2:]
RECORD = ARGS[0]
UPSTREAM = int(ARGS[1])
TUNNEL = int(ARGS[2])
CONNECT_STATUS = ARGS[3] if len(ARGS) > 3 else "200 Connection established"
DIGEST = OPTIONS.get("--digest")
REFUSAL_BODY = int(OPTIONS.get("--refusal-body", "0"))
REALM = "quorvane-test"
RECORDER = recording.Recorder(RECORD)


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def digest_valid(head, method):
    """Whether the head's Proxy-Authorization holds DIGEST's credentials for a nonce
    this proxy gave (RFC 7616, section 3.4.1)."""
    user, password = DIGEST.split(":", 1)
    for line in head.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() != "proxy-authorization":
            continue
        scheme, _, params = value.strip().partition(" ")
        if scheme.lower() != "digest":
            continue
        p = dict((k.lower(), v1 or v2) for k, v1, v2 in
                 re.findall(r'([A-Za-z0-9_-]+)\s*=\s*(?:"([^"]*)"|([^,\s]*))', params))
        if p.get("username") != user or p.get("realm") != REALM or p.get("nonce") not in NONCES:
            return False
        ha1 = md5("%s:%s:%s" % (user, REALM, password))
        ha2 = md5("%s:%s" % (method, p.get("uri", "")))
        want = md5(":".join([ha1, p["nonce"], p.get("nc", ""), p.get("cnonce", ""), p.get("qop", ""), ha2]))
        return p.get("response") == want
    return False


NONCES = set()


def ask_for_digest(wfile):
    nonce = os.urandom(16).hex()
    NONCES.add(nonce)
    body = b"digest credentials needed"
    wfile.write(("HTTP/1.1 407 Proxy Authentication Required\r\n"
                 'Proxy-Authenticate: Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5\r\n'
                 "Content-Length: %d\r\n\r\n" % (REALM, nonce, len(body))).encode() + body)
    wfile.flush()


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    finally:
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Handler(socketserver.StreamRequestHandler):
    rbufsize = 0  # unbuffered, so that nothing of a tunnel's stream is read ahead

    def handle(self):
        while True:
            head = read_head(self.rfile)
            if head is None:
                return
            RECORDER.record(head)
            method, target = head.split(b" ")[:2]
            if DIGEST and not digest_valid(head, method.decode("latin-1")):
                ask_for_digest(self.wfile)
                continue
            if method == b"CONNECT":
                self.tunnel()
                return
            self.forward(head, target.decode("latin-1"))

    def tunnel(self):
        if not CONNECT_STATUS.startswith("200"):
            self.wfile.write(("HTTP/1.1 %s\r\nContent-Length: %d\r\n\r\n" % (CONNECT_STATUS, REFUSAL_BODY)).encode())
            self.wfile.flush()
            self.refusal_body()
            return
        upstream = socket.create_connection(("127.0.0.1", TUNNEL))
        self.wfile.write(("HTTP/1.1 %s\r\n\r\n" % CONNECT_STATUS).encode())
        self.wfile.flush()
        back = threading.Thread(target=pump, args=(upstream, self.request), daemon=True)
        back.start()
        pump(self.request, upstream)
        back.join()
        upstream.close()

    def refusal_body(self):
        # All but the last byte, slowly, until the client goes.
        if REFUSAL_BODY == 0:
            return
        left = REFUSAL_BODY - 1
        try:
            while left > 0:
                n = min(left, 65536)
                self.wfile.write(b"x" * n)
                self.wfile.flush()
                left -= n
                time.sleep(0.1)
            self.request.recv(1)
        except OSError:
            pass

    def forward(self, head, target):
        path = "/" + target.split("://", 1)[1].partition("/")[2] if "://" in target else target
        lines = head.split(b"\r\n")
        first = lines[0].split(b" ")
        first[1] = path.encode("latin-1")
        kept = [b" ".join(first)] + [l for l in lines[1:] if not l.lower().startswith(b"proxy-authorization:")]
        upstream = socket.create_connection(("127.0.0.1", UPSTREAM))
        upstream.sendall(b"\r\n".join(kept))
        response = http.client.HTTPResponse(upstream)
        response.begin()
        body = response.read()
        out = ("HTTP/1.1 %d %s\r\n" % (response.status, response.reason)).encode("latin-1")
        for name, value in response.getheaders():
            if name.lower() not in ("content-length", "transfer-encoding", "connection"):
                out += ("%s: %s\r\n" % (name, value)).encode("latin-1")
        out += ("Content-Length: %d\r\n\r\n" % len(body)).encode() + body
        self.wfile.write(out)
        self.wfile.flush()
        upstream.close()


if __name__ == "__main__":
    recording.serve(Handler)
