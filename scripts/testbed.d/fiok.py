#!/usr/bin/env python3
"""Seeds the testbed's webmail account over IMAP and writes the manifest.

  fiok.py seed --host H --port P --user U --password W --manifest FILE [--seed S]
               [--messages N] [--big-mb M]
  fiok.py manifest --host H --port P --user U --password W --manifest FILE
  fiok.py folders --host H --port P --user U --password W     (the empty account)
  fiok.py trap --host H --port P --user U --password W --manifest FILE   (the hostile account)
  fiok.py append --host H --port P --user U --password W --folder F --count N [--create]
               [--manifest FILE]
  fiok.py delete-folder --host H --port P --user U --password W --folder F [--manifest FILE]

append and delete-folder change an account after seeding: the account's manifest, when given,
gets "kind": "changed" (and "changed_from"), so that whoever needs the seeded account seeds again.

Without --messages the account is the rich one that the end-to-end tests check against; with
--messages N it holds N ordinary messages spread over a few folders, for benchmarks. Everything
follows from the seed: the same seed gives the same bytes, uids and manifest.
"""

import argparse
import base64
import binascii
import datetime as dt
import hashlib
import json
import random
import re
import sys
import os

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imap  # noqa: E402

CRLF = b"\r\n"
EMAIL_DOMAIN = "citromail.test"
SAJAT_CIM = "teszt@" + EMAIL_DOMAIN

# --- building blocks of messages -------------------------------------------------------------

VEZETEKNEVEK = ["Kovács", "Szabó", "Tóth", "Nagy", "Horváth", "Varga", "Kiss", "Molnár", "Németh",
                "Farkas", "Balogh", "Papp", "Takács", "Juhász", "Lakatos", "Mészáros", "Oláh", "Simon"]
KERESZTNEVEK = ["Anna", "Ödön", "Zsófia", "Gábor", "Éva", "László", "Ildikó", "Péter", "Ágnes",
                "Zoltán", "Katalin", "Tibor", "Erzsébet", "Ákos", "Réka", "Bence", "Júlia", "Őrs"]
TARGY_SZAVAK = ["számla", "értekezlet", "időpont", "ajánlat", "szerződés", "beszámoló", "meghívó",
                "kérdés", "javaslat", "emlékeztető", "jelentés", "határidő", "összefoglaló",
                "rendelés", "visszaigazolás", "tervezet", "egyeztetés", "vélemény", "kirándulás"]
TARGY_JELZOK = ["heti", "havi", "sürgős", "új", "módosított", "végleges", "második", "éves",
                "rövid", "közös", "tavaszi", "őszi", "fontos", "előzetes"]
MONDATOK = [
    "Szeretném megkérdezni, hogy a jövő héten ráérsz-e egy rövid egyeztetésre.",
    "A csatolt dokumentumban megtalálod a részleteket, kérlek nézd át péntekig.",
    "Köszönöm a gyors választ, minden rendben van a számlával.",
    "Az értekezlet időpontja megváltozott, csütörtökön tíz órakor kezdünk.",
    "Árvíztűrő tükörfúrógép: ez a mondat minden magyar ékezetes betűt tartalmaz.",
    "Kérlek jelezz vissza, ha bármilyen kérdésed lenne az ajánlattal kapcsolatban.",
    "A rendelésedet feldolgoztuk, a csomagot holnap adjuk át a futárszolgálatnak.",
    "Üdvözlettel, és köszönöm a türelmet a késedelem miatt.",
    "Az éves beszámoló tervezete elkészült, a végleges változat jövő hónapban várható.",
    "Ne felejtsd el, hogy a határidő a hónap utolsó munkanapja.",
    "Mellékelem a tavalyi összefoglalót is, hogy legyen mihez viszonyítani.",
    "Őszintén szólva nem számítottam ilyen gyors előrehaladásra.",
]
HONAPOK = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
NAPOK = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]


def b_szo(szoveg, charset="UTF-8"):
    return "=?%s?B?%s?=" % (charset, base64.b64encode(szoveg.encode(charset)).decode())


def q_szo(szoveg, charset="UTF-8"):
    ki = []
    for b in szoveg.encode(charset):
        c = chr(b)
        if c == " ":
            ki.append("_")
        elif c.isascii() and (c.isalnum() or c in "!*+-/"):
            ki.append(c)
        else:
            ki.append("=%02X" % b)
    return "=?%s?Q?%s?=" % (charset, "".join(ki))


def cim(nev, email):
    if nev.isascii():
        return '"%s" <%s>' % (nev, email)
    return "%s <%s>" % (b_szo(nev), email)


