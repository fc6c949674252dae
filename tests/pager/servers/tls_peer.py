#!/usr/bin/env python3
"""A TLS server that records how each handshake ended and answers over HTTP/1.1.

Usage: tls_peer.py CERT KEY RECORD_DIR

Prints its port on the first line of standard output. For every connection one file in
RECORD_DIR (in arrival order): "ok" when the handshake completed, or "failed: " and
OpenSSL's reason (e.g. "SSLV3_ALERT_BAD_CERTIFICATE" when the client sent that alert).
Every request gets "hello" with a Content-Length, except two paths whose answer has no
length, so that its body ends with the connection (RFC 9112, section 6.3, rule 8):
  /closed  ends it with a close_notify alert, then the TCP close;
  /cut     ends it with the TCP close alone, no close_notify.
"""
import socket
import socketserver
import ssl
import sys

import recording
from recording import read_head

CERT, KEY, RECORD = sys.argv[1], sys.argv[2], sys.argv[3]
RECORDER = recording.Recorder(RECORD)
UNFRAMED_BODY = b"".join(b"<p>line %d of a body without a length</p>\n" % i for i in range(100))
CONTEXT = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
CONTEXT.load_cert_chain(CERT, KEY)
CONTEXT.set_alpn_protocols(["http/1.1"])


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = CONTEXT.wrap_socket(self.request, server_side=True, do_handshake_on_connect=False)
        try:
            conn.do_handshake()
        except (ssl.SSLError, OSError) as e:
            RECORDER.record(("failed: %s" % (getattr(e, "reason", None) or e)).encode())
            return
        RECORDER.record(b"ok")
        rfile = conn.makefile("rb")
        while (head := read_head(rfile)) is not None:
            target = head.split(b" ")[1]
            if target not in (b"/closed", b"/cut"):
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                continue
            conn.sendall(b"HTTP/1.1 200 OK\r\n\r\n" + UNFRAMED_BODY)
            # Without unwrap() the TLS layer is dropped unannounced.
            raw = conn.unwrap() if target == b"/closed" else conn
            socket.socket.shutdown(raw, socket.SHUT_RDWR)
            return


if __name__ == "__main__":
    recording.serve(Handler)
