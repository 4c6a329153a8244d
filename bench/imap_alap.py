#!/usr/bin/python3
"""The bound that the Gmail stand-in sets: the same messages APPENDed with Python's stdlib imaplib
over one TLS connection, one after the other, as the import sends them.

    imap_alap.py --env FILE --zip ARCHIVE.zip [--keresek FILE]

The messages come from an archive that the export wrote from the same account: its entries are
the raw messages in the order the import uploads them, and their folder part is the folder's
display name. Like the import, it creates "Citromail" and one sub-label per folder (modified
UTF-7), flags every message \\Seen and gives it the internal date of its Date header. Only the
upload loop is timed; reading the archive is not. Prints one "EREDMENY" line.

With --keresek it does the whole import's work with the standard library, interleaved as the
import does it: it logs in to the webmail on its own, replays the import's webmail requests
(a web server log's "METHOD PATH" lines) over one keep-alive HTTPS connection (http.client,
gzip decoded), and uploads each fetched message right after its fetch, before the next request.
"""
import argparse
import base64
import email.utils
import http.client
import imaplib
import re
import ssl
import sys
import time
import urllib.parse
import zipfile
import zlib

UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:128.0) Gecko/20100101 Firefox/128.0"


def env_olvas(ut):
    ki = {}
    with open(ut, encoding="utf-8") as f:
        for sor in f:
            sor = sor.strip()
            if not sor or sor.startswith("#") or "=" not in sor:
                continue
            k, v = sor.split("=", 1)
            ki[k] = v.strip("'")
    return ki


def mutf7(nev):
    """Modified UTF-7 (RFC 3501 5.1.3)."""
    ki, kulso = [], []

    def zar():
        if kulso:
            b = base64.b64encode("".join(kulso).encode("utf-16-be")).decode().rstrip("=")
            ki.append("&" + b.replace("/", ",") + "-")
            kulso.clear()

    for c in nev:
        if 0x20 <= ord(c) <= 0x7E:
            zar()
            ki.append("&-" if c == "&" else c)
        else:
            kulso.append(c)
    zar()
    return "".join(ki)


def idezett(nev):
    return '"' + nev.replace("\\", "\\\\").replace('"', '\\"') + '"'


def belso_datum(nyers):
    fej = nyers.split(b"\r\n\r\n", 1)[0].split(b"\n\n", 1)[0]
    for sor in fej.split(b"\n"):
        if sor[:5].lower() == b"date:":
            try:
                d = email.utils.parsedate_to_datetime(sor[5:].decode("ascii").strip())
                return imaplib.Time2Internaldate(d.timestamp())
            except (ValueError, TypeError, UnicodeDecodeError):
                return None
    return None


class Webmail:
    """One keep-alive HTTPS connection with a cookie store, as a browser would hold it."""

    def __init__(self, env):
        u = urllib.parse.urlsplit(env["TESTBED_BASE"])
        ctx = ssl.create_default_context(cafile=env["TESTBED_CA"])
        self.conn = http.client.HTTPSConnection(u.hostname, u.port, context=ctx, timeout=60)
        self.sutik = {}
        self.token = None

    def keres(self, modszer, ut, torzs=None, fejlecek=None):
        h = {"User-Agent": UA, "Accept-Encoding": "gzip, deflate"}
        if self.sutik:
            h["Cookie"] = "; ".join(f"{k}={v}" for k, v in self.sutik.items())
        if torzs is not None:
            h["Content-Type"] = "application/x-www-form-urlencoded"
        h.update(fejlecek or {})
        self.conn.request(modszer, ut, body=torzs, headers=h)
        r = self.conn.getresponse()
        adat = r.read()
        for k, v in r.getheaders():
            if k.lower() == "set-cookie":
                nev, ertek = v.split(";", 1)[0].split("=", 1)
                self.sutik[nev.strip()] = ertek
        kodolas = (r.getheader("Content-Encoding") or "").lower()
        if kodolas == "gzip":
            adat = zlib.decompress(adat, 47)
        elif kodolas == "deflate":
            adat = zlib.decompress(adat)
        return r.status, r.getheader("Location"), adat

    def belepes(self, felhasznalo, jelszo):
        _, _, oldal = self.keres("GET", "/")
        m = re.search(rb'name="_token"\s+value="([^"]+)"', oldal)
        urlap = urllib.parse.urlencode({"_token": m.group(1).decode(), "_task": "login", "_action": "login",
                                        "_timezone": "Europe/Budapest", "_url": "", "_user": felhasznalo,
                                        "_pass": jelszo})
        status, hova, _ = self.keres("POST", "/?_task=login&_action=login", urlap)
        m = re.search(r"_token=([^&#]+)", hova or "")
        if status != 302 or not m:
            raise SystemExit(f"imap_alap: webmail login failed ({status})")
        self.token = m.group(1)
        self.keres("GET", hova)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--env", required=True)
    ap.add_argument("--zip", required=True)
    ap.add_argument("--keresek")
    a = ap.parse_args()
    env = env_olvas(a.env)

    with zipfile.ZipFile(a.zip) as z:
        uzenetek = [(i.filename.rsplit("/", 1)[0], z.read(i)) for i in z.infolist()]
    bajt = sum(len(u) for _, u in uzenetek)

    keresek, web = [], None
    if a.keresek:
        with open(a.keresek) as f:
            keresek = [sor.split(" ", 1)[1].strip() for sor in f if sor.startswith("GET ")]
        web = Webmail(env)
        web.belepes(env["TESTBED_USER"], env["TESTBED_PASS"])
    ajax = {"X-Requested-With": "XMLHttpRequest", "Accept": "application/json, text/javascript, */*; q=0.01"}

    ctx = ssl.create_default_context(cafile=env["GMAIL_CA"])
    t0 = time.monotonic()
    c0 = time.process_time()
    imap = imaplib.IMAP4_SSL(env["GMAIL_HOST"], int(env["GMAIL_PORT"]), ssl_context=ctx)
    imap.login(env["GMAIL_USER"], env["GMAIL_PASS"])
    imap.create("Citromail")
    letrehozva = set()
    hibas = 0

    def feltolt(mappa, nyers):
        nonlocal hibas
        cimke = idezett(mutf7("Citromail/" + mappa))
        if cimke not in letrehozva:
            imap.create(cimke)
            letrehozva.add(cimke)
        # imaplib turns every line ending into CR LF, as the import does.
        typ, _ = imap.append(cimke, "(\\Seen)", belso_datum(nyers), nyers)
        if typ != "OK":
            hibas += 1

    if web is None:
        for mappa, nyers in uzenetek:
            feltolt(mappa, nyers)
    else:
        kovetkezo = iter(uzenetek)
        for ut in keresek:
            ut = re.sub(r"_token=[^&]*", "_token=" + web.token, ut)
            lista = "_action=list" in ut
            status, _, adat = web.keres("GET", ut, fejlecek=dict(ajax, **{"X-Roundcube-Request": web.token})
                                        if lista else None)
            if status != 200:
                hibas += 1
            if "_action=viewsource" in ut:
                mappa, elvart = next(kovetkezo)
                if adat != elvart:
                    raise SystemExit(f"imap_alap: the webmail gave other bytes than the archive holds: {ut}")
                feltolt(mappa, adat)
    imap.logout()
    ido = time.monotonic() - t0
    mod = "imaplib" if web is None else "stdlib_import"
    print(f"EREDMENY mod={mod} uzenetek={len(uzenetek)} bajt={bajt} hibas={hibas} ido={ido:.4f} "
          f"cpu={time.process_time() - c0:.4f}")
    return 0 if hibas == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