def ekezet_nelkul(s):
    tabla = str.maketrans("áéíóöőúüűÁÉÍÓÖŐÚÜŰ", "aeiooouuuAEIOOOUUU")
    return s.translate(tabla).lower()


def kozep_europai_offset(ido):
    """+0200 in summer time, +0100 otherwise (last Sunday of March to last Sunday of October)."""
    def utolso_vasarnap(ev, ho):
        d = dt.date(ev, ho, 31)
        return d - dt.timedelta(days=(d.weekday() + 1) % 7)
    nyar = utolso_vasarnap(ido.year, 3) <= ido.date() < utolso_vasarnap(ido.year, 10)
    return 2 if nyar else 1


def rfc5322_datum(ido, ora_offset):
    return "%s, %d %s %d %02d:%02d:%02d %+03d00" % (
        NAPOK[ido.weekday()], ido.day, HONAPOK[ido.month - 1], ido.year,
        ido.hour, ido.minute, ido.second, ora_offset)


def imap_datum(ido, ora_offset):
    return "%02d-%s-%d %02d:%02d:%02d %+03d00" % (
        ido.day, HONAPOK[ido.month - 1], ido.year, ido.hour, ido.minute, ido.second, ora_offset)


def qp(szoveg):
    """Quoted-printable of UTF-8 text with CR LF line ends."""
    kod = binascii.b2a_qp(szoveg.encode("utf-8"), istext=True)
    return kod.replace(b"\r\n", b"\n").replace(b"\n", CRLF)


def b64_sorok(adat):
    return base64.encodebytes(adat).rstrip(b"\n").replace(b"\n", CRLF)


def uzenet(fejlecek, torzs):
    """fejlecek: [(name, value)], values as str (ASCII unless meant raw) or bytes."""
    sorok = []
    for nev, ertek in fejlecek:
        if isinstance(ertek, str):
            ertek = ertek.encode("utf-8")
        sorok.append(nev.encode("ascii") + b": " + ertek if ertek != b"" else nev.encode("ascii") + b":")
    return CRLF.join(sorok) + CRLF + CRLF + torzs


