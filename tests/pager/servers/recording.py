"""What the test origin and the test proxy share: request heads read raw and recorded
one file each, in arrival order, and a threaded server on a port of the system's choice."""
import os
import socket
import socketserver
import threading


class Recorder:
    """Writes each request head to DIR/NNNNN; a reader never sees a half-written file."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.count = 0

    def record(self, raw):
        with self.lock:
            self.count += 1
            n = self.count
        path = os.path.join(self.folder, "%05d" % n)
        with open(path + ".tmp", "wb") as f:
            f.write(raw)
        os.rename(path + ".tmp", path)


def read_head(rfile):
    """The request line and header fields up to the blank line, as raw bytes; None when
    the client closed first."""
    raw = b""
    while True:
        line = rfile.readline(65537)
        if not line:
            return None
        raw += line
        if line in (b"\r\n", b"\n"):
            return raw


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 1024

    def get_request(self):
        # Small writes go out at once: an answer's head and body are separate writes.
        conn, address = super().get_request()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return conn, address


class FewSlotsServer(Server):
    """Serves at most `slots` connections at a time: no other is accepted meanwhile."""

    def __init__(self, address, handler, slots):
        self.slots = threading.Semaphore(slots)
        super().__init__(address, handler)

    def get_request(self):
        self.slots.acquire()
        try:
            return super().get_request()
        except OSError:
            self.slots.release()
            raise

    def shutdown_request(self, request):
        super().shutdown_request(request)
        self.slots.release()


def serve(handler, slots=None):
    """Serves on 127.0.0.1 and prints the port on the first line of standard output;
    with `slots`, that many connections at a time."""
    address = ("127.0.0.1", 0)
    server = Server(address, handler) if slots is None else FewSlotsServer(address, handler, slots)
    print(server.server_address[1], flush=True)
    server.serve_forever()
