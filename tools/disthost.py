#!/usr/bin/env python3
"""Local distribution host for tests, the demo and the benchmark.

Serves the files of one folder over HTTP on 127.0.0.1. A file may carry a sidecar
"<name>.fault" whose first word makes the host misbehave for that path:

  404 | 500 | <any status>   answer with that status and a small HTML error page
  short                      announce the full Content-Length, send half the body, close
  reset                      send part of the body, then reset the connection (RST)
  nolength                   send the body without Content-Length, close to end it
  slow [ms]                  send the body in 64 KiB pieces, sleeping ms (default 200) between

A path without a file answers 404. --delay-ms adds a pause before every response.
"""
import argparse
import http.server
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillsyncDistHost/1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s - %s\n" % (self.address_string(), fmt % args))

    def do_GET(self):
        if self.server.delay:
            time.sleep(self.server.delay)
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        full = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        if not (full == self.server.root or full.startswith(self.server.root + os.sep)):
            return self.error_page(403)
        with self.server.lock:
            self.server.requests.append(path)
        fault = self.read_fault(full)
        if fault and fault[0].isdigit():
            return self.error_page(int(fault[0]))
        if not os.path.isfile(full):
            return self.error_page(404)
        with open(full, "rb") as f:
            body = f.read()
        kind = fault[0] if fault else ""
        if kind == "short":
            self.send_head(len(body))
            self.wfile.write(body[: len(body) // 2])
            self.close_connection = True
        elif kind == "reset":
            self.send_head(len(body))
            self.wfile.write(body[: max(1, len(body) // 2)])
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
        elif kind == "nolength":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True
        elif kind == "slow":
            pause = (int(fault[1]) if len(fault) > 1 else 200) / 1000.0
            self.send_head(len(body))
            for i in range(0, len(body), 65536):
                self.wfile.write(body[i : i + 65536])
                self.wfile.flush()
                time.sleep(pause)
        else:
            self.send_head(len(body))
            self.wfile.write(body)

    def read_fault(self, full):
        try:
            with open(full + ".fault", encoding="utf-8") as f:
                return f.read().split()
        except OSError:
            return None

    def send_head(self, length):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def error_page(self, status):
        body = ("<html><body><h1>%d</h1></body></html>" % status).encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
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
    p.add_argument("--verbose", action="store_true")
    a = p.parse_args()
    srv = Server(("127.0.0.1", a.port), Handler)
    srv.root = os.path.realpath(a.root)
    srv.delay = a.delay_ms / 1000.0
    srv.verbose = a.verbose
    srv.lock = threading.Lock()
    srv.requests = []
    if a.port_file:
        with open(a.port_file + ".tmp", "w") as f:
            f.write(str(srv.server_address[1]))
        os.replace(a.port_file + ".tmp", a.port_file)
    srv.serve_forever()


if __name__ == "__main__":
    main()