class Keszito:
    """Deterministic message factory."""

    def __init__(self, seed):
        self.r = random.Random("varkonda-%s" % seed)
        self.sorszam = 0
        self.kezdet = dt.datetime(2023, 1, 9, 8, 0, 0)

    def szemely(self):
        v, k = self.r.choice(VEZETEKNEVEK), self.r.choice(KERESZTNEVEK)
        return "%s %s" % (v, k), "%s.%s@pelda.test" % (ekezet_nelkul(k), ekezet_nelkul(v))

    def ido(self):
        """A moment in 2023-2025 and its Central European offset."""
        ido = self.kezdet + dt.timedelta(seconds=self.r.randrange(0, 3 * 365 * 86400))
        return ido, kozep_europai_offset(ido)

    def targy(self):
        s = "%s %s" % (self.r.choice(TARGY_JELZOK), self.r.choice(TARGY_SZAVAK))
        s = s[0].upper() + s[1:]
        if self.r.random() < 0.3:
            s = "Re: " + s
        return s

    def szoveg(self, mondatok=None):
        n = mondatok or self.r.randint(2, 12)
        bekezdesek = []
        while n > 0:
            k = min(n, self.r.randint(1, 4))
            bekezdesek.append(" ".join(self.r.choice(MONDATOK) for _ in range(k)))
            n -= k
        return "Kedves Kolléga!\n\n" + "\n\n".join(bekezdesek) + "\n\nÜdvözlettel:\n" + self.szemely()[0] + "\n"

    def alap_fejlecek(self, targy, ido=None, kuldott=False, datum=None):
        """Headers of an ordinary message; targy as str (encoded here) or bytes (raw)."""
        self.sorszam += 1
        nev, email = self.szemely()
        if ido is None:
            ido, off = self.ido()
        else:
            off = kozep_europai_offset(ido)
        felado, cimzett = (cim("Teszt Elek", SAJAT_CIM), cim(nev, email)) if kuldott else \
            (cim(nev, email), cim("Teszt Elek", SAJAT_CIM))
        if isinstance(targy, str) and not targy.isascii():
            targy = b_szo(targy) if self.r.random() < 0.5 else q_szo(targy)
        f = [("Return-Path", "<%s>" % (SAJAT_CIM if kuldott else email)),
             ("From", felado), ("To", cimzett)]
        if targy is not None:
            f.append(("Subject", targy))
        f.append(("Date", datum if datum is not None else rfc5322_datum(ido, off)))
        f += [("Message-ID", "<%06d.%d@%s>" % (self.sorszam, self.r.randrange(10 ** 9), EMAIL_DOMAIN)),
              ("MIME-Version", "1.0")]
        return f, imap_datum(ido, off)

    def hatar(self):
        return "=_hatar_%08x" % self.r.getrandbits(32)

    def kozonseges(self, kuldott=False, meret=None):
        """An ordinary message: plain text, text with HTML, or one with an attachment."""
        f, belso = self.alap_fejlecek(self.targy(), kuldott=kuldott)
        fajta = meret or self.r.choices(["sima", "html", "csatolt"], [70, 20, 10])[0]
        szoveg = self.szoveg()
        if fajta == "sima":
            f += [("Content-Type", "text/plain; charset=UTF-8"), ("Content-Transfer-Encoding", "quoted-printable")]
            return uzenet(f, qp(szoveg) + CRLF), belso
        h = self.hatar()
        if fajta == "html":
            html = "<html><body>" + "".join("<p>%s</p>" % b for b in szoveg.split("\n\n")) + "</body></html>"
            html += "<!-- %s -->" % ("x" * self.r.randint(2000, 15000))
            f += [("Content-Type", 'multipart/alternative; boundary="%s"' % h)]
            torzs = (b"--" + h.encode() + CRLF +
                     b"Content-Type: text/plain; charset=UTF-8" + CRLF +
                     b"Content-Transfer-Encoding: quoted-printable" + CRLF + CRLF + qp(szoveg) + CRLF +
                     b"--" + h.encode() + CRLF +
                     b"Content-Type: text/html; charset=UTF-8" + CRLF +
                     b"Content-Transfer-Encoding: quoted-printable" + CRLF + CRLF + qp(html) + CRLF +
                     b"--" + h.encode() + b"--" + CRLF)
            return uzenet(f, torzs), belso
        adat = self.r.randbytes(self.r.randint(20_000, 150_000))
        return self.csatolmanyos(f, szoveg, h, "melleklet_%d.pdf" % self.sorszam, "application/pdf", adat), belso

    def csatolmanyos(self, f, szoveg, h, fajlnev, tipus, adat):
        f = f + [("Content-Type", 'multipart/mixed; boundary="%s"' % h)]
        torzs = (b"This is a multi-part message in MIME format." + CRLF + CRLF +
                 b"--" + h.encode() + CRLF +
                 b"Content-Type: text/plain; charset=UTF-8" + CRLF +
                 b"Content-Transfer-Encoding: quoted-printable" + CRLF + CRLF + qp(szoveg) + CRLF +
                 b"--" + h.encode() + CRLF +
                 ("Content-Type: %s; name=\"%s\"" % (tipus, fajlnev)).encode() + CRLF +
                 b"Content-Transfer-Encoding: base64" + CRLF +
                 ("Content-Disposition: attachment; filename=\"%s\"" % fajlnev).encode() + CRLF + CRLF +
                 b64_sorok(adat) + CRLF +
                 b"--" + h.encode() + b"--" + CRLF)
        return uzenet(f, torzs)

    def egyszeru(self, targy, torzs=None, datum=None, ido=None, extra=(), kuldott=False):
        """A plain message with the given raw Subject (str, bytes or None) and Date."""
        f, belso = self.alap_fejlecek(targy, ido=ido, kuldott=kuldott, datum=datum)
        f += list(extra)
        if torzs is None:
            f += [("Content-Type", "text/plain; charset=UTF-8"), ("Content-Transfer-Encoding", "8bit")]
            torzs = self.szoveg(3).replace("\n", "\r\n").encode("utf-8")
        return uzenet(f, torzs), belso


# --- the accounts ----------------------------------------------------------------------------

def mappa(nev, uzenetek=(), feliratkozva=True, letrehoz=True):
    return {"nev": nev, "feliratkozva": feliratkozva, "letrehoz": letrehoz, "uzenetek": list(uzenetek)}


def tetel(nyers_es_belso, *cimkek, zaszlok="\\Seen"):
    nyers, belso = nyers_es_belso
    return {"nyers": nyers, "belso": belso, "zaszlok": zaszlok, "cimkek": list(cimkek)}


