#!/usr/bin/env python3
"""The Gmail stand-in of the testbed: read it back, empty it, or try it by hand.

  gmail.py dump [--mailbox NAME]...   every mailbox (or the named ones) as JSON on stdout
  gmail.py reset                      delete every mailbox but INBOX and empty INBOX
  gmail.py break-label NAME           NAME (ASCII) becomes a label the server can neither create
                                      nor open, as on a failing server; reset mends it
  gmail.py check                      LOGIN, CREATE, APPEND with flags, date and literal, read back

--target other works on the "other provider" instead (its IMAP_* keys: STARTTLS, the personal
namespace "INBOX." with the delimiter "."); dump and reset work the same on it.

Connection data come from the testbed's env file: $VARKONDA_TESTBED_DIR/env (default
/tmp/varkonda-testbed/env), or --env FILE.

dump prints {"user", "mailboxes": [{"name", "name_utf8", "flags", "subscribed", "messages":
[{"uid", "flags", "internaldate", "internaldate_epoch", "size", "sha256"}]}]}, mailboxes sorted by
name with INBOX first, messages by uid. "internaldate" is as the server writes it (the server runs
in UTC); compare instants through "internaldate_epoch". "sha256" is of BODY.PEEK[].
"""

import argparse
import email.utils
import hashlib
import json
import os
import shlex
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imap  # noqa: E402


def env_olvas(utvonal=None):
    if utvonal is None:
        utvonal = os.path.join(os.environ.get("VARKONDA_TESTBED_DIR", "/tmp/varkonda-testbed"), "env")
    ki = {}
    with open(utvonal, encoding="utf-8") as f:
        for sor in f:
            sor = sor.strip()
            if not sor or sor.startswith("#") or "=" not in sor:
                continue
            kulcs, _, ertek = sor.partition("=")
            ki[kulcs] = shlex.split(ertek)[0] if ertek else ""
    return ki


def kapcsolodj(env, cel="gmail"):
    if cel == "other":
        k = imap.Kapcsolat(env["IMAP_HOST"], int(env["IMAP_PORT"]), starttls=True, ca_fajl=env["IMAP_CA"])
        k.belep(env["IMAP_USER"], env["IMAP_PASS"])
        return k
    k = imap.Kapcsolat(env["GMAIL_HOST"], int(env["GMAIL_PORT"]), tls=True, ca_fajl=env["GMAIL_CA"])
    k.belep(env["GMAIL_USER"], env["GMAIL_PASS"])
    return k


def belso_datum_epoch(szoveg):
    """INTERNALDATE ("03-Jul-2026 08:15:00 +0000") as seconds since the epoch."""
    nap, ido, zona = szoveg.split(" ")
    n, h, e = nap.split("-")
    return int(email.utils.mktime_tz(email.utils.parsedate_tz("%s %s %s %s %s" % (n, h, e, ido, zona))))


def kiolvas(k, csak=None):
    feliratkozott = k.feliratkozottak()
    mappak = []
    for zaszlok, _, nev in k.lista():
        if csak and nev not in csak and imap.mutf7_dekodol(nev) not in csak:
            continue
        m = {"name": nev, "name_utf8": imap.mutf7_dekodol(nev), "flags": zaszlok,
             "subscribed": nev in feliratkozott, "messages": []}
        mappak.append(m)
        if any(z.lower() in ("\\noselect", "\\nonexistent") for z in zaszlok):
            continue
        if k.valaszt(nev)["exists"] == 0:
            continue
        for r in k.leker(b"1:*", b"UID FLAGS INTERNALDATE BODY.PEEK[]"):
            nyers = r["BODY[]"]
            belso = r["INTERNALDATE"].decode()
            m["messages"].append({
                "uid": int(r["UID"]),
                "flags": sorted(z.decode() for z in r["FLAGS"] if z.lower() != b"\\recent"),
                "internaldate": belso,
                "internaldate_epoch": belso_datum_epoch(belso),
                "size": len(nyers),
                "sha256": hashlib.sha256(nyers).hexdigest(),
            })
        m["messages"].sort(key=lambda u: u["uid"])
    mappak.sort(key=lambda m: (m["name"] != "INBOX", m["name"]))
    return mappak


def maildir(env):
    return os.path.join(env["TESTBED_STATE"], "mail", "gmail", "varkonda", "Maildir")


def elront(k, env, nev):
    """NAME's folder stands on the disk, unreadable to the server (which runs the mail as
    nobody): CREATE fails with the server's internal error, and so does opening it. Its parent
    is a real label. Needs root."""
    szulo = nev.rpartition("/")[0]
    if szulo:
        k.parancs(b"CREATE " + imap.idezett(szulo), elvart_ok=False)
    ut = os.path.join(maildir(env), *nev.split("/"))
    os.makedirs(ut, exist_ok=True)
    os.chmod(ut, 0)


