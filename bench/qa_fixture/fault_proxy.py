#!/usr/bin/env python3
"""fault_proxy.py UPSTREAM PORT_FILE MODE_FILE [PORT]: a loopback reverse proxy that breaks the way
real networks break, for runs of the program under Xvfb (never for the test suite).

Listens on 127.0.0.1 at PORT, else at a free port (written to PORT_FILE either way; a fixed port
keeps the picture links a warm install saved pointing here), and forwards every request to UPSTREAM
(http://127.0.0.1:N). MODE_FILE holds lines, read at every request (and every 0.2 s for
refuse), "MODE [PATH_PREFIX]...": the first line that applies gives the mode, a line with prefixes
applying only to requests whose target (path and query) starts with one of them, a line without to every path; a path no line
applies to passes. A missing or empty file is "pass". The upstream's own address in a
forwarded body (picture links the fake writes) is rewritten to the proxy's, so those requests come
through the proxy too. Modes:
  pass      forward as it is
  refuse    nobody listens: connections are refused (the port is bound again once the mode changes);
            with a PATH_PREFIX the connection is reset instead
  hang      accept, read the request, never answer
  stall     forward, send the head and half the body, then nothing more (the connection stays open)
  slow      forward at 64 bytes a second
  late:N    forward, the answer beginning only after N seconds (a busy service)
  rate:N    forward at N bytes a second (a slow line); while the mode is drop, it sends nothing
  drop      the line is down (a laptop lid): bytes under way stop, new connections are reset as
            an unreachable host's are; a later mode lets new requests through again
  cut       forward, send the head and half the body, then close the connection
  500       answer 500 "Internal Server Error"
  500once   answer 500 to the first request of each path, then forward
  500third  answer 500 to every third request, forward the rest
  429       answer 429 with the community API's quota body and Retry-After: 60
  503:N     answer 503 with Retry-After: N (a service busy for a while)
  empty     answer 200 "[]" (a list route that holds nothing, as a service mid-deploy sends)
  html      answer 200 text/html with a sign-in page (what a cafe network sends before sign-in)
  tls       answer a plain HTTP sign-in page to whatever comes (point an https base here: the TLS
            handshake fails)
Every request is written to standard output as "<time> <mode> <method> <target> -> <what>".
"""
import http.client
import os
import socket
import sys
import threading
import time
import urllib.parse

UPSTREAM, PORT_FILE, MODE_FILE = sys.argv[1], sys.argv[2], sys.argv[3]
FIXED_PORT = int(sys.argv[4]) if len(sys.argv) > 4 else 0
UP = urllib.parse.urlsplit(UPSTREAM)
UP_HOSTPORT = f"{UP.hostname}:{UP.port}".encode()
PROXY_HOSTPORT = [b""]
START = time.monotonic()
SEEN = {}
COUNT = [0]
LOCK = threading.Lock()
SIGN_IN = (b"<!DOCTYPE html>\n<html><head><title>Sign in to Wi-Fi</title></head>"
           b"<body><h1>Welcome</h1><p>Please sign in to use the internet.</p></body></html>\n")
QUOTA_BODY = b'{"status":429,"error":{"quota":{"limit":3,"period":3600},"requests":4,"remaining":0}}'


