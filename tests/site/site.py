#!/usr/bin/env python3
"""A small stand-in for the video site, for tests and the demo.

Prints the port it listens on (127.0.0.1) as the first line of standard output.
It answers both plain requests and proxy requests (absolute-form request lines for
host timestream.example), so HTTP_PROXY=http://127.0.0.1:PORT makes the tool's
built-in base address reach it.

Pages (B is the link base: http://timestream.example, http://127.0.0.1:PORT with
--direct, or the address given with --base):
  /                 front page: one "Timestream-item" per entry of --front, or
                    video/1 ... video/PER_PAGE
  /<k>              listing page k: video/(k*PER_PAGE+1) ... for k <= --listing-pages;
                    past that, empty (or the front page's links with --past-last repeat)
  /video/<id>       description Title(id), og:image Thumb(id), embed_video_url B/embed/<id>
  /pictures/<id>    description "Album <id> & more", og:image Thumb(id)
  /channel/<id>     description "Channel <id>", og:image Thumb(id), two listing links
  /embed/<id>       a script holding "videoUri": Video(id) (slashes JSON-escaped)
  /thumb/<id>.png   a small PNG; /media/<id>.mp4 a few bytes
  /redirect/<rest>  302 to /<rest>
  /_log             the request record (see --log)
Title(id) = 'Clip <id>: "waves" & <sand> it\'s'; Thumb(id) = B/thumb/<id>.png?w=16&h=9
(or a data: URL with --images data); Video(id) = B/media/<id>.mp4?q=hd&t=0.

A post's query parameter v= asks for an odd case: nodesc, noimage, nocontent (metas
without content), noembed, emptyembed (content ""), deadembed (embed address refuses
connections), nokey (embed page without videoUri), jsvideo (videoUri is a javascript:
address), twodesc (two description metas), upper (upper-case tag and attribute
names), gone (404 with an error page), nohref (a channel whose listing has an anchor
without href). Any other parameter is kept; a parameter named "amp;..." means a link
was fetched in its escaped form and gets the 404 page.
--fault breaks answers on purpose (reset, cut, badgzip, loop, notfound, silent, gzipbomb,
twolengths, samelengths, pluslength, gzipcoding: see --help);
--hold-posts N holds every post page until N post requests are in flight at once
(or --hold-seconds have passed since the first was held); --listing-after-embeds N holds
every listing page until N embed pages have been answered (or --hold-seconds have
passed); --break-held N leaves post
pages unanswered until N are in flight, then breaks the answer of the one that made N;
--post-nesting adds that many open div elements to every post page; --post-tail
adds a file's markup to the end of every post page's body.
Front entries starting with "http" are used as they are; "!nohref" is an anchor
without href; "!outside" an anchor outside every listing element; "!raw:<text>" an
anchor whose href attribute is <text> as it stands in the markup, unescaped.
"""
import argparse
import asyncio
import base64
import fcntl
import gzip
import html
import json
import socket
import struct
import sys
import termios
import threading
import zlib
from email.utils import formatdate
from urllib.parse import parse_qs, urlsplit

SITE_HOST = "timestream.example"


