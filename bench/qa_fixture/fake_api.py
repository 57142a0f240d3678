#!/usr/bin/env python3
"""fake_api.py API_DIR PORT_FILE: a loopback stand-in for the community API, for runs of the
program under Xvfb (never for the test suite). Listens on 127.0.0.1 at a free port, writes the
port to PORT_FILE and serves, in the real service's shapes:
  GET /v1/players/{account}/match-history   API_DIR/match_history.json for the fixture's account,
                                            [] for any other; force_refetch and only_stored_history
                                            together are 400; the plain form is limited to 3 an
                                            hour per address, force_refetch to 1, only_stored_history
                                            is not limited (429 with the real body and headers)
  GET /v1/players/steam?account_ids=a,b     one SteamProfile per known id (names.json), others
                                            dropped as the real one drops protected accounts
  GET /v1/players/hero-stats?account_ids=   []
  GET /v1/players/mmr?account_ids=          [] (no estimate for anyone)
  GET /v1/matches/active                    [] (none of the fixture's players is in the public list)
  GET /v1/matches/metadata?match_ids=       404 {"status":404,"error":"No matches found"} (nothing stored)
Every other route is 404, as the real service answers for routes it does not have
(/v1/players/rank, /v1/assets/*)."""
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

API_DIR, PORT_FILE = sys.argv[1], sys.argv[2]
with open(os.path.join(API_DIR, "names.json"), encoding="utf-8") as f:
    NAMES = json.load(f)
with open(os.path.join(API_DIR, "match_history.json"), "rb") as f:
    HISTORY = f.read()
HISTORY_ACCOUNT = json.loads(HISTORY)[0]["account_id"] if HISTORY.strip() != b"[]" else None

# The real limits, per client address: (limit, period in seconds).
LIMITS = {"match_history": (3, 3600), "match_history_refetch": (1, 3600)}
SPENT = {}
SPENT_LOCK = threading.Lock()


def error_body(status, message):
    return json.dumps({"status": status, "error": message})


def id_list(query):
    return [i for i in ",".join(query.get("account_ids", [])).split(",") if i]


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="application/json", headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def limited(self, key):
        """Counts this request against the limit; True when it was answered 429."""
        limit, period = LIMITS[key]
        now = time.monotonic()
        with SPENT_LOCK:
            times = [t for t in SPENT.get(key, []) if t > now - period]
            earlier = len(times)
            times.append(now)
            SPENT[key] = times
        if earlier < limit:
            return False
        wait = max(0, int(times[0] + period - now))
        body = json.dumps({"status": 429, "error": {"quota": {"limit": limit, "period": period},
                                                    "requests": earlier, "remaining": 0}})
        self.send(429, body, "", [("RateLimit-Limit", str(limit)), ("RateLimit-Period", str(period)),
                                  ("RateLimit-Remaining", "0"), ("RateLimit-Reset", str(wait)),
                                  ("Retry-After", str(wait))])
        return True

    def flag(self, query, key):
        value = query.get(key, ["false"])[-1]
        if value not in ("true", "false"):
            self.send(400, f"Failed to deserialize query string: {key}: provided string was not `true` or `false`",
                      "text/plain; charset=utf-8")
            return None
        return value == "true"

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        if len(parts) == 4 and parts[:2] == ["v1", "players"] and parts[3] == "match-history":
            force = self.flag(query, "force_refetch")
            if force is None:
                return
            stored_only = self.flag(query, "only_stored_history")
            if stored_only is None:
                return
            if force and stored_only:
                return self.send(400, error_body(400, "Cannot use both force_refetch and only_stored_history "
                                                      "at the same time"), "")
            if not stored_only and self.limited("match_history_refetch" if force else "match_history"):
                return
            ok = parts[2].isdigit() and HISTORY_ACCOUNT is not None and int(parts[2]) == HISTORY_ACCOUNT
            return self.send(200, HISTORY if ok else b"[]")
        if url.path in ("/v1/players/steam", "/v1/players/hero-stats", "/v1/players/mmr"):
            ids = id_list(query)
            if not ids:
                return self.send(400, "Failed to deserialize query string: missing field `account_ids`",
                                 "text/plain; charset=utf-8")
            if url.path != "/v1/players/steam":
                return self.send(200, b"[]")
            out = []
            for i in ids:
                if i in NAMES:
                    out.append({"account_id": int(i), "personaname": NAMES[i],
                                "profileurl": f"https://steamcommunity.com/profiles/{76561197960265728 + int(i)}/",
                                "avatar": "", "avatarmedium": "", "avatarfull": "", "realname": None,
                                "countrycode": None, "last_updated": 1765000000})
            return self.send(200, json.dumps(out, ensure_ascii=False))
        if url.path == "/v1/matches/active":
            return self.send(200, b"[]")
        if url.path == "/v1/matches/metadata":
            return self.send(404, error_body(404, "No matches found"), "")
        self.send(404, "", "")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
