#!/usr/bin/env python3
"""Local distribution host for tests, the demo and the benchmark.

Serves the files of one folder over HTTP/1.1 (keep-alive) on 127.0.0.1, with an ETag and a
Last-Modified on every file, and byte ranges ("Range: bytes=N-", "If-Range") answered with 206,
or 416 past the end. A file may carry a sidecar "<name>.fault" whose words make the host
misbehave for that path:

  404 | 500 | <any status>   answer with that status and a small HTML error page
  short                      announce the full Content-Length, send half the body, close
  reset                      send part of the body, then reset the connection (RST)
  nolength                   send the body without Content-Length, close to end it
  nolengthcut                no Content-Length, send 3/8 of the body, then reset
  slow [ms]                  send the body in 64 KiB pieces, sleeping ms (default 200) between
  stall                      send the headers and half the body, then nothing more
  stallhead                  read the request and never answer
  resethead | closehead      read the request, then reset (RST) or close the connection
                             without an answer
  norange                    ignore Range: always 200 with the whole body
  changing                   a new ETag and Last-Modified at every request
  failfirst N <fault>        the first N requests of the path get <fault> (a status, reset,
                             stall, stallhead, resethead, closehead, short); later ones are served normally. A reset
                             happens at a random point of the body (seeded by the path).
  retryafter S               with a status fault: send "Retry-After: S" (S may be an HTTP date
                             written with underscores for blanks)
  breakat B1,B2,...          the k-th request of the path ends (the connection is closed) once
                             the body reached byte B<k> of the file (counted from the file's
                             start, also in a range);
                             the last value holds for every later request; "-" is no break
  resetat B1,B2,...          the same, with a reset (RST) instead of the close
  trickle [ms]               send the body one byte every ms (default 15000)
  rate [bytes]               send the body steadily at that many bytes a second (default 4096)
  redirect [path]            answer 301 to path (default: the same path, a redirect loop)

A path without a file answers 404. Options make the whole host behave like a remote one:
  --delay-ms         pause before every response
  --connect-delay-ms pause before the first response on each new connection (handshakes)
  --rate-kbps        total rate cap over all connections, kilobytes (1000 bytes) per second
  --flaky P --seed S each file response is reset at a random point with probability P
  --retry-after-every N   every Nth file request answers 503 with Retry-After: 2

Every request is logged to <root>/_requests.log, one line each:
  <connection number> TAB <ms since start> TAB <path> TAB <Range header or -> TAB <status>
  TAB <Cache-Control header or -> TAB <Pragma header or ->
"""
import argparse
import email.utils
import hashlib
import http.server
import os
import random
import socket
import struct
import sys
import threading
import time
import urllib.parse

CHUNK = 65536