def mode_for(path):
    try:
        with open(MODE_FILE, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        lines = []
    for line in lines:
        parts = line.split()
        if not parts:
            continue
        if len(parts) == 1 or any(path.startswith(p) for p in parts[1:]):
            return parts[0]
    return "pass"


def log(mode, method, target, what):
    print(f"{time.monotonic() - START:8.2f} {mode:8} {method} {target} -> {what}", flush=True)


def read_request(conn, buf):
    while b"\r\n\r\n" not in buf:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        buf += chunk
    head, rest = buf.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = (lines[0].split(" ", 2) + ["", ""])[:3]
    headers = []
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers.append((k.strip(), v.strip()))
    length = int(next((v for k, v in headers if k.lower() == "content-length"), "0") or 0)
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return (method, target, headers, rest[:length]), rest[length:]


def answer(conn, status, reason, body, content_type, extra=()):
    head = f"HTTP/1.1 {status} {reason}\r\nContent-Type: {content_type}\r\nContent-Length: {len(body)}\r\n"
    for k, v in extra:
        head += f"{k}: {v}\r\n"
    conn.sendall(head.encode("latin-1") + b"\r\n" + body)


def forward(method, target, headers, body):
    up = http.client.HTTPConnection(UP.hostname, UP.port, timeout=60)
    send_headers = {k: v for k, v in headers if k.lower() not in ("host", "connection", "accept-encoding")}
    send_headers["Host"] = f"{UP.hostname}:{UP.port}"
    up.request(method, target, body=body or None, headers=send_headers)
    r = up.getresponse()
    data = r.read()
    # Addresses the upstream writes of itself (picture links) point back through the proxy.
    if UP_HOSTPORT and PROXY_HOSTPORT[0]:
        data = data.replace(UP_HOSTPORT, PROXY_HOSTPORT[0])
    kept = [(k, v) for k, v in r.getheaders()
            if k.lower() not in ("content-length", "transfer-encoding", "connection", "content-encoding")]
    up.close()
    return r.status, r.reason, kept, data


def head_bytes(status, reason, headers, length):
    head = f"HTTP/1.1 {status} {reason}\r\n"
    for k, v in headers:
        head += f"{k}: {v}\r\n"
    head += f"Content-Length: {length}\r\n\r\n"
    return head.encode("latin-1")


def serve(conn):
    buf = b""
    try:
        if mode_for("/") == "tls":
            # whatever the client sends (a TLS hello), a plain page comes back
            conn.recv(65536)
            log("tls", "?", "?", "plain page to a TLS client")
            answer(conn, 200, "OK", SIGN_IN, "text/html")
            return
        while True:
            req, buf = read_request(conn, buf)
            if req is None:
                return
            method, target, headers, body = req
            path = urllib.parse.urlsplit(target).path
            mode = mode_for(target)
            with LOCK:
                if mode == "500once":
                    SEEN[path] = SEEN.get(path, 0) + 1
                if mode == "500third":
                    COUNT[0] += 1
                nth_path, nth = SEEN.get(path, 0), COUNT[0]
            if mode in ("refuse", "drop"):
                # only a prefix reaches here: the connection is reset instead
                log(mode, method, target, "reset")
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                return
            if mode == "tls":
                log(mode, "?", "?", "plain page to a TLS client")
                answer(conn, 200, "OK", SIGN_IN, "text/html")
                return
            if mode == "hang":
                log(mode, method, target, "held, never answered")
                while conn.recv(65536):
                    pass
                return
            if mode == "500" or (mode == "500once" and nth_path == 1) or (mode == "500third" and nth % 3 == 0):
                log(mode, method, target, "500")
                answer(conn, 500, "Internal Server Error", b"Internal Server Error", "text/plain")
                continue
            if mode == "429":
                log(mode, method, target, "429")
                answer(conn, 429, "Too Many Requests", QUOTA_BODY, "application/json",
                       [("Retry-After", "60"), ("RateLimit-Limit", "3"), ("RateLimit-Remaining", "0")])
                continue
            if mode.startswith("503:"):
                log(mode, method, target, "503")
                answer(conn, 503, "Service Unavailable", b'{"status":503,"error":"Service Unavailable"}',
                       "application/json", [("Retry-After", mode.split(":", 1)[1])])
                continue
            if mode == "empty":
                log(mode, method, target, "200 []")
                answer(conn, 200, "OK", b"[]", "application/json")
                continue
            if mode == "html":
                log(mode, method, target, "200 sign-in page")
                answer(conn, 200, "OK", SIGN_IN, "text/html; charset=utf-8")
                continue
            if mode.startswith("late:"):
                delay = float(mode.split(":", 1)[1])
                log(mode, method, target, f"answered after {delay:g} s")
                time.sleep(delay)
            status, reason, up_headers, data = forward(method, target, headers, body)
            head = head_bytes(status, reason, up_headers, len(data))
            if mode in ("stall", "cut"):
                conn.sendall(head + data[: len(data) // 2])
                log(mode, method, target, f"{status}, {len(data) // 2} of {len(data)} bytes, then {mode}")
                if mode == "cut":
                    return
                while conn.recv(65536):
                    pass
                return
            if mode.startswith("rate:"):
                rate = max(int(mode.split(":", 1)[1]), 1024)
                log(mode, method, target, f"{status}, {len(data)} bytes at {rate} B/s")
                out = head + data
                step = 4096
                at = 0
                while at < len(out):
                    if mode_for(target) == "drop":
                        log("drop", method, target, f"stopped after {at} of {len(out)} bytes")
                        while conn.recv(65536):
                            pass
                        return
                    conn.sendall(out[at:at + step])
                    at += step
                    time.sleep(step / rate)
                log(mode, method, target, "sent whole")
                continue
            if mode == "slow":
                log(mode, method, target, f"{status}, {len(data)} bytes at 64 B/s")
                out = head + data
                for i in range(0, len(out), 64):
                    conn.sendall(out[i:i + 64])
                    time.sleep(1)
                continue
            log(mode, method, target, f"{status}, {len(data)} bytes")
            conn.sendall(head + data)
    except OSError:
        return
    finally:
        try:
            conn.close()
        except OSError:
            pass


def listener(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(64)
    s.settimeout(0.2)
    return s


def main():
    sock = listener(FIXED_PORT)
    port = sock.getsockname()[1]
    PROXY_HOSTPORT[0] = f"127.0.0.1:{port}".encode()
    tmp = PORT_FILE + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(port))
    os.replace(tmp, PORT_FILE)
    while True:
        if mode_for("/") == "refuse" and mode_for("") == "refuse":
            if sock is not None:
                sock.close()
                sock = None
                log("refuse", "-", "-", "listener closed")
            time.sleep(0.2)
            continue
        if sock is None:
            sock = listener(port)
            log("pass", "-", "-", "listener open again")
        try:
            conn, _ = sock.accept()
        except socket.timeout:
            continue
        conn.settimeout(None)
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
