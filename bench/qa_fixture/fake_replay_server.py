#!/usr/bin/env python3
"""fake_replay_server.py FILE PORT_FILE: a loopback stand-in for Valve's replay servers, for runs of the
program under Xvfb (never for the test suite). Listens on 127.0.0.1 at a free port, writes the port to
PORT_FILE and answers every GET of a path ending in ".dem.bz2" with FILE as a static file server does:
  200 with Content-Length, a strong ETag ("{mtime ns hex}-{size hex}") and Last-Modified;
  Range "bytes=N-" or "bytes=N-M": 206 with Content-Range "bytes N-M/TOTAL";
  If-Range that names another version (ETag or date): 200 and the whole file;
  a range that starts past the end: 416 with Content-Range "bytes */TOTAL".
Every other path is 404. Point VELTRANE_QA_REPLAY_DOMAIN at "localhost:PORT" (or at a fault_proxy.py in
front of it) and put the match's salts in the data folder's cache, so that no salts are asked."""
import email.utils
import os
import re
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FILE, PORT_FILE = sys.argv[1], sys.argv[2]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if not self.path.split("?", 1)[0].endswith(".dem.bz2"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        st = os.stat(FILE)
        total = st.st_size
        etag = f'"{st.st_mtime_ns:x}-{total:x}"'
        modified = email.utils.formatdate(st.st_mtime, usegmt=True)
        first, last = 0, total - 1
        status = 200
        asked = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", "").strip())
        if_range = self.headers.get("If-Range")
        if asked and (if_range is None or if_range in (etag, modified)):
            first = int(asked.group(1))
            if asked.group(2):
                last = min(int(asked.group(2)), total - 1)
            if first >= total or first > last:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{total}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", modified)
        self.send_header("Content-Length", str(last - first + 1))
        if status == 206:
            self.send_header("Content-Range", f"bytes {first}-{last}/{total}")
        self.end_headers()
        with open(FILE, "rb") as f:
            f.seek(first)
            left = last - first + 1
            while left > 0:
                piece = f.read(min(65536, left))
                if not piece:
                    break
                self.wfile.write(piece)
                left -= len(piece)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
