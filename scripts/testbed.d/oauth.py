#!/usr/bin/python3
"""The testbed's sign-in provider: a stand-in for the pages where a mail provider asks its user
to let a program into the mailbox, and for the provider's token service.

One HTTPS server (the testbed's own certificate), two providers under their own prefixes:
/google/... and /microsoft/..., each with

  GET  PREFIX/auth       the consent page (the request's parameters checked first)
  POST PREFIX/consent    the form of that page: "allow" or "deny"; redirects to the program
  POST PREFIX/token      authorization_code (PKCE S256 checked) and refresh_token grants

and for the mail servers and the tests

  POST /introspect       token introspection (form field token): {"active": ..., "email": ...}
  POST /admin/lifetime   {"user": U, "seconds": N}: U's next access tokens last N seconds
  POST /admin/revoke     {"user": U}: every token of U invalid, refresh tokens included;
                         with "keep_access": true only the refresh tokens (a sign-in in progress
                         goes on until its access token is needed anew)
  GET  /admin/issued     every code and token handed out since the start, for a test to look
                         for them where they must not be
  GET  /admin/stats      per user: codes issued, exchanges, refreshes, refusals, introspections
  POST /admin/reset      back to the start: no token, default lifetimes, counts at zero

  oauth.py serve --config STATE/conf/oauth.json   (started by scripts/testbed)
  oauth.py admin --config STATE/conf/oauth.json PATH [JSON]

State is in memory only. The log names the requests and their outcome, never a code or a token.
Standard library only.
"""
import argparse
import base64
import hashlib
import html
import http.server
import json
import secrets
import ssl
import sys
import threading
import time
import urllib.parse
import urllib.request

ALAP_ELETTARTAM = 3600
KOD_ELETTARTAM = 120


class Szolgaltato:
    def __init__(self, nev, kliens, hatokor, felhasznalo):
        self.nev, self.kliens, self.hatokor, self.felhasznalo = nev, kliens, hatokor, felhasznalo


class Allapot:
    def __init__(self, szolgaltatok):
        self.zar = threading.Lock()
        self.szolgaltatok = szolgaltatok
        self.reset()

    def reset(self):
        self.kerelmek = {}   # consent page id -> the authorization request
        self.kodok = {}      # code -> its grant (used once)
        self.frissitok = {}  # refresh token -> grant
        self.hozzaferesek = {}  # access token -> grant, expiry
        self.elettartam = {}  # user -> seconds
        self.szamok = {}
        self.kiadott = []

    def szamol(self, felh, mi):
        s = self.szamok.setdefault(felh, {})
        s[mi] = s.get(mi, 0) + 1


def b64url(b):
    return base64.urlsafe_b64encode(b).rstrip(b"=").decode()


def loopback(uri):
    u = urllib.parse.urlsplit(uri)
    return u.scheme == "http" and u.hostname in ("127.0.0.1", "::1", "localhost") and u.port