def gazdag_fiok(seed, big_mb):
    """The account of the end-to-end tests: every kind of folder and message that matters."""
    k = Keszito(seed)
    fix = dt.datetime(2026, 7, 3, 10, 15, 0)
    inbox = []

    inbox.append(tetel(k.egyszeru(b_szo("Árvíztűrő tükörfúrógép – UTF-8 B"), ido=fix), "subject_utf8_b"))
    inbox.append(tetel(k.egyszeru(q_szo("Őszi ülés: kávé és sütemény"), ido=fix), "subject_utf8_q"))
    inbox.append(tetel(k.egyszeru(q_szo("Ünnepi üdvözlet: őrült szép nyár", "ISO-8859-2")), "subject_latin2_q"))
    inbox.append(tetel(k.egyszeru(b_szo("Díjbekérő - Kőszeg, Győr", "ISO-8859-2")), "subject_latin2_b"))
    inbox.append(tetel(k.egyszeru("Nyers ékezetes tárgy: őrület".encode("utf-8")), "subject_raw_8bit"))
    inbox.append(tetel(k.egyszeru("Vegyes " + b_szo("kódolt") + " es " + q_szo("szöveg") + " egyutt"),
                       "subject_mixed"))
    inbox.append(tetel(k.egyszeru("=?UTF-8?B?w6k?= kiegeszitve"), "subject_b_unpadded"))
    inbox.append(tetel(k.egyszeru("=?x-nincs-ilyen?Q?ismeretlen_k=E9szlet?="), "subject_unknown_charset"))
    inbox.append(tetel(k.egyszeru("=?UTF-8?B?@@@@?="), "subject_bad_base64"))
    inbox.append(tetel(_fejlec_nelkul(k.egyszeru("Nincs datum ebben a levelben"), b"Date"), "no_date"))
    inbox.append(tetel(k.egyszeru(None), "no_subject"))
    inbox.append(tetel(k.egyszeru(""), "empty_subject"))
    inbox.append(tetel(k.egyszeru("Ez egy nagyon hosszu targy, amely\r\n ket sorba van tordelve"), "subject_folded"))
    inbox.append(tetel(k.egyszeru("Re: Mi a helyzet? a/b c\\d: 2024*<>|\"x\""), "subject_special_chars"))
    inbox.append(tetel(k.egyszeru(q_szo("é" * 130)), "subject_long"))
    inbox.append(tetel(k.egyszeru("Tabulatorok a sor vegen\t\t"), "subject_trailing_tab"))
    inbox.append(tetel(_sorveg_lf(k.egyszeru("Csak LF sorvegek")), "bare_lf"))
    inbox.append(tetel(_sorveg_cr(k.egyszeru("Maganyos CR sorvegek")), "bare_cr"))
    inbox.append(tetel(k.egyszeru("Szokozok es tabok a sorok vegen", torzs=(
        b"Sor szokozzel a vegen   \r\nSor tabbal a vegen\t\t\r\nVegyes \t \t\r\n\t\t\r\n"
        b"Fuggoleges tab\x0b\r\nKocsi vissza a vegen\r\r\nUtolso sor, utana ures sorok\r\n\r\n\r\n")),
        "trailing_whitespace"))
    inbox.append(tetel(k.egyszeru("Datum megjegyzessel", datum="Fri, 3 Jul 2026 10:15:00 +0200 (CEST)"),
                       "date_comment"))
    inbox.append(tetel(k.egyszeru("Datum zona nelkul", datum="Fri, 3 Jul 2026 10:15:00"), "date_no_zone"))
    inbox.append(tetel(k.egyszeru("Datum nevvel jelolt zonaval", datum="Mon, 13 Jul 2026 10:15:00 EST"),
                       "date_named_zone"))
    inbox.append(tetel(k.egyszeru("Regi formaju datum", datum="3 Jul 26 10:15 GMT"), "date_obsolete"))
    inbox.append(tetel(k.egyszeru("Datum -0000 zonaval", datum="Fri, 3 Jul 2026 08:15:00 -0000"), "date_minus_zero"))
    inbox.append(tetel(k.egyszeru("Ertelmetlen datum", datum="holnaputan delben"), "date_garbage"))
    inbox.append(tetel(k.egyszeru("Ekezetes datum", datum="2026. július 3.".encode("utf-8")), "date_8bit"))
    inbox.append(tetel(k.egyszeru("Ket Date fejlec", datum="Fri, 3 Jul 2026 10:15:00 +0200",
                                  extra=[("Date", "Sat, 4 Jul 2026 11:00:00 +0200")]), "date_twice"))
    kisbetus = k.egyszeru("kisbetus fejlecnevek")
    inbox.append(tetel((kisbetus[0].replace(b"\r\nSubject: ", b"\r\nsubject: ", 1)
                        .replace(b"\r\nDate: ", b"\r\ndate: ", 1), kisbetus[1]), "header_names_lowercase"))
    azonos_ido = dt.datetime(2025, 3, 14, 9, 30, 0)
    for i in range(3):
        inbox.append(tetel(k.egyszeru("Azonos targy", ido=azonos_ido), "equal_subject_and_date"))
    masolat = k.egyszeru("Bajtra azonos masolat")
    inbox.append(tetel(masolat, "identical_copy"))
    inbox.append(tetel(masolat, "identical_copy"))
    nagy_f, nagy_belso = k.alap_fejlecek("Nagy csatolmány", ido=dt.datetime(2025, 6, 1, 12, 0, 0))
    if big_mb > 0:
        inbox.append(tetel((k.csatolmanyos(nagy_f, k.szoveg(3), k.hatar(), "nagy_fajl.bin",
                                           "application/octet-stream",
                                           k.r.randbytes(int(big_mb * 1024 * 1024))), nagy_belso), "big"))
    inbox.append(tetel(k.kozonseges(meret="html"), "html"))
    inbox.append(tetel(k.kozonseges(meret="csatolt"), "attachment"))
    # Unread and flagged messages: their state must not matter for the export.
    inbox.append(tetel(k.kozonseges(meret="sima"), "unread", zaszlok=""))
    inbox.append(tetel(k.kozonseges(meret="sima"), "flagged", zaszlok="\\Seen \\Flagged"))
    while len(inbox) < 45:
        inbox.append(tetel(k.kozonseges(), "ordinary"))

    def tobb(n, kuldott=False):
        return [tetel(k.kozonseges(kuldott=kuldott), "ordinary") for _ in range(n)]

    return [
        mappa("INBOX", inbox),
        mappa("Sent", tobb(12, kuldott=True)),
        mappa("Drafts", [tetel(_fejlec_nelkul(k.kozonseges(kuldott=True, meret="sima"), b"Date"), "no_date", zaszlok="\\Draft"),
                         tetel(k.kozonseges(kuldott=True), "ordinary", zaszlok="\\Draft \\Seen")]),
        mappa("Junk", [tetel(k.egyszeru(q_szo("Nyereményt nyert! Kattintson ide", "windows-1250")), "subject_cp1250")]
              + tobb(3)),
        mappa("Trash", tobb(5)),
        mappa("Archive", tobb(3) + [tetel(masolat, "identical_copy")]),
        mappa("Számlák", tobb(8)),
        mappa("Munka", tobb(2)),
        mappa("Munka/Projektek", tobb(6)),
        mappa("Régi", letrehoz=False, feliratkozva=False),
        mappa("Régi/2019", tobb(4)),
        mappa("Fontos dolgok", tobb(3)),
        mappa("Kérdések & válaszok", tobb(2)),
        mappa("Üres"),
        mappa("Rejtett", tobb(3), feliratkozva=False),
    ]


