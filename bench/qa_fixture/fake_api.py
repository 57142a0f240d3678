#!/usr/bin/env python3
"""fake_api.py API_DIR PORT_FILE: a loopback stand-in for the community API, for runs of the
program under Xvfb (never for the test suite). Listens on 127.0.0.1 at a free port, writes the
port to PORT_FILE and serves, in the real service's shapes:
  GET /v1/players/{account}/match-history   API_DIR/match_history.json for the fixture's account,
                                            [] for any other
  GET /v1/players/steam?account_ids=a,b     one SteamProfile per known id (names.json), others
                                            dropped as the real one drops protected accounts
  GET /v1/players/hero-stats?account_ids=   []
  GET /v1/matches/metadata?match_ids=       404 "No matches found" (nothing stored)
Every other route is 404, as the real service answers for routes it does not have
(/v1/players/rank, /v1/assets/*)."""
import json
import os
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

API_DIR, PORT_FILE = sys.argv[1], sys.argv[2]
with open(os.path.join(API_DIR, "names.json"), encoding="utf-8") as f:
    NAMES = json.load(f)
with open(os.path.join(API_DIR, "match_history.json"), "rb") as f:
    HISTORY = f.read()
HISTORY_ACCOUNT = json.loads(HISTORY)[0]["account_id"] if HISTORY.strip() != b"[]" else None


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, status, body, content_type="application/json"):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        if len(parts) == 4 and parts[:2] == ["v1", "players"] and parts[3] == "match-history":
            ok = parts[2].isdigit() and HISTORY_ACCOUNT is not None and int(parts[2]) == HISTORY_ACCOUNT
            return self.send(200, HISTORY if ok else b"[]")
        if url.path == "/v1/players/steam":
            ids = [i for i in ",".join(query.get("account_ids", [])).split(",") if i]
            if not ids:
                return self.send(400, "account_ids is required", "text/plain")
            out = []
            for i in ids:
                if i in NAMES:
                    out.append({"account_id": int(i), "personaname": NAMES[i],
                                "profileurl": f"https://steamcommunity.com/profiles/{76561197960265728 + int(i)}/",
                                "avatar": "", "avatarmedium": "", "avatarfull": "", "realname": None,
                                "countrycode": None, "last_updated": 1765000000})
            return self.send(200, json.dumps(out, ensure_ascii=False))
        if url.path == "/v1/players/hero-stats":
            return self.send(200, b"[]")
        if url.path == "/v1/matches/metadata":
            return self.send(404, "No matches found", "text/plain")
        self.send(404, "", "text/plain")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
