#!/usr/bin/env python3
"""Seeds the address book of a webmail account and writes what it holds as JSON.

  nevjegyek.py seed --base URL --ca FILE --db FILE --user U --password W --out FILE [--none]
  nevjegyek.py export --base URL --ca FILE --user U --password W

export writes the webmail's own vCard export of the account's address book to standard output,
byte for byte as served, fetched as a browser would (the tests compare the program's copy).

The account signs in to the webmail once over HTTPS, so that the webmail itself makes its user
record as at any first login; then its contacts are replaced in the webmail's database. --none
leaves the address book empty. The JSON lists every seeded contact: its formatted name and its
addresses, for the tests that check the webmail's vCard export.
"""

import argparse
import datetime as dt
import http.cookiejar
import json
import re
import sqlite3
import ssl
import sys
import urllib.parse
import urllib.request

# Accented names, several addresses, a note full of vCard's special characters, a long line that
# the export folds, a postal address.
NEVJEGYEK = [
    {"fn": "Kovács Éva", "n": ("Kovács", "Éva"),
     "email": [("home", "kovacs.eva@pelda.hu"), ("work", "eva.kovacs@munkahely.hu")],
     "tel": [("cell", "+36 30 123 4567")],
     "note": "Könyvklub, kedd esténként; hozza a süteményt, a kávét; a kulcs nála van."},
    {"fn": "Szőke Árpád", "n": ("Szőke", "Árpád"),
     "email": [("home", "szoke.arpad@pelda.hu"), ("work", "arpad@szoke-es-tarsa.hu"),
               ("other", "arpi1975@levelezo.test")]},
    {"fn": "Nagy-Tóth Zsuzsanna", "n": ("Nagy-Tóth", "Zsuzsanna"),
     "email": [("work", "zsuzsanna.nagy-toth@ugyfelszolgalat.test")],
     "org": "Ügyfélszolgálat Kft.", "title": "Csoportvezető"},
    {"fn": "Öveges Lőrinc", "n": ("Öveges", "Lőrinc"), "email": [("home", "oveges.lorinc@pelda.hu")]},
    {"fn": "Fűzfa Gyöngyi", "n": ("Fűzfa", "Gyöngyi"),
     "email": [("home", "fuzfa.gyongyi@pelda.hu"), ("work", "gyongyi@iskola.test")],
     "adr": ("Petőfi Sándor utca 12.", "Szeged", "6720", "Magyarország"),
     "note": "Osztályfőnök, 2019–2023; fogadóóra: csütörtök 15:00–16:00, a tanáriban, előre "
             "egyeztetve (e-mailben, nem telefonon); szülői értekezlet szeptemberben."},
    {"fn": "Kis Ödön", "n": ("Kis", "Ödön"), "email": [("home", "kis.odon@pelda.hu")],
     "tel": [("home", "+36 1 234 5678"), ("cell", "+36 70 987 6543")]},
    {"fn": "Weiß Ülkü", "n": ("Weiß", "Ülkü"), "email": [("work", "uelkue.weiss@firma.test")]},
    {"fn": "Egyesület Titkárság", "n": ("Titkárság", "Egyesület"),
     "email": [("work", "titkarsag@egyesulet.test"), ("other", "elnok@egyesulet.test")],
     "org": "Városvédő Egyesület", "note": "Tagdíj: 6000 Ft/év; számlaszám a honlapon."},
]


def esc(s):
    return s.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;").replace("\n", "\\n")


def vcard(c):
    sorok = ["BEGIN:VCARD", "VERSION:3.0", "N:%s;%s;;;" % (esc(c["n"][0]), esc(c["n"][1])),
             "FN:" + esc(c["fn"])]
    for tipus, cim in c.get("email", []):
        sorok.append("EMAIL;TYPE=%s:%s" % (tipus, cim))
    for tipus, szam in c.get("tel", []):
        sorok.append("TEL;TYPE=%s:%s" % (tipus, szam))
    if "org" in c:
        sorok.append("ORG:" + esc(c["org"]))
    if "title" in c:
        sorok.append("TITLE:" + esc(c["title"]))
    if "adr" in c:
        utca, varos, irsz, orszag = c["adr"]
        sorok.append("ADR;TYPE=home:;;%s;%s;;%s;%s" % (esc(utca), esc(varos), irsz, esc(orszag)))
    if "note" in c:
        sorok.append("NOTE:" + esc(c["note"]))
    sorok.append("END:VCARD")
    return "\n".join(sorok)