def _fejlec_nelkul(nyers_es_belso, nev):
    nyers, belso = nyers_es_belso
    fej, _, torzs = nyers.partition(CRLF + CRLF)
    sorok = [s for s in fej.split(CRLF) if not s.lower().startswith(nev.lower() + b":")]
    return CRLF.join(sorok) + CRLF + CRLF + torzs, belso


def _sorveg_lf(nyers_es_belso):
    nyers, belso = nyers_es_belso
    return nyers.replace(CRLF, b"\n"), belso


def _sorveg_cr(nyers_es_belso):
    nyers, belso = nyers_es_belso
    return nyers.replace(CRLF, b"\r"), belso


# The folders of the sized account without --folders: the six that hold messages, and three empty.
MERETES_MAPPAK = 9


def meretes_fiok(seed, n, big_mb, mappa_db=0):
    """N ordinary messages for benchmarks, most of them in INBOX. With mappa_db above the usual
    nine, the account has that many subscribed folders: the rest below "Ügyfelek", which holds a
    quarter of the messages spread evenly (an account of many folders, as people file by client
    or project)."""
    k = Keszito(seed)
    reszek = [("Sent", 0.20), ("Archive", 0.15), ("Számlák", 0.05), ("Munka/Projektek", 0.05), ("Trash", 0.05)]
    db = {nev: int(n * arany) for nev, arany in reszek}
    ugyfelek = ["Ügyfelek/Ügyfél %02d" % (i + 1) for i in range(max(0, mappa_db - MERETES_MAPPAK - 1))]
    for i, nev in enumerate(ugyfelek):
        db[nev] = n // 4 // len(ugyfelek) + (1 if i < n // 4 % len(ugyfelek) else 0)
    db["INBOX"] = n - sum(db.values())
    mappak = []
    for nev in ["INBOX", "Sent", "Archive", "Számlák", "Munka/Projektek", "Trash"] + ugyfelek:
        uzenetek = [tetel(k.kozonseges(kuldott=(nev == "Sent")), "ordinary") for _ in range(db[nev])]
        if nev == "INBOX" and big_mb > 0:
            f, belso = k.alap_fejlecek("Nagy csatolmány")
            uzenetek.append(tetel((k.csatolmanyos(f, k.szoveg(3), k.hatar(), "nagy_fajl.bin",
                                                  "application/octet-stream",
                                                  k.r.randbytes(int(big_mb * 1024 * 1024))), belso), "big"))
        mappak.append(mappa(nev, uzenetek))
    mappak.insert(4, mappa("Munka", []))
    if ugyfelek:
        mappak.insert(7, mappa("Ügyfelek", []))
    mappak.append(mappa("Drafts"))
    mappak.append(mappa("Junk"))
    return mappak


