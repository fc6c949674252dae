#!/usr/bin/env python3
"""A small stand-in for the video site, for tests and the demo.

Prints the port it listens on (127.0.0.1) as the first line of standard output.
It answers both plain requests and proxy requests (absolute-form request lines for
host timestream.example), so HTTP_PROXY=http://127.0.0.1:PORT makes the tool's
built-in base address reach it.

Pages (B is the link base: http://timestream.example, or http://127.0.0.1:PORT with
--direct):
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
Front entries starting with "http" are used as they are; "!nohref" is an anchor
without href; "!outside" an anchor outside every listing element.
"""
import argparse
import base64
import gzip
import html
import json
import struct
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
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


def colour(post_id):
    n = sum(ord(c) * 131 for c in post_id)
    return ((n * 67) % 200 + 40, (n * 151) % 200 + 40, (n * 23) % 200 + 40)


class Site:
    def __init__(self, args):
        self.args = args
        self.port = 0
        self.lock = threading.Lock()
        self.inflight = 0
        self.seq = 0
        self.records = []
        self.log_file = open(args.log, "a", encoding="utf-8") if args.log else None

    def base(self):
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
        return 200, f"<html><body><script>var player = {text};</script></body></html>"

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


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    site = None  # set before serving

    def log_message(self, *args):
        pass

    def do_GET(self):
        site = self.site
        target = self.path
        split = urlsplit(target)
        if split.scheme:  # proxy request
            host = split.netloc
        else:
            host = self.headers.get("Host", "")
        known = (SITE_HOST, f"{SITE_HOST}:80", f"127.0.0.1:{site.port}", f"localhost:{site.port}")
        if target != "/_log":
            with site.lock:
                site.inflight += 1
                inflight = site.inflight
            site.record(target, inflight)
        try:
            if host not in known:
                self.send(502, "text/plain", b"unknown host " + host.encode(), {})
                return
            path, query = split.path or "/", parse_qs(split.query, keep_blank_values=True)
            if site.args.delay:
                time.sleep(site.args.delay)
            if site.args.post_delay and path.split("/")[1:2] in (["video"], ["pictures"], ["channel"]):
                time.sleep(site.args.post_delay)
            self.send(*site.answer(path, query))
        finally:
            if target != "/_log":
                with site.lock:
                    site.inflight -= 1

    def send(self, status, ctype, body, headers):
        if self.site.args.gzip and "gzip" in self.headers.get("Accept-Encoding", ""):
            body = gzip.compress(body)
            headers = dict(headers, **{"Content-Encoding": "gzip"})
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers.items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 1024
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser(description="A stand-in for the video site.")
    p.add_argument("--per-page", type=int, default=24, help="links on the front page and each listing page")
    p.add_argument("--listing-pages", type=int, default=3, help="listing pages that hold new links")
    p.add_argument("--past-last", choices=("empty", "repeat"), default="empty")
    p.add_argument("--front", help="comma-separated front page entries (paths under the base)")
    p.add_argument("--direct", action="store_true", help="links point at 127.0.0.1:PORT")
    p.add_argument("--images", choices=("http", "data"), default="http")
    p.add_argument("--delay", type=float, default=0, help="seconds added to every answer")
    p.add_argument("--post-delay", type=float, default=0, help="seconds added to every post page")
    p.add_argument("--post-padding", type=int, default=0, help="bytes of filler text in every post page")
    p.add_argument("--gzip", action="store_true", help="gzip answers when asked")
    p.add_argument("--log", help="append one line per request: sequence, in flight, target")
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args()

    site = Site(args)
    Handler.site = site
    server = Server(("127.0.0.1", args.port), Handler)
    site.port = server.server_address[1]
    print(site.port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
