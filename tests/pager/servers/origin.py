#!/usr/bin/env python3
"""A test web server that answers as a routes file tells it and records every request.

Usage: origin.py ROUTES_FILE RECORD_DIR [SLOTS]

Prints its port on the first line of standard output. ROUTES_FILE, re-read for every
request, is a JSON object from request path (the request target without its query) to a
reply:
  status      (200)        reason (standard phrase)
  headers     [[name, value], ...], written in order
  body_hex    the body's bytes in hexadecimal
  gzip        compress the body and add "Content-Encoding: gzip"
  corrupt     damage the compressed body after its header
  length      announced Content-Length when it differs from the body's ("none": omit)
  cut         send this many body bytes, then drop the connection
  delay       seconds to wait before answering
  body_delay  seconds to wait between the headers and the body
  silent      send nothing at all, and hold the connection until the client closes it
  silent_body send the headers, then nothing, until the client closes the connection
  together    send the body only once this many requests whose replies have the same
              `together` have had their headers: they all arrive at once (after 30 s
              of waiting, the connection is dropped instead)
  close       close the connection after the answer
  drop        close the connection on reading the request, with no answer at all
  chunked     send the body as one chunk (Transfer-Encoding: chunked) and then:
  trailers    [[name, value], ...], the trailer fields after it
  coding      the Transfer-Encoding value of a chunked body ("chunked" unless given)
  size_digits the chunk size padded with zeros to this many hexadecimal digits
  trailer_flood  trailer lines without end, one every this many seconds (0: at once)
  drip        send the body one byte at a time, this many seconds apart
A route may also be a list of replies: the path's first request gets the first, each
later one the next, and the last one again once they run out. A path missing from the
routes gets 404. With SLOTS, at most that many connections are served at a time, each
for as long as its client keeps it open, and the rest wait unaccepted in the listen
queue, as servers with a small fixed pool do. Each request's raw bytes (request line,
header fields and blank line) go to RECORD_DIR/NNNNN in arrival order.
"""
import gzip
import http.client
import json
import os
import socket
import socketserver
import sys
import threading
import time

import recording
from recording import read_head

ROUTES, RECORD = sys.argv[1], sys.argv[2]
RECORDER = recording.Recorder(RECORD)


routes_cache = {"stamp": None, "routes": {}}
routes_lock = threading.Lock()
served = {}  # requests answered so far on each path with a list of replies
barriers = {}  # the meeting point of the bodies sent together, by their count


def routes():
    """The routes file's content, parsed again only when the file was replaced."""
    with routes_lock:
        try:
            st = os.stat(ROUTES)
        except FileNotFoundError:
            return {}
        stamp = (st.st_ino, st.st_mtime_ns, st.st_size)
        if stamp != routes_cache["stamp"]:
            with open(ROUTES) as f:
                routes_cache["routes"] = json.load(f)
            routes_cache["stamp"] = stamp
        return routes_cache["routes"]


def meet(count):
    """Waits until `count` requests have come here (True), or gives up after 30 s."""
    with routes_lock:
        barrier = barriers.setdefault(count, threading.Barrier(count))
    try:
        barrier.wait(30)
        return True
    except threading.BrokenBarrierError:
        with routes_lock:
            if barriers.get(count) is barrier:
                del barriers[count]  # a later test meets afresh
        return False


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        while True:
            if self.rfile.peek(1)[:1] == b"\x16":  # a TLS hello: answer as plain HTTP servers do
                self.wfile.write(b"HTTP/1.0 400 Bad Request\r\n\r\n")
                return
            head = read_head(self.rfile)
            if head is None:
                return
            RECORDER.record(head)
            target = head.split(b" ")[1].decode("latin-1")
            if "://" in target:  # absolute form
                target = "/" + target.split("://", 1)[1].partition("/")[2]
            path = target.split("?", 1)[0]
            reply = routes().get(path, {"status": 404, "body_hex": b"not found".hex()})
            if isinstance(reply, list):
                with routes_lock:
                    n = served.get(path, 0)
                    served[path] = n + 1
                reply = reply[min(n, len(reply) - 1)]
            try:
                if not self.answer(reply):
                    return
            except (BrokenPipeError, ConnectionResetError):
                return  # the client refused the answer and left

    def answer(self, reply):
        time.sleep(reply.get("delay", 0))
        if reply.get("drop"):
            return False
        if reply.get("silent"):
            return self.hold()
        status = reply.get("status", 200)
        reason = reply.get("reason", http.client.responses.get(status, "Status"))
        body = bytes.fromhex(reply.get("body_hex", ""))
        headers = [tuple(h) for h in reply.get("headers", [])]
        if reply.get("gzip"):
            body = gzip.compress(body)
            if reply.get("corrupt"):
                body = body[:10] + bytes(b ^ 0x55 for b in body[10:20]) + body[20:]
            headers.append(("Content-Encoding", "gzip"))
        length = reply.get("length", len(body))
        if reply.get("chunked"):
            headers.append(("Transfer-Encoding", reply.get("coding", "chunked")))
        elif length != "none":
            headers.append(("Content-Length", str(length)))
        out = ("HTTP/1.1 %d %s\r\n" % (status, reason)).encode("latin-1")
        for name, value in headers:
            out += ("%s: %s\r\n" % (name, value)).encode("latin-1")
        out += b"\r\n"
        self.wfile.write(out)
        self.wfile.flush()
        time.sleep(reply.get("body_delay", 0))
        if reply.get("silent_body"):
            return self.hold()
        if "together" in reply and not meet(reply["together"]):
            return False
        if reply.get("chunked"):
            return self.chunked(body, reply)
        if "drip" in reply:
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(reply["drip"])
            return False
        cut = reply.get("cut")
        if cut is not None:
            self.wfile.write(body[:cut])
            self.wfile.flush()
            self.request.shutdown(socket.SHUT_RDWR)
            return False
        self.wfile.write(body)
        self.wfile.flush()
        return not reply.get("close") and length != "none"

    def hold(self):
        """Reads and ignores whatever comes until the client closes the connection."""
        try:
            while self.request.recv(65536):
                pass
        except OSError:
            pass
        return False

    def chunked(self, body, reply):
        size = b"%0*x" % (reply.get("size_digits", 1), len(body))
        out = b"%s\r\n%s\r\n0\r\n" % (size, body) if body else b"0\r\n"
        for name, value in reply.get("trailers", []):
            out += ("%s: %s\r\n" % (name, value)).encode("latin-1")
        self.wfile.write(out)
        self.wfile.flush()
        if "trailer_flood" not in reply:
            self.wfile.write(b"\r\n")
            self.wfile.flush()
            return not reply.get("close")
        try:
            for n in range(10 ** 9):  # until the client hangs up
                self.wfile.write(b"X-Flood-%d: %s\r\n" % (n, b"f" * 64))
                self.wfile.flush()
                time.sleep(reply["trailer_flood"])
        except OSError:
            pass
        return False


if __name__ == "__main__":
    recording.serve(Handler, int(sys.argv[3]) if len(sys.argv) > 3 else None)
