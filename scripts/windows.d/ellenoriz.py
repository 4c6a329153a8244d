#!/usr/bin/env python3
"""Checks what a Windows run of the jobs carried, message for message, against the testbed's seed
manifest (SHA-256 of every message as the IMAP server holds it, line ends as CRLF).

  ellenoriz.py zip   MANIFEST ARCHIVE.zip    every .eml entry of the archive
  ellenoriz.py gmail MANIFEST DUMP.json      every message under the label "Citromail" of the
                                             Gmail stand-in (scripts/testbed gmail-dump)

Prints one line "<mode>: N/M" (messages of the manifest found, of all) and the differences;
exits 1 when anything is missing or extra."""
import collections, hashlib, json, re, sys, zipfile


def crlf(b):
    return re.sub(rb"\r?\n", b"\r\n", b)


def main():
    mod, manifest, mit = sys.argv[1:4]
    with open(manifest, encoding="utf-8") as f:
        m = json.load(f)
    vart = collections.Counter(u["sha256"] for d in m["folders"] for u in d["messages"])
    kapott = collections.Counter()
    if mod == "zip":
        with zipfile.ZipFile(mit) as z:
            if z.testzip() is not None:
                print("zip: the archive is damaged")
                return 1
            for i in z.infolist():
                if i.filename.endswith(".eml"):
                    kapott[hashlib.sha256(crlf(z.read(i))).hexdigest()] += 1
    else:
        with open(mit, encoding="utf-8") as f:
            d = json.load(f)
        for mb in d["mailboxes"]:
            if mb.get("name_utf8", "").startswith("Citromail/"):
                for u in mb["messages"]:
                    kapott[u["sha256"]] += 1
    megvan = sum((vart & kapott).values())
    print("%s: %d/%d" % (mod, megvan, sum(vart.values())))
    hiany, tobblet = vart - kapott, kapott - vart
    for h in list(hiany)[:10]:
        print("  missing", h)
    for h in list(tobblet)[:10]:
        print("  extra  ", h)
    return 1 if hiany or tobblet else 0


if __name__ == "__main__":
    sys.exit(main())