def png(width, height, rgb):
    """A solid-colour PNG."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def gzip_bomb(size=2 << 30):
    """A gzip stream of `size` zero bytes, about a thousandth of that: one deflated
    mebibyte, ended by a full flush so that the same bytes deflate the next one too."""
    chunk = bytes(1 << 20)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    piece = deflate.compress(chunk) + deflate.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(size // len(chunk)):
        crc = zlib.crc32(chunk, crc)
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + piece * (size // len(chunk)) + deflate.flush()
            + struct.pack("<II", crc, size & 0xFFFFFFFF))


def colour(post_id):
    n = sum(ord(c) * 131 for c in post_id)
    return ((n * 67) % 200 + 40, (n * 151) % 200 + 40, (n * 23) % 200 + 40)


class Gate:
    """Opens when told to, or a given time after the first wait at it began; then stays open."""

    def __init__(self):
        self.event = None  # made by the first wait, inside the event loop
        self.deadline = None

    def open(self):
        if self.event:
            self.event.set()

    async def wait(self, seconds, open_now=False):
        loop = asyncio.get_running_loop()
        if self.event is None:
            self.event = asyncio.Event()
            self.deadline = loop.time() + seconds
        if open_now:
            self.event.set()
        try:
            await asyncio.wait_for(self.event.wait(), max(0.0, self.deadline - loop.time()))
        except asyncio.TimeoutError:
            self.event.set()


class Site:
    def __init__(self, args):
        self.args = args
        self.port = 0
        self.lock = threading.Lock()
        self.inflight = 0
        self.posts_inflight = 0
        self.gate = Gate()  # opened once --hold-posts post requests are in flight together
        self.broken = False  # --break-held has broken its one answer
        self.embeds_answered = 0
        self.embeds_gate = Gate()  # opened once --listing-after-embeds embeds are answered
        self.seq = 0
        self.records = []
        self.log_file = open(args.log, "a", encoding="utf-8") if args.log else None
        self.post_tail = ""
        if args.post_tail:
            with open(args.post_tail, encoding="utf-8") as f:
                self.post_tail = f.read()

    def base(self):
        if self.args.base:
            return self.args.base
        return f"http://127.0.0.1:{self.port}" if self.args.direct else f"http://{SITE_HOST}"

    def record(self, target, inflight):
        with self.lock:
            self.seq += 1
            line = f"{self.seq}\t{inflight}\t{target}\n"
            self.records.append(line)
            if self.log_file:
                self.log_file.write(line)
                self.log_file.flush()

    # Content -------------------------------------------------------------------

    def thumb(self, post_id):
        if self.args.images == "data":
            data = base64.b64encode(png(64, 36, colour(post_id))).decode()
            return "data:image/png;base64," + data
        return f"{self.base()}/thumb/{post_id}.png?w=16&h=9"

    def video(self, post_id):
        return f"{self.base()}/media/{post_id}.mp4?q=hd&t=0"

    def listing(self, entries, extra=""):
        parts = ["<!DOCTYPE html><html><head><title>Timestream</title></head><body>",
                 "<div class=\"Timestream-list\">"]
        for e in entries:
            if e == "!nohref":
                parts.append('<div class="Timestream-item"><a name="top">No link</a></div>')
            elif e.startswith("!raw:"):
                parts.append('<div class="Timestream-item"><a href="' + e[5:] + '">raw</a></div>')
            elif e == "!outside":
                parts.append(f'<p><a href="{self.base()}/video/999">outside</a></p>')
            else:
                href = e if e.startswith("http") else f"{self.base()}/{e}"
                parts.append('<div class="Timestream-item card"><a class="thumb" href="'
                             + html.escape(href) + '"><img src="x.png"></a>'
                             + '<span>Posted today</span></div>')
        parts.append("</div>" + extra + "</body></html>")
        return "".join(parts)

    def front(self):
        if self.args.front is not None:
            return [e for e in self.args.front.split(",") if e]
        return [f"video/{i}" for i in range(1, self.args.per_page + 1)]

    def listing_page(self, k):
        if k <= self.args.listing_pages:
            start = k * self.args.per_page + 1
            return [f"video/{i}" for i in range(start, start + self.args.per_page)]
        return self.front() if self.args.past_last == "repeat" else []

    def post(self, kind, post_id, query):
        v = query.get("v", [""])[0]
        b = self.base()
        if any(k.startswith("amp;") for k in query):
            return 404, "<html><body>Not here (escaped address)</body></html>"
        if v == "gone":
            return 404, "<html><head><title>404</title></head><body>Gone</body></html>"
        title = {"video": f"Clip {post_id}: \"waves\" & <sand> it's",
                 "pictures": f"Album {post_id} & more",
                 "channel": f"Channel {post_id}"}[kind]
        metas = []
        name, content = ("NAME", "CONTENT") if v == "upper" else ("name", "content")
        meta = "META" if v == "upper" else "meta"
        if v == "twodesc":
            metas.append(f'<meta name="description" content="First {post_id}">')
            title = f"Second {post_id}"
        if v == "nocontent":
            metas.append('<meta name="description"><meta property="og:image">')
        else:
            if v != "nodesc":
                metas.append(f'<{meta} {name}="description" {content}="{html.escape(title)}">')
            if v != "noimage":
                metas.append(f'<{meta} property="og:image" {content}="{html.escape(self.thumb(post_id))}">')
        if kind == "video" and v != "noembed":
            embed = {"emptyembed": "", "deadembed": "http://127.0.0.1:1/embed/x"}.get(
                v, f"{b}/embed/{post_id}" + (f"?v={v}" if v in ("nokey", "jsvideo") else ""))
            metas.append(f'<meta name="embed_video_url" content="{html.escape(embed)}">')
        body = f"<h1>{html.escape(title)}</h1><noscript><p>Turn on scripts</p></noscript>"
        if self.args.post_padding:
            body += "<p>" + "filler " * (self.args.post_padding // 7) + "</p>"
        if self.args.post_nesting:
            body += "<div>" * self.args.post_nesting + "deep"
        if self.post_tail:
            body += self.post_tail
        if kind == "channel":
            entries = ["!nohref"] if v == "nohref" else [f"video/{post_id}01", f"video/{post_id}02"]
            body += self.listing(entries)
        return 200, (f"<!DOCTYPE html><html><head><title>{html.escape(title)}</title>"
                     + "".join(metas) + f"</head><body>{body}</body></html>")

    def embed(self, post_id, query):
        v = query.get("v", [""])[0]
        if v == "nokey":
            config = {"title": post_id}
        elif v == "jsvideo":
            config = {"videoUri": "javascript:alert(document.domain)"}
        else:
            config = {"poster": self.thumb(post_id), "videoUri": self.video(post_id)}
        text = json.dumps(config).replace("/", "\\/")
        filler = ""
        if self.args.embed_padding:
            filler = "<p>" + "filler " * (self.args.embed_padding // 7) + "</p>"
        return 200, f"<html><body>{filler}<script>var player = {text};</script></body></html>"

    def answer(self, path, query):
        """(status, content type, body bytes, extra headers)."""
        parts = path.strip("/").split("/")
        if path == "/":
            return 200, "text/html", self.listing(self.front(), '<p><a href="/">home</a></p>').encode(), {}
        if len(parts) == 1 and parts[0].isdigit():
            return 200, "text/html", self.listing(self.listing_page(int(parts[0]))).encode(), {}
        if parts[0] == "redirect":
            rest = path[len("/redirect"):]
            qs = "&".join(f"{k}={v}" for k, vs in query.items() for v in vs)
            return 302, "text/html", b"moved", {"Location": rest + ("?" + qs if qs else "")}
        if len(parts) == 2 and parts[0] in ("video", "pictures", "channel"):
            status, text = self.post(parts[0], parts[1], query)
            return status, "text/html", text.encode(), {}
        if len(parts) == 2 and parts[0] == "embed":
            status, text = self.embed(parts[1], query)
            return status, "text/html", text.encode(), {}
        if len(parts) == 2 and parts[0] == "thumb" and parts[1].endswith(".png"):
            return 200, "image/png", png(64, 36, colour(parts[1][:-4])), {}
        if len(parts) == 2 and parts[0] == "media":
            return 200, "video/mp4", b"\x00\x00\x00\x18ftypmp42", {}
        if path == "/_log":
            with self.lock:
                return 200, "text/plain", "".join(self.records).encode(), {}
        return 404, "text/html", b"<html><body>Not found</body></html>", {}


REASONS = {200: "OK", 302: "Found", 400: "Bad Request", 404: "Not Found", 501: "Not Implemented",
           502: "Bad Gateway"}


class Connection:
    """One client connection: HTTP/1.1 requests answered in order, kept alive.

    asyncio rather than a thread per connection: thousands of clients wait out the
    delay at once, and the site's own CPU time per request must stay well below the
    tool's, or the benchmark measures the site.
    """

    def __init__(self, site, reader, writer):
        self.site, self.reader, self.writer = site, reader, writer

    async def serve(self):
        try:
            while await self.one():
                pass
        except (ConnectionError, asyncio.IncompleteReadError, asyncio.LimitOverrunError):
            pass
        finally:
            self.writer.close()

    async def one(self):
        """Reads and answers one request; False when the connection is to close."""
        try:
            head = await self.reader.readuntil(b"\r\n\r\n")
        except asyncio.IncompleteReadError:
            return False
        lines = head.decode("latin-1").split("\r\n")
        words = lines[0].split()
        if len(words) != 3 or not words[2].startswith("HTTP/1."):
            await self.send(400, "text/plain", b"bad request", {}, {}, False)
            return False
        method, target, version = words
        headers = {}
        for line in lines[1:]:
            name, colon, value = line.partition(":")
            if colon:
                headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0") or 0)
        if length:
            await self.reader.readexactly(length)
        connection = headers.get("connection", "").lower()
        keep = connection != "close" if version == "HTTP/1.1" else connection == "keep-alive"
        if method != "GET":
            await self.send(501, "text/plain", b"not implemented", {}, headers, False)
            return False
        await self.get(target, headers, keep)
        return keep

    async def get(self, target, headers, keep):
        site = self.site
        split = urlsplit(target)
        host = split.netloc if split.scheme else headers.get("host", "")  # proxy request or not
        known = (SITE_HOST, f"{SITE_HOST}:80", f"127.0.0.1:{site.port}", f"localhost:{site.port}")
        if target != "/_log":
            with site.lock:
                site.inflight += 1
                inflight = site.inflight
            site.record(target, inflight)
        try:
            if host not in known:
                await self.send(502, "text/plain", b"unknown host " + host.encode(), {}, headers, keep)
                return
            path, query = split.path or "/", parse_qs(split.query, keep_blank_values=True)
            if site.args.delay:
                await asyncio.sleep(site.args.delay)
            is_post = path.split("/")[1:2] in (["video"], ["pictures"], ["channel"])
            if site.args.post_delay and is_post:
                await asyncio.sleep(site.args.post_delay)
            if site.args.break_held and is_post:
                await self.break_held(site, path, query, headers, keep)
                return
            if site.args.hold_posts and is_post:
                await self.hold(site)
            if site.args.listing_after_embeds and path.strip("/").isdigit():
                await self.after_embeds(site)
            if site.args.fault and await self.fault(site.args.fault, is_post, path, query, headers, keep):
                return
            await self.send(*site.answer(path, query), headers, keep)
            if path.startswith("/embed/"):
                site.embeds_answered += 1
                if site.embeds_answered >= site.args.listing_after_embeds:
                    site.embeds_gate.open()
        finally:
            if target != "/_log":
                with site.lock:
                    site.inflight -= 1

    async def hold(self, site):
        """Holds a post request until --hold-posts of them are in flight at once; the gate
        then stays open. After --hold-seconds from the first held request it opens anyway,
        so that a client that sends fewer at once still ends, only later."""
        site.posts_inflight += 1
        try:
            await site.gate.wait(site.args.hold_seconds, site.posts_inflight >= site.args.hold_posts)
        finally:
            site.posts_inflight -= 1

    async def after_embeds(self, site):
        """Holds a listing page until --listing-after-embeds embed pages have been answered,
        or --hold-seconds have passed since the first such wait."""
        await site.embeds_gate.wait(site.args.hold_seconds, site.embeds_answered >= site.args.listing_after_embeds)

    async def break_held(self, site, path, query, headers, keep):
        """--break-held N: post requests go unanswered until N of them are in flight at
        once; the one that makes N gets a damaged gzip stream, and the others (those
        after it too) are answered only --hold-seconds later."""
        site.posts_inflight += 1
        try:
            if site.posts_inflight == site.args.break_held and not site.broken:
                site.broken = True
                await self.fault("badgzip", True, path, query, headers, keep)
                return
            await asyncio.sleep(site.args.hold_seconds)
            await self.send(*site.answer(path, query), headers, keep)
        finally:
            site.posts_inflight -= 1

    async def fault(self, kind, is_post, path, query, headers, keep):
        """Answers the broken way --fault asks for; False where the answer is the usual one."""
        if kind == "silent":
            await asyncio.Event().wait()  # holds the connection open and never answers
        if kind == "notfound":
            await self.send(404, "text/html", b"<html><body>Not found</body></html>", {}, headers, keep)
            return True
        if not is_post:
            return False
        if kind in ("endless", "emptymembers"):
            await self.endless(kind == "emptymembers")
            return True
        if kind == "loop":
            await self.send(302, "text/html", b"moved", {"Location": path}, headers, keep)
            return True
        body = self.site.answer(path, query)[2]
        head = f"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {{}}\r\n"
        if kind == "badgzip":
            # A first deflate block of the reserved type: the stream breaks right there.
            body = gzip.compress(body)
            body = body[:10] + b"\xff" + body[11:]
            head += "Content-Encoding: gzip\r\n"
        if kind == "gzipbomb":
            body = gzip_bomb()
            head += "Content-Encoding: gzip\r\n"
        head = head.format(len(body))
        if kind == "drip":
            # Never a stall, never an end: one byte a second.
            self.writer.write((head + "\r\n").encode("latin-1"))
            for i in range(len(body)):
                self.writer.write(body[i:i + 1])
                await self.writer.drain()
                await asyncio.sleep(1)
            return True
        if kind == "twolengths":
            head += "Content-Length: 5\r\n"  # after the true one
        if kind == "samelengths":
            head += f"Content-Length: {len(body)}, 0{len(body)}\r\n"
        if kind == "pluslength":
            head = head.replace(f"Content-Length: {len(body)}", "Content-Length: +100")
        if kind == "gzipcoding":
            head = head.replace(f"Content-Length: {len(body)}", "Transfer-Encoding: gzip, chunked")
            coded = gzip.compress(body)
            body = b"%x\r\n%s\r\n0\r\n\r\n" % (len(coded), coded)
        self.writer.write((head + "\r\n").encode("latin-1"))
        if kind in ("reset", "cut"):
            # Half the announced body; once the client's end has acknowledged every byte
            # of it, a reset (linger 0) or an orderly close. Both ends then hold nothing
            # in flight, so the client meets exactly the one event.
            self.writer.write(body[:len(body) // 2])
            await self.writer.drain()
            sock = self.writer.get_extra_info("socket")
            await self.all_acknowledged(sock)
            if kind == "reset":
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                self.writer.transport.abort()
            else:
                self.writer.close()
            return True
        self.writer.write(body)
        await self.writer.drain()
        return True

    async def all_acknowledged(self, sock, bound=10.0):
        """Waits until the kernel holds no byte the peer has not acknowledged
        (SIOCOUTQ, tcp(7)), for at most `bound` seconds."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + bound
        while loop.time() < deadline:
            unacked = struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]
            if unacked == 0:
                return
            await asyncio.sleep(0.001)

    async def endless(self, empty_members):
        """A chunked body that never ends: markup, or gzip members that hold nothing."""
        head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n"
        if empty_members:
            head += "Content-Encoding: gzip\r\n"
            piece = gzip.compress(b"") * 4096
        else:
            piece = b"<p>and more</p>" * 4096
        chunk = f"{len(piece):x}\r\n".encode() + piece + b"\r\n"
        self.writer.write((head + "\r\n").encode("latin-1"))
        try:
            while True:
                self.writer.write(chunk)
                await self.writer.drain()
        except (ConnectionError, OSError):
            pass

    async def send(self, status, ctype, body, extra, headers, keep):
        if self.site.args.gzip and "gzip" in headers.get("accept-encoding", ""):
            body = gzip.compress(body, compresslevel=self.site.args.gzip_level)
            extra = dict(extra, **{"Content-Encoding": "gzip"})
        head = [f"HTTP/1.1 {status} {REASONS.get(status, 'Status')}", "Server: timestream-sample",
                f"Date: {formatdate(usegmt=True)}", f"Content-Type: {ctype}", f"Content-Length: {len(body)}"]
        head += [f"{k}: {v}" for k, v in extra.items()]
        if not keep:
            head.append("Connection: close")
        self.writer.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)
        await self.writer.drain()