def ures_fiok():
    return [mappa(n) for n in ["INBOX", "Sent", "Drafts", "Junk", "Trash", "Számlák"]]


def csapda_fiok():
    """Small and always the same: subjects that look like the webmail's own JavaScript or break
    out of its quoting, and folder names that clash once cleaned or compared without case."""
    k = Keszito("csapda")
    ido = dt.datetime(2025, 11, 20, 9, 0, 0)

    def level(targy, *cimkek):
        nonlocal ido
        ido += dt.timedelta(hours=5)
        return tetel(k.egyszeru(targy, ido=ido), *cimkek)

    def kozonseges(n):
        return [tetel(k.kozonseges(meret="sima"), "ordinary") for _ in range(n)]

    inbox = [
        level("session_error(", "subject_js_call"),
        level('this.session_error("/?_task=login");', "subject_js_session_error"),
        level("add_message_row(999999, {", "subject_js_message_row"),
        # Raw UTF-8 rather than an encoded word: the quotes and backslashes stay as they are.
        level('"idézet" \\ és \\\\ vissza'.encode("utf-8"), "subject_quotes_backslashes"),
        level("\\u00e9 \\n", "subject_json_escapes"),
        level("Figyelem </script><script>alert(1)</script> vege", "subject_script_end"),
    ] + kozonseges(2)
    return [
        mappa("INBOX", inbox),
        # Only the child is created; the webmail shows "a" as a parent that cannot be opened.
        mappa("a", letrehoz=False, feliratkozva=False),
        mappa("a/b", kozonseges(2)),
        mappa("a_b", kozonseges(1)),
        mappa("a:b", kozonseges(2)),
        mappa("Munka", kozonseges(2)),
        mappa("munka", kozonseges(1)),
        mappa("erkezettek", kozonseges(2)),
        mappa("Rejtett2", kozonseges(2), feliratkozva=False),
    ]


# --- messages added while a test runs --------------------------------------------------------

def imap_nev(nev):
    """An IMAP name as given, or a UTF-8 name (one with non-ASCII letters) encoded."""
    return nev if nev.isascii() else imap.mutf7_kodol(nev)


def hozzafuz(kapcs, nev, db, letrehoz):
    """N plain messages appended to the folder; their uids. Message-IDs and dates follow from the
    folder's UIDVALIDITY and UIDNEXT, so they differ between runs and between folders."""
    if letrehoz:
        allapot, szoveg, _ = kapcs.parancs(b"CREATE " + imap.idezett(nev), elvart_ok=False)
        if allapot != b"OK" and b"[ALREADYEXISTS]" not in szoveg:
            raise imap.ImapHiba("CREATE %s -> %s %s" % (nev, allapot.decode(), szoveg.decode()))
        kapcs.parancs(b"SUBSCRIBE " + imap.idezett(nev))
    _, _, nk = kapcs.parancs(b"STATUS " + imap.idezett(nev) + b" (UIDNEXT UIDVALIDITY)")
    info = dict(re.findall(rb"(UIDNEXT|UIDVALIDITY) (\d+)", b" ".join(v[0] for v in nk)))
    kovetkezo, ervenyes = int(info[b"UIDNEXT"]), int(info[b"UIDVALIDITY"])
    jel = hashlib.sha256(nev.encode("utf-8")).hexdigest()[:8]
    k = Keszito("hozzafuz-%s-%d-%d" % (jel, ervenyes, kovetkezo))
    alap = dt.datetime(2024, 2, 1, 9, 0, 0)
    uzenetek = []
    for i in range(db):
        n = kovetkezo + i
        ido = alap + dt.timedelta(minutes=7 * n)
        nyers, belso = k.egyszeru("%s (%d)" % (k.targy(), n), ido=ido)
        # Unique across folders and runs, whatever the generator picked.
        nyers = re.sub(rb"\r\nMessage-ID: <[^>]*>", b"\r\nMessage-ID: <hozzafuzott.%s.%d.%d@%s>"
                       % (jel.encode(), ervenyes, n, EMAIL_DOMAIN.encode()), nyers, count=1)
        uzenetek.append((nyers, b"\\Seen", belso))
    return kapcs.append_sok(nev, uzenetek)


