#!/usr/bin/env python3
"""A forwarding test proxy that records every request it receives.

Usage: proxy.py RECORD_DIR UPSTREAM_PORT TUNNEL_PORT [CONNECT_STATUS]

Prints its port on the first line of standard output. Whatever host a request names,
an absolute-form request is forwarded, in origin form and without
"Proxy-Authorization", to 127.0.0.1:UPSTREAM_PORT, and a CONNECT tunnel is opened to
127.0.0.1:TUNNEL_PORT. CONNECT_STATUS (default "200 Connection established") is the
status line's text for CONNECT; any other than 200 refuses the tunnel. Each request
head's raw bytes go to RECORD_DIR/NNNNN in arrival order.
"""
import http.client
import socket
import socketserver
import sys
import threading

import recording
from recording import read_head

RECORD = sys.argv[1]
UPSTREAM = int(sys.argv[2])
TUNNEL = int(sys.argv[3])
CONNECT_STATUS = sys.argv[4] if len(sys.argv) > 4 else "200 Connection established"
RECORDER = recording.Recorder(RECORD)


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
            if method == b"CONNECT":
                self.tunnel()
                return
            self.forward(head, target.decode("latin-1"))

    def tunnel(self):
        if not CONNECT_STATUS.startswith("200"):
            self.wfile.write(("HTTP/1.1 %s\r\nContent-Length: 0\r\n\r\n" % CONNECT_STATUS).encode())
            self.wfile.flush()
            return
        upstream = socket.create_connection(("127.0.0.1", TUNNEL))
        self.wfile.write(("HTTP/1.1 %s\r\n\r\n" % CONNECT_STATUS).encode())
        self.wfile.flush()
        back = threading.Thread(target=pump, args=(upstream, self.request), daemon=True)
        back.start()
        pump(self.request, upstream)
        back.join()
        upstream.close()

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