async def serve(site, port):
    async def accept(reader, writer):
        await Connection(site, reader, writer).serve()
    server = await asyncio.start_server(accept, "127.0.0.1", port, backlog=4096, reuse_address=True,
                                        limit=1 << 16)
    site.port = server.sockets[0].getsockname()[1]
    print(site.port, flush=True)
    async with server:
        await server.serve_forever()


def main():
    p = argparse.ArgumentParser(description="A stand-in for the video site.")
    p.add_argument("--per-page", type=int, default=24, help="links on the front page and each listing page")
    p.add_argument("--listing-pages", type=int, default=3, help="listing pages that hold new links")
    p.add_argument("--past-last", choices=("empty", "repeat"), default="empty")
    p.add_argument("--front", help="comma-separated front page entries (paths under the base)")
    p.add_argument("--direct", action="store_true", help="links point at 127.0.0.1:PORT")
    p.add_argument("--base", help="link base to use instead (e.g. a TLS front's https address)")
    p.add_argument("--images", choices=("http", "data"), default="http")
    p.add_argument("--delay", type=float, default=0, help="seconds added to every answer")
    p.add_argument("--post-delay", type=float, default=0, help="seconds added to every post page")
    p.add_argument("--hold-posts", type=int, default=0,
                   help="hold every post page until this many post requests are in flight at once")
    p.add_argument("--hold-seconds", type=float, default=60,
                   help="with --hold-posts: seconds after the first held request when all go anyway")
    p.add_argument("--listing-after-embeds", type=int, default=0,
                   help="answer listing pages only once this many embed pages have been answered (or "
                        "--hold-seconds after the first listing page waited): a walk whose posts run meanwhile")
    p.add_argument("--break-held", type=int, default=0,
                   help="leave post pages unanswered until this many post requests are in flight, then "
                        "break the last one's answer (a damaged gzip stream); the rest wait --hold-seconds")
    p.add_argument("--post-padding", type=int, default=0, help="bytes of filler text in every post page")
    p.add_argument("--gzip", action="store_true", help="gzip answers when asked")
    p.add_argument("--gzip-level", type=int, default=9, help="with --gzip: the compression level")
    p.add_argument("--embed-padding", type=int, default=0, help="bytes of filler text in every embed page")
    p.add_argument("--post-nesting", type=int, default=0, help="open div elements added to every post page")
    p.add_argument("--post-tail", help="file whose markup ends every post page's body")
    p.add_argument("--fault", choices=("reset", "cut", "badgzip", "loop", "notfound", "silent", "gzipbomb",
                                       "twolengths", "samelengths", "pluslength", "gzipcoding", "endless",
                                       "emptymembers", "drip"),
                   help="reset: post pages break off mid-body with a connection reset; cut: post pages "
                        "end mid-body with an orderly close; badgzip: post "
                        "pages come as a damaged gzip stream; loop: post pages redirect to themselves; "
                        "notfound: every page is a 404 error page; silent: no request is ever answered; "
                        "gzipbomb: post pages are 2 GiB of zeros gzipped into 2 MB; twolengths: post pages "
                        "carry their Content-Length, then another of 5; samelengths: post pages repeat "
                        "their Content-Length, also as a list; pluslength: post pages announce "
                        "\"+100\" as their Content-Length; gzipcoding: post pages come gzipped as "
                        "a transfer coding, chunked; endless: post pages never end; "
                        "emptymembers: post pages are an endless run of empty gzip members; "
                        "drip: post pages come one byte a second")
    p.add_argument("--log", help="append one line per request: sequence, in flight, target")
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()

    try:
        import uvloop  # Debian's python3-uvloop: several times less CPU per request
        uvloop.install()
    except ImportError:
        pass
    try:
        asyncio.run(serve(Site(args), args.port))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
