#!/usr/bin/env python3
"""A forwarding test proxy that records every request it receives.

Usage: proxy.py RECORD_DIR UPSTREAM_PORT TUNNEL_PORT [CONNECT_STATUS] [OPTION...]

Prints its port on the first line of standard output. Whatever host a request names,
an absolute-form request is forwarded, in origin form and without
"Proxy-Authorization", to 127.0.0.1:UPSTREAM_PORT, and a CONNECT tunnel is opened to
127.0.0.1:TUNNEL_PORT. CONNECT_STATUS (default "200 Connection established") is the
status line's text for CONNECT; any other than 200 refuses the tunnel. Each request
head's raw bytes go to RECORD_DIR/NNNNN in arrival order. Options:
  --auth USER:PASSWORD    every request needs these credentials in a scheme of
                          --offer; others get a 407 with a challenge of each
  --offer SCHEMES         comma-separated, in the order of the challenges (default
                          "digest"): "basic"; "digest" (RFC 7616, MD5, qop "auth");
                          "ntlm" (a Type 2 message answers a Type 1 on the same
                          connection; a Type 3 is taken for its user name alone);
                          "negotiate" (offered, never taken)
  --refusal-body N        a refused CONNECT's answer, and a 407 to CONNECT, announces
                          N body bytes, of which it sends 64 KiB every 0.1 s and
                          never the last
"""
import base64
import hashlib
import http.client
import os
import re
import struct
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
AUTH = OPTIONS.get("--auth")
OFFER = OPTIONS.get("--offer", "digest").split(",")
REFUSAL_BODY = int(OPTIONS.get("--refusal-body", "0"))
REALM = "quorvane-test"
RECORDER = recording.Recorder(RECORD)


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


NONCES = set()


def digest_valid(params, method, user, password):
    """Whether Digest credentials answer a nonce this proxy gave (RFC 7616, 3.4.1)."""
    p = dict((k.lower(), v1 or v2) for k, v1, v2 in
             re.findall(r'([A-Za-z0-9_-]+)\s*=\s*(?:"([^"]*)"|([^,\s]*))', params))
    if p.get("username") != user or p.get("realm") != REALM or p.get("nonce") not in NONCES:
        return False
    ha1 = md5("%s:%s:%s" % (user, REALM, password))
    ha2 = md5("%s:%s" % (method, p.get("uri", "")))
    want = md5(":".join([ha1, p["nonce"], p.get("nc", ""), p.get("cnonce", ""), p.get("qop", ""), ha2]))
    return p.get("response") == want


def ntlm_type2():
    """A Type 2 message: no target name, no target information, Unicode, NTLM."""
    flags = 0x00000001 | 0x00000200
    return (b"NTLMSSP\0" + struct.pack("<IHHII", 2, 0, 0, 48, flags) + os.urandom(8) + b"\0" * 8 +
            struct.pack("<HHI", 0, 0, 48))


def ntlm_user(message):
    """The user name of a Type 3 message."""
    length, _, offset = struct.unpack_from("<HHI", message, 36)
    flags = struct.unpack_from("<I", message, 60)[0] if len(message) >= 64 else 0
    raw = message[offset:offset + length]
    return raw.decode("utf-16-le" if flags & 1 else "latin-1", "replace")


def authorize(head, method):
    """True when the head carries AUTH's credentials in an offered scheme; else the
    challenge lines of the 407 to send."""
    user, password = AUTH.split(":", 1)
    for line in head.decode("latin-1").split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() != "proxy-authorization":
            continue
        scheme, _, data = value.strip().partition(" ")
        scheme = scheme.lower()
        if scheme not in OFFER:
            continue
        if scheme == "basic":
            return base64.b64encode(AUTH.encode("latin-1")).decode() == data.strip() or challenges()
        if scheme == "digest":
            return digest_valid(data, method, user, password) or challenges()
        if scheme == "ntlm":
            message = base64.b64decode(data.strip() + "==")
            kind = struct.unpack_from("<I", message, 8)[0] if message.startswith(b"NTLMSSP\0") else 0
            if kind == 1:
                return ["NTLM " + base64.b64encode(ntlm_type2()).decode()]
            return (kind == 3 and ntlm_user(message) == user) or challenges()
    return challenges()


def challenges():
    lines = []
    for scheme in OFFER:
        if scheme == "basic":
            lines.append('Basic realm="%s"' % REALM)
        elif scheme == "digest":
            nonce = os.urandom(16).hex()
            NONCES.add(nonce)
            lines.append('Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5' % (REALM, nonce))
        elif scheme == "ntlm":
            lines.append("NTLM")
        elif scheme == "negotiate":
            lines.append("Negotiate")
    return lines


def ask_for_credentials(wfile, lines, length=None):
    """A 407 with `lines` as its challenges; with `length`, its head alone, announcing
    that many body bytes."""
    body = b"proxy credentials needed"
    head = "HTTP/1.1 407 Proxy Authentication Required\r\n"
    head += "".join("Proxy-Authenticate: %s\r\n" % line for line in lines)
    head += "Content-Length: %d\r\n\r\n" % (len(body) if length is None else length)
    wfile.write(head.encode() + (body if length is None else b""))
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
        try:
            self.serve()
        except ConnectionResetError:
            pass  # a client that leaves an answer unread resets the connection

    def serve(self):
        while True:
            head = read_head(self.rfile)
            if head is None:
                return
            RECORDER.record(head)
            method, target = head.split(b" ")[:2]
            if AUTH:
                verdict = authorize(head, method.decode("latin-1"))
                if verdict is not True and method == b"CONNECT" and REFUSAL_BODY:
                    ask_for_credentials(self.wfile, verdict, REFUSAL_BODY)
                    self.refusal_body()
                    return
                if verdict is not True:
                    ask_for_credentials(self.wfile, verdict)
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
