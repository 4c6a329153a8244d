#!/usr/bin/env python3
"""Checks what a Windows run of the jobs carried, message for message, against the testbed's
account (its env file: scripts/testbed start).

  ellenoriz.py zip   ENV ARCHIVE.zip    every .eml entry of the archive, against the seed manifest
                                        (SHA-256 of every message as the IMAP server holds it, line
                                        ends as CR LF)
  ellenoriz.py gmail ENV DUMP.json      every message under the label "Citromail" of the Gmail
                                        stand-in (scripts/testbed gmail-dump), against the account's
                                        messages as APPEND must carry them: every CR LF, lone CR and
                                        lone LF as CR LF

Prints one line "<mode>: N/M" (messages of the manifest found, of all) and the differences;
exits 1 when anything is missing or extra."""
import collections, hashlib, json, os, re, shlex, sys, zipfile


def crlf(b):
    return re.sub(rb"\r?\n", b"\r\n", b)


def kornyezet(fajl):
    ki = {}
    with open(fajl, encoding="utf-8") as f:
        for sor in f:
            k, _, v = sor.strip().partition("=")
            if k and not k.startswith("#"):
                ki[k] = shlex.split(v)[0]
    return ki


def fiok_append_alakban(env):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testbed.d"))
    import imap
    k = imap.Kapcsolat(env["TESTBED_IMAP_HOST"], int(env["TESTBED_IMAP_PORT"]))
    k.belep(env["TESTBED_USER"], env["TESTBED_PASS"])
    ki = collections.Counter(sha[1] for d in imap.kivonatok(k).values() for sha in d.values())
    k.kijelentkezes()
    return ki


def main():
    mod, env_fajl, mit = sys.argv[1:4]
    env = kornyezet(env_fajl)
    with open(env["TESTBED_MANIFEST"], encoding="utf-8") as f:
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
        osszes = sum(vart.values())
        vart = fiok_append_alakban(env)
        if sum(vart.values()) != osszes:
            print("gmail: the account holds %d messages, the manifest %d" % (sum(vart.values()), osszes))
            return 1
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