def belepes(base, ca, user, jelszo):
    """Signs in as a browser would; the webmail makes its user record on the first login."""
    ctx = ssl.create_default_context(cafile=ca)
    jar = http.cookiejar.CookieJar()
    op = urllib.request.build_opener(urllib.request.HTTPSHandler(context=ctx),
                                     urllib.request.HTTPCookieProcessor(jar))
    oldal = op.open(base, timeout=30).read().decode("utf-8", "replace")
    m = re.search(r'name="_token"\s+value="([^"]+)"', oldal)
    if not m:
        raise SystemExit("nevjegyek.py: no login form at %s" % base)
    urlap = urllib.parse.urlencode({"_token": m.group(1), "_task": "login", "_action": "login",
                                    "_timezone": "Europe/Budapest", "_url": "", "_user": user,
                                    "_pass": jelszo}).encode()
    v = op.open(base + "?_task=login&_action=login", data=urlap, timeout=30)
    if "_task=mail" not in v.geturl():
        raise SystemExit("nevjegyek.py: %s could not sign in" % user)
    token = re.search(r"_token=([^&#]+)", v.geturl())
    return op, token.group(1) if token else None


def export(base, ca, user, jelszo):
    op, token = belepes(base, ca, user, jelszo)
    if not token:
        raise SystemExit("nevjegyek.py: no request token after the login")
    v = op.open(base + "?_task=addressbook&_action=export&_token=" + urllib.parse.quote(token, safe=""),
                timeout=60)
    tipus = v.headers.get("Content-Type", "")
    if v.status != 200 or not tipus.startswith("text/vcard"):
        raise SystemExit("nevjegyek.py: the export answered %s %s" % (v.status, tipus))
    sys.stdout.buffer.write(v.read())


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mit", choices=["seed", "export"])
    ap.add_argument("--base", required=True)
    ap.add_argument("--ca", required=True)
    ap.add_argument("--db")
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--out")
    ap.add_argument("--none", action="store_true", help="an empty address book")
    a = ap.parse_args()
    if a.mit == "export":
        return export(a.base, a.ca, a.user, a.password)
    if not a.db or not a.out:
        ap.error("seed needs --db and --out")

    belepes(a.base, a.ca, a.user, a.password)
    db = sqlite3.connect(a.db, timeout=30)
    with db:
        sor = db.execute("SELECT user_id FROM users WHERE username = ?", (a.user,)).fetchone()
        if not sor:
            raise SystemExit("nevjegyek.py: the webmail has no user %s" % a.user)
        uid = sor[0]
        db.execute("DELETE FROM contacts WHERE user_id = ?", (uid,))
        lista = [] if a.none else NEVJEGYEK
        most = dt.datetime.now(dt.timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
        for c in lista:
            cimek = [cim for _, cim in c.get("email", [])]
            szavak = " ".join([c["fn"].lower()] + cimek)
            db.execute("INSERT INTO contacts (user_id, changed, del, name, email, firstname, surname, vcard, "
                       "words) VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?)",
                       (uid, most, c["fn"], ", ".join(cimek), c["n"][1], c["n"][0], vcard(c), szavak))
    db.close()
    with open(a.out, "w", encoding="utf-8") as f:
        json.dump({"user": a.user, "count": len(lista),
                   "contacts": [{"fn": c["fn"], "emails": [cim for _, cim in c.get("email", [])]}
                                for c in lista]}, f, ensure_ascii=False, indent=1)
    print("%s: %d contacts" % (a.user, len(lista)))


if __name__ == "__main__":
    sys.exit(main())