def valtozott(manifest):
    """Marks a manifest as no longer describing its account."""
    try:
        with open(manifest, encoding="utf-8") as f:
            m = json.load(f)
    except FileNotFoundError:
        return
    if m.get("kind") != "changed":
        m["changed_from"] = m.get("kind")
        m["kind"] = "changed"
    manifeszt_ir(m, manifest)


def manifeszt_ir(m, ut):
    """Replaces the manifest at once: a reader never sees half of it."""
    ideiglenes = ut + ".tmp"
    with open(ideiglenes, "w", encoding="utf-8") as f:
        json.dump(m, f, ensure_ascii=False, indent=1)
        f.write("\n")
    os.replace(ideiglenes, ut)


def mappa_torles(kapcs, nev):
    """The folder and its subfolders go; so do parents that were never created and have nothing
    left under them."""
    lista = kapcs.lista()
    torlendo = [n for _, _, n in lista if n == nev or n.startswith(nev + "/")]
    if not torlendo:
        raise imap.ImapHiba("no folder %s" % nev)
    for n in sorted(torlendo, key=lambda n: -n.count("/")):
        kapcs.parancs(b"UNSUBSCRIBE " + imap.idezett(n), elvart_ok=False)
        kapcs.parancs(b"DELETE " + imap.idezett(n))
    szulo = nev
    while "/" in szulo:
        szulo = szulo.rsplit("/", 1)[0]
        for zaszlok, _, n in kapcs.lista(b'LIST "" ' + imap.idezett(szulo)):
            if n == szulo and "\\noselect" in [z.lower() for z in zaszlok] \
                    and "\\haschildren" not in [z.lower() for z in zaszlok]:
                kapcs.parancs(b"DELETE " + imap.idezett(n), elvart_ok=False)


# --- seeding and the manifest ----------------------------------------------------------------

def feltolt(kapcs, mappak):
    """Creates, subscribes and fills the folders; returns {imap name: {uid: tags}}."""
    meglevo = {nev for _, _, nev in kapcs.lista()}
    cimkek = {}
    for m in mappak:
        nev = imap.mutf7_kodol(m["nev"])
        if m["letrehoz"] and nev not in meglevo and nev != "INBOX":
            kapcs.parancs(b"CREATE " + imap.idezett(nev))
        if m["feliratkozva"]:
            kapcs.parancs(b"SUBSCRIBE " + imap.idezett(nev))
        if m["uzenetek"]:
            uidok = kapcs.append_sok(nev, [(t["nyers"], t["zaszlok"].encode(), t["belso"]) for t in m["uzenetek"]])
            cimkek[nev] = {u: t["cimkek"] for u, t in zip(uidok, m["uzenetek"]) if u is not None}
    return cimkek


def _fejlec_ertek(nyers, nev):
    """The raw value of the first header field of that name: the bytes after the colon without
    the leading blanks and without the line break that ends the field; folding kept."""
    vege = len(nyers)
    for elvalaszto in (b"\r\n\r\n", b"\n\n", b"\r\r"):
        i = nyers.find(elvalaszto)
        if i != -1:
            vege = min(vege, i)
    fej = nyers[:vege]
    # Split into lines keeping every line-ending kind of the source.
    sorok, eleje, i = [], 0, 0
    while i < len(fej):
        if fej[i:i + 2] == b"\r\n":
            sorok.append((fej[eleje:i], b"\r\n"))
            i += 2
            eleje = i
        elif fej[i:i + 1] in (b"\n", b"\r"):
            sorok.append((fej[eleje:i], fej[i:i + 1]))
            i += 1
            eleje = i
        else:
            i += 1
    sorok.append((fej[eleje:], b""))
    nev_kis = nev.lower() + b":"
    for j, (sor, _) in enumerate(sorok):
        if sor.lower().startswith(nev_kis):
            ertek = sor[len(nev_kis):].lstrip(b" \t")
            k = j
            while k + 1 < len(sorok) and sorok[k + 1][0][:1] in (b" ", b"\t"):
                ertek += sorok[k][1] + sorok[k + 1][0]
                k += 1
            return ertek
    return None


def _szoveg(ertek):
    if ertek is None:
        return None, None
    return ertek.decode("utf-8", "replace"), base64.b64encode(ertek).decode()


