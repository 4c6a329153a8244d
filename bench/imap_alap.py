#!/usr/bin/python3
"""The bound that the Gmail stand-in sets: the same messages APPENDed with Python's stdlib imaplib
over one TLS connection, one after the other, as the import sends them.

    imap_alap.py --env FILE --zip ARCHIVE.zip

The messages come from an archive that the export wrote from the same account: its entries are
the raw messages in the order the import uploads them, and their folder part is the folder's
display name. Like the import, it creates "Citromail" and one sub-label per folder (modified
UTF-7), flags every message \\Seen and gives it the internal date of its Date header. Only the
upload loop is timed; reading the archive is not. Prints one "EREDMENY" line.
"""
import argparse
import base64
import email.utils
import imaplib
import ssl
import sys
import time
import zipfile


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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--env", required=True)
    ap.add_argument("--zip", required=True)
    a = ap.parse_args()
    env = env_olvas(a.env)

    with zipfile.ZipFile(a.zip) as z:
        uzenetek = [(i.filename.rsplit("/", 1)[0], z.read(i)) for i in z.infolist()]
    bajt = sum(len(u) for _, u in uzenetek)

    ctx = ssl.create_default_context(cafile=env["GMAIL_CA"])
    t0 = time.monotonic()
    c0 = time.process_time()
    imap = imaplib.IMAP4_SSL(env["GMAIL_HOST"], int(env["GMAIL_PORT"]), ssl_context=ctx)
    imap.login(env["GMAIL_USER"], env["GMAIL_PASS"])
    imap.create("Citromail")
    letrehozva = set()
    hibas = 0
    for mappa, nyers in uzenetek:
        cimke = idezett(mutf7("Citromail/" + mappa))
        if cimke not in letrehozva:
            imap.create(cimke)
            letrehozva.add(cimke)
        # imaplib turns every line ending into CR LF, as the import does.
        typ, _ = imap.append(cimke, "(\\Seen)", belso_datum(nyers), nyers)
        if typ != "OK":
            hibas += 1
    imap.logout()
    ido = time.monotonic() - t0
    print(f"EREDMENY mod=imaplib uzenetek={len(uzenetek)} bajt={bajt} hibas={hibas} ido={ido:.4f} "
          f"cpu={time.process_time() - c0:.4f}")
    return 0 if hibas == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
