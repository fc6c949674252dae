#!/usr/bin/env python3
"""An HTTP/2 server over TLS that passes every request on to a site over HTTP/1.1,
and ends its connections early the way busy servers do.

Usage: h2_origin.py PORT CERT KEY SITE_PORT [--goaway-after K] [--max-streams M]
                    [--refuse-every R] [--reset-mid-body]

Listens on 127.0.0.1:PORT (0 picks a free one) and prints the port on the first line
of standard output. Every request goes to 127.0.0.1:SITE_PORT with that address as
its Host; the answer comes back with the same status, fields and body.
  --goaway-after K  after the K-th request on a connection, sends GOAWAY naming that
                    request's stream as the last one processed (RFC 9113, section
                    6.8), answers the streams up to it, leaves every later stream
                    unanswered, and closes the connection.
  --max-streams M   SETTINGS_MAX_CONCURRENT_STREAMS (100 unless given).
  --refuse-every R  resets every R-th request stream of a connection with
                    REFUSED_STREAM instead of answering it.
  --reset-mid-body  answers without content-length, sends half of the body and then
                    RST_STREAM(NO_ERROR) in place of END_STREAM: a cut answer
                    (RFC 9113, section 8.1).
"""
import argparse
import asyncio
import socket
import ssl
import sys

import h2.config
import h2.connection
import h2.errors
import h2.events
import h2.exceptions
import h2.settings
import hyperframe.frame

# Fields of HTTP/1.1 that have no place in HTTP/2 (RFC 9113, section 8.2.2).
HOP_BY_HOP = {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "content-length"}
# How long a closed connection's leftover input is read after the last answer.
LINGER_SECONDS = 2
# With --reset-mid-body, between the half body and the reset, so that the client has
# taken the half body in before the reset arrives.
CUT_PAUSE_SECONDS = 0.2


async def site_answer(site_port, path):
    """Status, fields and body of the site's answer to GET `path`."""
    reader, writer = await asyncio.open_connection("127.0.0.1", site_port)
    writer.write(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{site_port}\r\nConnection: close\r\n\r\n".encode())
    await writer.drain()
    data = await reader.read()
    writer.close()
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    fields = [(":status", lines[0].split(" ")[1])]
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() not in HOP_BY_HOP:
            fields.append((name.strip().lower(), value.strip()))
    fields.append(("content-length", str(len(body))))
    return fields, body


class Connection:
    def __init__(self, args, reader, writer):
        self.args = args
        self.reader = reader
        self.writer = writer
        self.h2 = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
        self.requests = 0
        self.goaway_sent = False
        self.answers = set()
        self.window_opened = asyncio.Event()

    def flush(self):
        data = self.h2.data_to_send()
        if data:
            self.writer.write(data)

    async def serve(self):
        self.h2.initiate_connection()
        self.h2.update_settings({h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: self.args.max_streams})
        self.flush()
        while not (self.goaway_sent and not self.answers):
            reading = asyncio.ensure_future(self.reader.read(65536))
            waits = {reading} | self.answers
            done, _ = await asyncio.wait(waits, return_when=asyncio.FIRST_COMPLETED)
            if reading not in done:
                reading.cancel()
                continue
            data = reading.result()
            if not data:
                break
            try:
                events = self.h2.receive_data(data)
            except h2.exceptions.ProtocolError:
                self.flush()
                break
            for event in events:
                self.on_event(event)
            self.flush()
            await self.writer.drain()
        if self.answers:
            await asyncio.wait(self.answers)
        self.flush()
        await self.writer.drain()
        await self.linger()

    async def linger(self):
        """Ends the connection with FIN and reads what the client still sends, so that
        no reset takes answers already sent away from it."""
        try:
            self.writer.write_eof()
        except (OSError, RuntimeError, NotImplementedError):
            pass
        try:
            while await asyncio.wait_for(self.reader.read(65536), LINGER_SECONDS):
                pass
        except (asyncio.TimeoutError, OSError):
            pass
        self.writer.close()

    def on_event(self, event):
        if isinstance(event, h2.events.RequestReceived):
            if self.goaway_sent:
                return  # above the last stream named: not processed
            self.requests += 1
            if self.args.refuse_every and self.requests % self.args.refuse_every == 0:
                self.h2.reset_stream(event.stream_id, h2.errors.ErrorCodes.REFUSED_STREAM)
            else:
                path = dict(event.headers).get(":path", "/")
                task = asyncio.ensure_future(self.answer(event.stream_id, path))
                self.answers.add(task)
                task.add_done_callback(self.answers.discard)
            if self.args.goaway_after and self.requests == self.args.goaway_after:
                # Written past the protocol library, which sends nothing more once
                # it has sent GOAWAY: the streams up to this one are still answered.
                self.flush()
                goaway = hyperframe.frame.GoAwayFrame(0)
                goaway.last_stream_id = event.stream_id
                self.writer.write(goaway.serialize())
                self.goaway_sent = True
        elif isinstance(event, (h2.events.WindowUpdated, h2.events.RemoteSettingsChanged)):
            self.window_opened.set()

    async def answer(self, stream_id, path):
        fields, body = await site_answer(self.args.site_port, path)
        if self.args.reset_mid_body:
            await self.answer_cut(stream_id, fields, body)
            return
        try:
            self.h2.send_headers(stream_id, fields, end_stream=not body)
            self.flush()
            while body:
                window = min(self.h2.local_flow_control_window(stream_id), self.h2.max_outbound_frame_size)
                if window <= 0:
                    self.window_opened.clear()
                    await self.window_opened.wait()
                    continue
                piece, body = body[:window], body[window:]
                self.h2.send_data(stream_id, piece, end_stream=not body)
                self.flush()
            await self.writer.drain()
        except (h2.exceptions.StreamClosedError, h2.exceptions.ProtocolError, OSError):
            pass  # the client reset the stream or left

    async def answer_cut(self, stream_id, fields, body):
        fields = [f for f in fields if f[0] != "content-length"]
        try:
            self.h2.send_headers(stream_id, fields)
            self.h2.send_data(stream_id, body[:len(body) // 2])
            self.flush()
            await self.writer.drain()
            await asyncio.sleep(CUT_PAUSE_SECONDS)
            self.h2.reset_stream(stream_id, h2.errors.ErrorCodes.NO_ERROR)
            self.flush()
            await self.writer.drain()
        except (h2.exceptions.StreamClosedError, h2.exceptions.ProtocolError, OSError):
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("cert")
    p.add_argument("key")
    p.add_argument("site_port", type=int)
    p.add_argument("--goaway-after", type=int, default=0)
    p.add_argument("--max-streams", type=int, default=100)
    p.add_argument("--refuse-every", type=int, default=0)
    p.add_argument("--reset-mid-body", action="store_true")
    args = p.parse_args()

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["h2"])
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", args.port))

    async def handle(reader, writer):
        try:
            await Connection(args, reader, writer).serve()
        except (OSError, ssl.SSLError, asyncio.IncompleteReadError):
            writer.close()

    async def run():
        server = await asyncio.start_server(handle, sock=sock, ssl=context, backlog=1024)
        print(sock.getsockname()[1], flush=True)
        async with server:
            await server.serve_forever()

    asyncio.run(run())


if __name__ == "__main__":
    sys.exit(main())