def manifeszt(kapcs, cimkek=None, fiok=None, extra=None):
    cimkek = cimkek or {}
    feliratkozott = kapcs.feliratkozottak()
    mappak = []
    for zaszlok, hatarolo, nev in kapcs.lista():
        mappak.append({"name": nev, "name_utf8": imap.mutf7_dekodol(nev), "delimiter": hatarolo,
                       "flags": zaszlok, "subscribed": nev in feliratkozott,
                       "selectable": not any(z.lower() in ("\\noselect", "\\nonexistent") for z in zaszlok)})
    mappak.sort(key=lambda m: (m["name"] != "INBOX", m["name"]))
    ossz = 0
    for m in mappak:
        m["messages"] = []
        if not m["selectable"]:
            continue
        info = kapcs.valaszt(m["name"])
        m["uidvalidity"] = info.get("uidvalidity")
        if info["exists"] == 0:
            continue
        _, _, nk = kapcs.parancs(b"UID SEARCH ALL")
        uidok = []
        for v in nk:
            if v[0].upper().startswith(b"SEARCH"):
                uidok += [int(x) for x in v[0].split()[1:]]
        uidok.sort()
        for i in range(0, len(uidok), 200):
            resz = uidok[i:i + 200]
            for r in kapcs.leker(b"%d:%d" % (resz[0], resz[-1]), b"UID RFC822.SIZE FLAGS INTERNALDATE BODY.PEEK[]"):
                nyers = r["BODY[]"]
                uid = int(r["UID"])
                datum, datum_b64 = _szoveg(_fejlec_ertek(nyers, b"Date"))
                targy, targy_b64 = _szoveg(_fejlec_ertek(nyers, b"Subject"))
                u = {"uid": uid, "size": len(nyers), "sha256": hashlib.sha256(nyers).hexdigest(),
                     "date": datum, "subject": targy, "date_b64": datum_b64, "subject_b64": targy_b64,
                     "flags": [z.decode() for z in r["FLAGS"] if z.lower() != b"\\recent"],
                     "internaldate": r["INTERNALDATE"].decode(),
                     "tags": cimkek.get(m["name"], {}).get(uid, [])}
                if int(r["RFC822.SIZE"]) != len(nyers):
                    u["rfc822_size"] = int(r["RFC822.SIZE"])
                m["messages"].append(u)
        m["messages"].sort(key=lambda u: u["uid"])
        ossz += len(m["messages"])
    ki = {"format": 1, "account": fiok, "total_messages": ossz, "folders": mappak}
    ki.update(extra or {})
    return ki


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("mit", choices=["seed", "manifest", "folders", "trap", "append", "delete-folder"])
    ap.add_argument("--host", default="localhost")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--manifest")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--messages", type=int)
    ap.add_argument("--big-mb", type=float)
    ap.add_argument("--folders", type=int, default=0,
                    help="with --messages: this many subscribed folders (more than the usual nine)")
    ap.add_argument("--folder")
    ap.add_argument("--count", type=int, default=0)
    ap.add_argument("--create", action="store_true")
    a = ap.parse_args()
    if a.mit in ("append", "delete-folder") and not a.folder:
        ap.error("%s needs --folder" % a.mit)

    with imap.Kapcsolat(a.host, a.port) as kapcs:
        kapcs.belep(a.user, a.password)
        cimkek = {}
        extra = {}
        if a.mit == "folders":
            feltolt(kapcs, ures_fiok())
            extra = {"kind": "empty"}
        elif a.mit == "trap":
            cimkek = feltolt(kapcs, csapda_fiok())
            extra = {"kind": "trap"}
        elif a.mit in ("append", "delete-folder"):
            if a.manifest:
                valtozott(a.manifest)
            try:
                if a.mit == "append":
                    print(json.dumps(hozzafuz(kapcs, imap_nev(a.folder), a.count, a.create)))
                else:
                    mappa_torles(kapcs, imap_nev(a.folder))
            except imap.ImapHiba as e:
                sys.exit("fiok.py %s: %s" % (a.mit, e))
            return
        elif a.mit == "seed":
            if a.folders and a.messages is None:
                sys.exit("fiok.py seed: --folders goes with --messages")
            if a.messages is None:
                big = 3 if a.big_mb is None else a.big_mb
                mappak = gazdag_fiok(a.seed, big)
                extra = {"kind": "rich", "seed": a.seed, "big_mb": big}
            else:
                big = 0 if a.big_mb is None else a.big_mb
                mappak = meretes_fiok(a.seed, a.messages, big, a.folders)
                extra = {"kind": "size", "seed": a.seed, "messages": a.messages, "big_mb": big}
            cimkek = feltolt(kapcs, mappak)
        if a.manifest:
            m = manifeszt(kapcs, cimkek, a.user, extra)
            manifeszt_ir(m, a.manifest)
            print("%s: %d messages in %d folders" % (a.user, m["total_messages"], len(m["folders"])))


if __name__ == "__main__":
    main()