class Pacer:
    """A token bucket shared by every connection."""

    def __init__(self, rate):
        self.rate = rate
        self.lock = threading.Lock()
        self.next = time.monotonic()

    def wait(self, n):
        if not self.rate:
            return
        with self.lock:
            start = max(time.monotonic(), self.next)
            self.next = start + n / self.rate
        # Sleep until this chunk's slot has passed.
        pause = start + n / self.rate - time.monotonic()
        if pause > 0:
            time.sleep(pause)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillsyncDistHost/2"

    def setup(self):
        super().setup()
        with self.server.lock:
            self.server.connections += 1
            self.conn_id = self.server.connections
        self.first = True

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    def record(self, path, status):
        line = "%d\t%d\t%s\t%s\t%s\t%s\t%s\n" % (
            self.conn_id, int((time.monotonic() - self.server.started) * 1000), path, self.headers.get("Range", "-"),
            status, self.headers.get("Cache-Control", "-"), self.headers.get("Pragma", "-"))
        with self.server.lock:
            with open(os.path.join(self.server.root, "_requests.log"), "a", encoding="utf-8") as f:
                f.write(line)

    def do_GET(self):
        if self.first:
            self.first = False
            if self.server.connect_delay:
                time.sleep(self.server.connect_delay)
        if self.server.delay:
            time.sleep(self.server.delay)
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        full = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        if not (full == self.server.root or full.startswith(self.server.root + os.sep)):
            return self.error_page(path, 403)
        fault = self.read_fault(full) or []
        count = self.count(full, fault)
        # Modifiers may stand anywhere; what is left is the fault itself.
        retry_after = None
        if "retryafter" in fault:
            i = fault.index("retryafter")
            retry_after = fault[i + 1].replace("_", " ")
            fault = fault[:i] + fault[i + 2:]
        norange = "norange" in fault
        changing = "changing" in fault
        fault = [w for w in fault if w not in ("norange", "changing")]
        if fault and fault[0] == "failfirst":
            n = int(fault[1])
            fault = fault[2:] if count <= n else []
        kind = fault[0] if fault else ""
        if kind == "redirect":
            target = fault[1] if len(fault) > 1 else path
            self.record(path, 301)
            return self.error_page(path, 301, extra=[("Location", urllib.parse.quote(target))], record=False)
        if kind == "stallhead":
            self.record(path, "stallhead")
            return self.stall()
        if kind in ("resethead", "closehead"):
            self.record(path, kind)
            if kind == "resethead":
                self.reset()
            self.close_connection = True
            return
        if kind.isdigit():
            return self.error_page(path, int(kind), retry_after)
        if not os.path.isfile(full):
            return self.error_page(path, 404)
        if self.server.retry_every and path != "/" and not path.endswith("/Update"):
            with self.server.lock:
                self.server.file_requests += 1
                due = self.server.file_requests % self.server.retry_every == 0
            if due:
                return self.error_page(path, 503, "2")
        with open(full, "rb") as f:
            body = f.read()
        st = os.stat(full)
        stamp = st.st_mtime_ns + (count if changing else 0) * 1000000000
        etag = '"%s"' % hashlib.sha1(("%d-%d" % (stamp, len(body))).encode()).hexdigest()[:16]
        modified = email.utils.formatdate(stamp / 1e9, usegmt=True)
        start = 0
        status = 200
        rng = self.headers.get("Range")
        if rng and not norange and rng.startswith("bytes=") and "," not in rng:
            cond = self.headers.get("If-Range")
            if cond is None or cond in (etag, modified):
                first, _, last = rng[6:].partition("-")
                if first.isdigit() and (last == "" or last.isdigit()):
                    start = int(first)
                    if start >= len(body):
                        return self.error_page(path, 416, extra=[("Content-Range", "bytes */%d" % len(body))])
                    status = 206
        part = body[start:]
        headers = [("ETag", etag), ("Last-Modified", modified)]
        if status == 206:
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body))))
        rnd = random.Random("%s/%d/%d" % (path, count, self.server.seed))
        flaky = self.server.flaky and rnd.random() < self.server.flaky
        self.record(path, "%d %s" % (status, kind) if kind else status)
        if kind in ("breakat", "resetat"):
            points = fault[1].split(",")
            point = points[min(count, len(points)) - 1]
            self.send_head(status, len(part), headers)
            if point == "-":
                self.send_body(part)
            else:
                self.send_body(part[: max(0, int(point) - start)])
                if kind == "resetat":
                    self.reset()
                else:
                    self.wfile.flush()
                    self.close_connection = True
        elif kind == "trickle":
            pause = (int(fault[1]) if len(fault) > 1 else 15000) / 1000.0
            self.send_head(status, len(part), headers)
            for i in range(len(part)):
                self.wfile.write(part[i: i + 1])
                self.wfile.flush()
                time.sleep(pause)
        elif kind == "rate":
            per_second = int(fault[1]) if len(fault) > 1 else 4096
            piece = max(1, per_second // 4)
            self.send_head(status, len(part), headers)
            for i in range(0, len(part), piece):
                self.wfile.write(part[i: i + piece])
                self.wfile.flush()
                time.sleep(0.25)
        elif kind == "short":
            self.send_head(status, len(part), headers)
            self.send_body(part[: len(part) // 2])
            self.close_connection = True
        elif kind == "reset" or flaky:
            self.send_head(status, len(part), headers)
            cut = rnd.randrange(1, max(2, len(part)))
            self.send_body(part[:cut])
            self.reset()
        elif kind in ("nolength", "nolengthcut"):
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Connection", "close")
            self.end_headers()
            if kind == "nolength":
                self.send_body(part)
                self.close_connection = True
            else:
                self.send_body(part[: len(part) * 3 // 8])
                self.reset()
        elif kind == "slow":
            pause = (int(fault[1]) if len(fault) > 1 else 200) / 1000.0
            self.send_head(status, len(part), headers)
            for i in range(0, len(part), CHUNK):
                self.wfile.write(part[i: i + CHUNK])
                self.wfile.flush()
                time.sleep(pause)
        elif kind == "stall":
            self.send_head(status, len(part), headers)
            self.send_body(part[: len(part) // 2])
            self.stall()
        else:
            self.send_head(status, len(part), headers)
            self.send_body(part)

    def count(self, full, fault):
        """How many times this path was asked for since its fault sidecar last changed."""
        try:
            key = (full, os.stat(full + ".fault").st_mtime_ns, tuple(fault))
        except OSError:
            key = (full, 0, ())
        with self.server.lock:
            n = self.server.counts.get(key, 0) + 1
            self.server.counts[key] = n
        return n

    def stall(self):
        self.wfile.flush()
        self.close_connection = True
        try:
            # Until the client gives up (its close ends the read) or a long time has passed.
            self.connection.settimeout(600)
            while self.connection.recv(65536):
                pass
        except OSError:
            pass

    def reset(self):
        self.wfile.flush()
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True

    def send_body(self, data):
        for i in range(0, len(data), CHUNK):
            piece = data[i: i + CHUNK]
            self.server.pacer.wait(len(piece))
            self.wfile.write(piece)

    def read_fault(self, full):
        try:
            with open(full + ".fault", encoding="utf-8") as f:
                return f.read().split()
        except OSError:
            return None

    def send_head(self, status, length, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()

    def error_page(self, path, status, retry_after=None, extra=(), record=True):
        if record:
            self.record(path, status)
        body = ("<html><body><h1>%d</h1></body></html>" % status).encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        if retry_after:
            self.send_header("Retry-After", retry_after)
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("root")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file")
    p.add_argument("--delay-ms", type=int, default=0)
    p.add_argument("--connect-delay-ms", type=int, default=0)
    p.add_argument("--rate-kbps", type=float, default=0)
    p.add_argument("--flaky", type=float, default=0)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--retry-after-every", type=int, default=0)
    p.add_argument("--verbose", action="store_true")
    a = p.parse_args()
    srv = Server(("127.0.0.1", a.port), Handler)
    srv.root = os.path.realpath(a.root)
    srv.delay = a.delay_ms / 1000.0
    srv.connect_delay = a.connect_delay_ms / 1000.0
    srv.pacer = Pacer(a.rate_kbps * 1000)
    srv.flaky = a.flaky
    srv.seed = a.seed
    srv.retry_every = a.retry_after_every
    srv.file_requests = 0
    srv.verbose = a.verbose
    srv.lock = threading.Lock()
    srv.counts = {}
    srv.connections = 0
    srv.started = time.monotonic()
    if a.port_file:
        with open(a.port_file + ".tmp", "w") as f:
            f.write(str(srv.server_address[1]))
        os.replace(a.port_file + ".tmp", a.port_file)
    srv.serve_forever()


if __name__ == "__main__":
    main()