class Kezelo(http.server.BaseHTTPRequestHandler):
    server_version = "varkonda-oauth"
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        # Only the path: query strings and bodies carry codes and tokens.
        sys.stderr.write("%s %s %s\n" % (time.strftime("%H:%M:%S"), self.command,
                                         urllib.parse.urlsplit(self.path).path))

    def kuld(self, kod, test, tipus="application/json", fejlecek=()):
        if not isinstance(test, bytes):
            test = (json.dumps(test) if tipus == "application/json" else test).encode()
        self.send_response(kod)
        self.send_header("Content-Type", tipus + ("; charset=utf-8" if tipus == "text/html" else ""))
        self.send_header("Content-Length", str(len(test)))
        self.send_header("Cache-Control", "no-store")
        for k, v in fejlecek:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(test)

    def torzs(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def urlap(self):
        return {k: v[0] for k, v in urllib.parse.parse_qs(self.torzs().decode(), keep_blank_values=True).items()}

    def szolgaltato(self, resz):
        return self.server.allapot.szolgaltatok.get(resz)

    def do_GET(self):
        u = urllib.parse.urlsplit(self.path)
        reszek = u.path.strip("/").split("/")
        if reszek == ["admin", "stats"]:
            with self.server.allapot.zar:
                return self.kuld(200, self.server.allapot.szamok)
        if reszek == ["admin", "issued"]:
            with self.server.allapot.zar:
                return self.kuld(200, self.server.allapot.kiadott)
        if len(reszek) == 2 and reszek[1] == "auth" and self.szolgaltato(reszek[0]):
            return self.auth(self.szolgaltato(reszek[0]), dict(urllib.parse.parse_qsl(u.query)))
        self.kuld(404, {"error": "not_found"})

    def do_POST(self):
        reszek = urllib.parse.urlsplit(self.path).path.strip("/").split("/")
        if reszek[0] == "admin" and len(reszek) == 2:
            return self.admin(reszek[1])
        if reszek == ["introspect"]:
            return self.introspect(self.urlap())
        sz = self.szolgaltato(reszek[0]) if len(reszek) == 2 else None
        if sz and reszek[1] == "consent":
            return self.consent(sz, self.urlap())
        if sz and reszek[1] == "token":
            return self.token(sz, self.urlap())
        self.kuld(404, {"error": "not_found"})

    # --- the user's side ---

    def auth(self, sz, p):
        hiba = None
        if p.get("client_id") != sz.kliens:
            hiba = "unknown client_id"
        elif not loopback(p.get("redirect_uri", "")):
            hiba = "redirect_uri must be a loopback http address"
        elif p.get("response_type") != "code":
            hiba = "response_type must be code"
        elif p.get("code_challenge_method") != "S256" or len(p.get("code_challenge", "")) < 43:
            hiba = "PKCE S256 is required"
        elif not p.get("state"):
            hiba = "state is required"
        elif set(p.get("scope", "").split()) != set(sz.hatokor.split()):
            hiba = "wrong scope"
        if hiba:
            # As real providers do: a broken request is shown to the user, never sent back.
            return self.kuld(400, "<!doctype html><title>Error</title><p>%s</p>" % html.escape(hiba), "text/html")
        a = self.server.allapot
        azon = secrets.token_urlsafe(12)
        with a.zar:
            a.kerelmek[azon] = p
        felh = p.get("login_hint") or sz.felhasznalo
        oldal = """<!doctype html>
<html><head><meta charset="utf-8"><title>Sign in</title></head><body>
<h1>Varkonda wants to access your mailbox</h1>
<form method="post" action="/%s/consent">
<input type="hidden" name="request" value="%s">
<label>Account <input type="text" name="user" value="%s"></label>
<button type="submit" name="action" value="allow">Allow</button>
<button type="submit" name="action" value="deny">Deny</button>
</form></body></html>
""" % (sz.nev, azon, html.escape(felh))
        self.kuld(200, oldal, "text/html")

    def consent(self, sz, f):
        a = self.server.allapot
        with a.zar:
            p = a.kerelmek.pop(f.get("request", ""), None)
        if not p:
            return self.kuld(400, "<!doctype html><p>This request has expired.</p>", "text/html")
        vissza = urllib.parse.urlsplit(p["redirect_uri"])
        if f.get("action") != "allow":
            q = {"error": "access_denied", "error_description": "The user refused", "state": p["state"]}
        else:
            kod = secrets.token_urlsafe(24)
            a.kiadott.append(kod)
            with a.zar:
                a.kodok[kod] = {"szolgaltato": sz.nev, "felh": f.get("user") or sz.felhasznalo,
                                "kliens": p["client_id"], "redirect_uri": p["redirect_uri"],
                                "challenge": p["code_challenge"], "scope": p["scope"],
                                "lejar": time.time() + KOD_ELETTARTAM}
                a.szamol(f.get("user") or sz.felhasznalo, "codes")
            q = {"code": kod, "state": p["state"], "scope": p["scope"]}
        hova = urllib.parse.urlunsplit(vissza._replace(query=urllib.parse.urlencode(q)))
        self.kuld(302, b"", "text/plain", [("Location", hova)])

    # --- the program's side ---

    def uj_tokenek(self, grant, frissito=None):
        a = self.server.allapot
        ido = a.elettartam.get(grant["felh"], ALAP_ELETTARTAM)
        hozzaferes = secrets.token_urlsafe(32)
        a.kiadott.append(hozzaferes)
        a.hozzaferesek[hozzaferes] = (grant, time.time() + ido)
        valasz = {"access_token": hozzaferes, "token_type": "Bearer", "expires_in": ido, "scope": grant["scope"]}
        if frissito is None:
            frissito = secrets.token_urlsafe(32)
            a.kiadott.append(frissito)
            a.frissitok[frissito] = grant
            valasz["refresh_token"] = frissito
        return valasz

    def token(self, sz, f):
        a = self.server.allapot

        def rossz(kod, leiras, http=400):
            return self.kuld(http, {"error": kod, "error_description": leiras})

        if f.get("client_id") != sz.kliens:
            return rossz("invalid_client", "unknown client", 401)
        if f.get("client_secret"):
            return rossz("invalid_client", "public clients have no secret", 401)
        with a.zar:
            if f.get("grant_type") == "authorization_code":
                g = a.kodok.pop(f.get("code", ""), None)
                if not g or g["szolgaltato"] != sz.nev or g["lejar"] < time.time():
                    return rossz("invalid_grant", "code unknown, used or expired")
                if f.get("redirect_uri") != g["redirect_uri"]:
                    a.szamol(g["felh"], "refused")
                    return rossz("invalid_grant", "redirect_uri differs")
                v = f.get("code_verifier", "")
                if not (43 <= len(v) <= 128) or b64url(hashlib.sha256(v.encode()).digest()) != g["challenge"]:
                    a.szamol(g["felh"], "refused")
                    return rossz("invalid_grant", "code_verifier does not match")
                a.szamol(g["felh"], "exchanges")
                return self.kuld(200, self.uj_tokenek(g))
            if f.get("grant_type") == "refresh_token":
                frissito = f.get("refresh_token", "")
                g = a.frissitok.get(frissito)
                if not g or g["szolgaltato"] != sz.nev:
                    if g:
                        a.szamol(g["felh"], "refused")
                    return rossz("invalid_grant", "Token has been expired or revoked.")
                a.szamol(g["felh"], "refreshes")
                return self.kuld(200, self.uj_tokenek(g, frissito))
        rossz("unsupported_grant_type", "grant_type")

    def introspect(self, f):
        a = self.server.allapot
        with a.zar:
            bejegyzes = a.hozzaferesek.get(f.get("token", ""))
            if not bejegyzes or bejegyzes[1] < time.time():
                a.szamol(bejegyzes[0]["felh"] if bejegyzes else "?", "introspect_inactive")
                return self.kuld(200, {"active": False})
            g, lejar = bejegyzes
            a.szamol(g["felh"], "introspect_active")
        self.kuld(200, {"active": True, "email": g["felh"], "scope": g["scope"], "client_id": g["kliens"],
                        "exp": int(lejar), "token_type": "Bearer"})

    def admin(self, mit):
        a = self.server.allapot
        try:
            f = json.loads(self.torzs() or b"{}")
        except ValueError:
            return self.kuld(400, {"error": "json"})
        with a.zar:
            if mit == "reset":
                a.reset()
            elif mit == "lifetime":
                a.elettartam[f["user"]] = int(f["seconds"])
            elif mit == "revoke":
                for t in (a.frissitok,) if f.get("keep_access") else (a.frissitok, a.hozzaferesek):
                    for k in [k for k, v in t.items() if (v[0] if isinstance(v, tuple) else v)["felh"] == f["user"]]:
                        del t[k]
            else:
                return self.kuld(404, {"error": "not_found"})
        self.kuld(200, {"ok": True})


class Kiszolgalo(http.server.ThreadingHTTPServer):
    daemon_threads = True


def serve(cfg):
    szolgaltatok = {}
    for nev, s in cfg["providers"].items():
        szolgaltatok[nev] = Szolgaltato(nev, s["client_id"], s["scope"], s["user"])
    k = Kiszolgalo((cfg.get("host", "127.0.0.1"), cfg["port"]), Kezelo)
    k.allapot = Allapot(szolgaltatok)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cfg["tls"]["cert"], cfg["tls"]["key"])
    k.socket = ctx.wrap_socket(k.socket, server_side=True)
    k.serve_forever()


def admin(cfg, ut, adat):
    ctx = ssl.create_default_context(cafile=cfg["tls"]["ca"])
    url = "https://localhost:%d/admin/%s" % (cfg["port"], ut)
    req = urllib.request.Request(url, data=adat.encode() if adat is not None else None,
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, context=ctx, timeout=10) as r:
        sys.stdout.write(r.read().decode() + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    al = ap.add_subparsers(dest="cmd", required=True)
    s = al.add_parser("serve")
    s.add_argument("--config", required=True)
    m = al.add_parser("admin")
    m.add_argument("--config", required=True)
    m.add_argument("path")
    m.add_argument("json", nargs="?")
    args = ap.parse_args()
    with open(args.config, encoding="utf-8") as f:
        cfg = json.load(f)
    if args.cmd == "serve":
        serve(cfg)
    else:
        admin(cfg, args.path, args.json if args.json is not None or args.path in ("stats", "issued") else "{}")


if __name__ == "__main__":
    main()