def helyrehoz(env):
    """Removes the folders that elront left."""
    for gyoker, mappak, _ in os.walk(maildir(env)):
        for m in list(mappak):
            ut = os.path.join(gyoker, m)
            if stat.S_IMODE(os.lstat(ut).st_mode) == 0:
                os.chmod(ut, 0o700)
                os.rmdir(ut)
                mappak.remove(m)


def urit(k):
    """Back to a fresh account: INBOX alone, empty, and nothing else subscribed."""
    # Dovecot drops the connection when the selected mailbox is deleted.
    k.parancs(b"UNSELECT", elvart_ok=False)
    for nev in sorted(k.feliratkozottak(), key=lambda n: -len(n)):
        if nev != "INBOX":
            k.parancs(b"UNSUBSCRIBE " + imap.idezett(nev), elvart_ok=False)
    for _, _, nev in sorted(k.lista(), key=lambda t: -len(t[2])):
        if nev != "INBOX":
            k.parancs(b"DELETE " + imap.idezett(nev), elvart_ok=False)
    if k.valaszt("INBOX", csak_olvas=False)["exists"]:
        k.parancs(b"STORE 1:* +FLAGS.SILENT (\\Deleted)")
        k.parancs(b"EXPUNGE")
    k.parancs(b"CLOSE", elvart_ok=False)
    maradt = [n for _, _, n in k.lista() if n != "INBOX"]
    if maradt or k.valaszt("INBOX")["exists"]:
        raise imap.ImapHiba("reset left mailboxes or messages behind: %r" % maradt)


def proba(k):
    """What the import does, by hand: CREATE a label with a slash, APPEND with flags, a
    date-time and a synchronising literal, then read it back."""
    uzenet = (b"From: Teszt <teszt@citromail.test>\r\nSubject: Proba\r\n"
              b"Date: Fri, 3 Jul 2026 10:15:00 +0200\r\n\r\nEgy sor.\r\n")
    a, sz, _ = k.parancs(b'CREATE "Citromail"', elvart_ok=False)
    print("CREATE Citromail:", a.decode(), sz.decode())
    a, sz, _ = k.parancs(b'CREATE "Citromail/Erkezettek"', elvart_ok=False)
    print("CREATE Citromail/Erkezettek:", a.decode(), sz.decode())
    a, sz, _ = k.parancs(b'CREATE "Citromail/Fontos dolgok"', elvart_ok=False)
    print("CREATE \"Citromail/Fontos dolgok\":", a.decode(), sz.decode())
    a, sz = k.append("Citromail/Erkezettek", uzenet, b"\\Seen", "03-Jul-2026 10:15:00 +0200")
    print("APPEND:", a.decode(), sz.decode())
    a, sz = k.append("Citromail/Nincs ilyen", uzenet, b"\\Seen", "03-Jul-2026 10:15:00 +0200")
    print("APPEND to a missing label:", a.decode(), sz.decode())
    vissza = kiolvas(k, ["Citromail/Erkezettek"])[0]["messages"]
    print("read back:", json.dumps(vissza))
    u = vissza[-1]
    jo = (u["flags"] == ["\\Seen"] and u["sha256"] == hashlib.sha256(uzenet).hexdigest()
          and u["internaldate_epoch"] == belso_datum_epoch("03-Jul-2026 10:15:00 +0200"))
    print("check:", "OK" if jo else "FAILED")
    return jo


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mit", choices=["dump", "reset", "check", "break-label"])
    ap.add_argument("nev", nargs="?", help="break-label: the label")
    ap.add_argument("--env", help="the testbed's env file")
    ap.add_argument("--target", choices=["gmail", "other"], default="gmail", help="which stand-in")
    ap.add_argument("--mailbox", action="append", help="only this mailbox (IMAP or UTF-8 name)")
    a = ap.parse_args()
    env = env_olvas(a.env)
    k = kapcsolodj(env, a.target)
    try:
        if a.mit == "dump":
            json.dump({"user": env["IMAP_USER" if a.target == "other" else "GMAIL_USER"], "mailboxes": kiolvas(k, a.mailbox)}, sys.stdout,
                      ensure_ascii=False, indent=1)
            print()
        elif a.mit == "reset":
            helyrehoz(env)
            urit(k)
            print("other provider emptied" if a.target == "other" else "gmail stand-in emptied")
        elif a.mit == "break-label":
            if not a.nev or not a.nev.isascii():
                ap.error("break-label: an ASCII label name")
            elront(k, env, a.nev)
            print("label %s broken" % a.nev)
        else:
            ok = proba(k)
            urit(k)
            sys.exit(0 if ok else 1)
    finally:
        k.kijelentkezes()


if __name__ == "__main__":
    main()
