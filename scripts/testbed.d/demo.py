#!/usr/bin/env python3
"""Seeds the demo account: a few hundred everyday Hungarian messages in a dozen folders, for
trying the program without a real webmail account (scripts/demo), and writes its manifest.

  demo.py --host H --port P --user U --password W --manifest FILE

Always the same bytes, uids and manifest: the account follows from a fixed seed, not from
VARKONDA_TESTBED_SEED. Message building, seeding and the manifest are fiok.py's.
"""

import argparse
import binascii
import datetime as dt
import json
import os
import random
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fiok  # noqa: E402
import imap  # noqa: E402
from fiok import CRLF, b64_sorok, b_szo, ekezet_nelkul, imap_datum, kozep_europai_offset, q_szo, qp, \
    rfc5322_datum  # noqa: E402

TULAJ_NEV = "Fekete Dóra"
TULAJ_CIM = "demo@" + fiok.EMAIL_DOMAIN
KEZDET = dt.datetime(2022, 3, 1)
VEG = dt.datetime(2025, 11, 30)

LEVELEZOK = ["citromail.test", "freemail.test", "postafiok.test", "levelezo.test", "gmail.test"]
ROKONOK = [("Fekete István", "apa"), ("Fekete Istvánné Margit", "anya"), ("Fekete Réka", "tesó"),
           ("Szűcs Gáborné Ilona", "keresztanya"), ("Fekete Bálint", "unokatestvér")]
KOLLEGAK = [("Horváth Ákos", "mernokiroda.test"), ("Szalai Judit", "mernokiroda.test"),
            ("Kelemen Zsolt", "mernokiroda.test"), ("Bíró Orsolya", "mernokiroda.test"),
            ("Lengyel Márton", "partnerceg.test"), ("Vörös Eszter", "mernokiroda.test")]
SZOLGALTATOK = {
    "aram": ("Dunamenti Áramszolgáltató Zrt.", "e-szamla@dunamenti-aram.test", "áramszámlája"),
    "viz": ("Budai Vízművek Zrt.", "szamlazas@budaivizmu.test", "vízdíjszámlája"),
    "gaz": ("Alföldi Gázszolgáltató Zrt.", "ugyfelszolgalat@alfoldigaz.test", "gázszámlája"),
    "telefon": ("Hálózat Távközlési Nyrt.", "ebill@halozat-tavkozles.test", "telefon- és internetszámlája"),
    "kozos": ("Napfény Társasház Közös Képviselet", "kozoskepviselo@napfenyhaz.test", "közösköltség-értesítője"),
    "biztosito": ("Bástya Biztosító Zrt.", "ertesito@bastya-biztosito.test", "lakásbiztosítási díjértesítője"),
}
HELYEK = ["Balatonfüred", "Eger", "Pécs", "Sopron", "Tihany", "Szeged", "Kőszeg", "Tokaj", "Hollókő",
          "Visegrád", "Győr", "Debrecen", "Siófok", "Gyula", "Bécs", "Krakkó", "Ljubljana", "Pozsony"]
HONAPNEVEK = ["január", "február", "március", "április", "május", "június", "július", "augusztus",
              "szeptember", "október", "november", "december"]
NAPNEVEK = ["hétfő", "kedd", "szerda", "csütörtök", "péntek", "szombat", "vasárnap"]
PROJEKTEK = ["Kossuth utcai iskola felújítása", "Tisza-parti kerékpárút", "Szentendrei rendelőintézet",
             "Óbudai lakópark II. ütem", "Gödöllői sportcsarnok"]
KONYVEK = ["Az ember tragédiája", "Egri csillagok", "A Pál utcai fiúk", "Édes Anna", "Légy jó mindhalálig",
           "Sorstalanság", "Abigél", "Kincskereső kisködmön"]
EGYESULET = "Budai Természetjáró Egyesület"


def elso_nev(teljes):
    """The given name of a Hungarian full name (family name first)."""
    return teljes.split()[-1]


class Demo:
    def __init__(self):
        self.r = random.Random("varkonda-demo-1")
        self.sorszam = 0

    # --- people, times ------------------------------------------------------------------------

    def ismeros(self):
        v, k = self.r.choice(fiok.VEZETEKNEVEK), self.r.choice(fiok.KERESZTNEVEK)
        nev = "%s %s" % (v, k)
        minta = self.r.choice(["%s.%s", "%s%s", "%s_%s"])
        return nev, (minta % (ekezet_nelkul(k), ekezet_nelkul(v))) + "@" + self.r.choice(LEVELEZOK)

    def rokon(self):
        nev, _ = self.r.choice(ROKONOK)
        return nev, "%s@%s" % (ekezet_nelkul(nev).replace(" ", "."), self.r.choice(LEVELEZOK[:3]))

    def kollega(self):
        nev, domain = self.r.choice(KOLLEGAK)
        v, k = nev.split()
        return nev, "%s.%s@%s" % (ekezet_nelkul(k), ekezet_nelkul(v), domain)

    def idopont(self, tol=KEZDET, ig=VEG):
        nap = tol + dt.timedelta(days=self.r.randrange(max(1, (ig - tol).days)))
        return nap.replace(hour=self.r.choice([7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19, 20, 21, 22]),
                           minute=self.r.randrange(60), second=self.r.randrange(60))

    def szoveges_datum(self, ido):
        return "%d. %s %d. (%s)" % (ido.year, HONAPNEVEK[ido.month - 1], ido.day, NAPNEVEK[ido.weekday()])

    # --- encodings as mail programs write them ------------------------------------------------

    def fejlec_szoveg(self, s, darabolva=True):
        """A header text: ASCII as it is; otherwise encoded words, UTF-8 mostly, sometimes
        Latin-2, long ones split into several words on folded lines (mid-word, as some mail
        programs do: the blank between two encoded words is no part of the text)."""
        if s.isascii():
            return s
        charset = "ISO-8859-2" if self.r.random() < 0.12 else "UTF-8"
        try:
            s.encode(charset)
        except UnicodeEncodeError:
            charset = "UTF-8"
        kodolo = b_szo if self.r.random() < 0.55 else q_szo
        darabok = [s[i:i + 20] for i in range(0, len(s), 20)] if darabolva else [s]
        return "\r\n ".join(kodolo(d, charset) for d in darabok)

    def cim(self, nev, email):
        if nev.isascii():
            return '"%s" <%s>' % (nev, email)
        return "%s <%s>" % (self.fejlec_szoveg(nev, darabolva=False), email)

    def szoveg_resz(self, szoveg, html=False):
        """A text part's headers and body in one of the usual transfer encodings."""
        tipus = "text/html" if html else "text/plain"
        szoveg = szoveg.replace("\r\n", "\n")
        valasztas = self.r.random()
        if valasztas < 0.5:
            return ("%s; charset=UTF-8" % tipus, "quoted-printable", qp(szoveg))
        if valasztas < 0.75:
            return ("%s; charset=UTF-8" % tipus, "base64", b64_sorok(szoveg.replace("\n", "\r\n").encode("utf-8")))
        if valasztas < 0.93:
            return ("%s; charset=UTF-8" % tipus, "8bit", szoveg.replace("\n", "\r\n").encode("utf-8"))
        try:
            latin2 = szoveg.encode("iso-8859-2")
        except UnicodeEncodeError:
            return ("%s; charset=UTF-8" % tipus, "quoted-printable", qp(szoveg))
        kod = binascii.b2a_qp(latin2, istext=True).replace(b"\r\n", b"\n").replace(b"\n", CRLF)
        return ("%s; charset=ISO-8859-2" % tipus, "quoted-printable", kod)

    def hatar(self):
        return "----=_Part_%d_%d.%d" % (self.r.randrange(10 ** 6), self.r.randrange(10 ** 9), self.sorszam)

    def fajlnev_fejlec(self, nev):
        """Content-Type name and Content-Disposition filename parameters of an attachment."""
        if nev.isascii():
            return 'name="%s"' % nev, 'filename="%s"' % nev
        if self.r.random() < 0.5:
            kodolt = "UTF-8''" + "".join(c if c.isascii() and (c.isalnum() or c in "._-") else
                                        "".join("%%%02X" % b for b in c.encode("utf-8")) for c in nev)
            return 'name="%s"' % b_szo(nev), "filename*=%s" % kodolt
        return 'name="%s"' % b_szo(nev), 'filename="%s"' % b_szo(nev)

    # --- attachments, made on the spot ---------------------------------------------------------

    def pdf(self, cim, sorok):
        """A one-page PDF with the lines in Helvetica (WinAnsi has no ő and ű)."""
        def pdf_szoveg(s):
            s = s.translate(str.maketrans("őűŐŰ", "öüÖÜ"))
            return s.encode("cp1252", "replace").replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
        tartalom = b"BT /F1 16 Tf 56 780 Td (" + pdf_szoveg(cim) + b") Tj /F1 11 Tf 0 -30 Td 15 TL"
        for s in sorok:
            tartalom += b" (" + pdf_szoveg(s) + b") '"
        tartalom += b" ET"
        objektumok = [
            b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
            b"/Contents 5 0 R >>",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            b"<< /Length %d >>\nstream\n" % len(tartalom) + tartalom + b"\nendstream",
        ]
        ki = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
        helyek = []
        for i, o in enumerate(objektumok, 1):
            helyek.append(len(ki))
            ki += b"%d 0 obj\n" % i + o + b"\nendobj\n"
        xref = len(ki)
        ki += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objektumok) + 1)
        ki += b"".join(b"%010d 00000 n \n" % h for h in helyek)
        ki += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objektumok) + 1, xref)
        return ki

    def png(self, szel, mag, zaj):
        """An RGB picture: a soft gradient, or with zaj a grainy one that hardly compresses, as
        a photo would not."""
        r0, g0, b0 = self.r.randrange(256), self.r.randrange(256), self.r.randrange(256)
        sorok = []
        for y in range(mag):
            if zaj:
                sorok.append(b"\x00" + self.r.randbytes(szel * 3))
            else:
                sor = bytearray()
                for x in range(szel):
                    sor += bytes(((r0 + x) & 255, (g0 + y) & 255, (b0 + x + y) & 255))
                sorok.append(b"\x00" + bytes(sor))

        def darab(tipus, adat):
            return struct.pack(">I", len(adat)) + tipus + adat + struct.pack(">I", zlib.crc32(tipus + adat) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + darab(b"IHDR", struct.pack(">IIBBBBB", szel, mag, 8, 2, 0, 0, 0)) +
                darab(b"IDAT", zlib.compress(b"".join(sorok), 6)) + darab(b"IEND", b""))

    def csv(self, fejlec, sorok):
        """As a Hungarian spreadsheet saves it: BOM, semicolons, decimal commas, CR LF."""
        szoveg = "\r\n".join(";".join(str(c) for c in s) for s in [fejlec] + sorok) + "\r\n"
        return "\ufeff".encode("utf-8") + szoveg.encode("utf-8")

    def forint(self, tol, ig):
        return "{:,}".format(self.r.randrange(tol, ig)).replace(",", " ")

    # --- one message ----------------------------------------------------------------------------

    def level(self, felado, cimzett, targy, szoveg, ido, html=False, csatolmanyok=(), valasz_erre=None,
              extra=()):
        """felado, cimzett: (name, address). csatolmanyok: [(file name, MIME type, bytes)]."""
        self.sorszam += 1
        off = kozep_europai_offset(ido)
        domain = felado[1].split("@")[1]
        mid = "<%s.%06d.%d@%s>" % (ido.strftime("%Y%m%d%H%M%S"), self.sorszam, self.r.randrange(10 ** 6), domain)
        f = [("Return-Path", "<%s>" % felado[1]),
             ("Message-ID", mid),
             ("Date", rfc5322_datum(ido, off)),
             ("From", self.cim(*felado)),
             ("To", self.cim(*cimzett)),
             ("Subject", self.fejlec_szoveg(targy))]
        if valasz_erre:
            f += [("In-Reply-To", valasz_erre), ("References", valasz_erre)]
        f += list(extra)
        f.append(("MIME-Version", "1.0"))
        if not html and not csatolmanyok:
            tipus, kodolas, torzs = self.szoveg_resz(szoveg)
            f += [("Content-Type", tipus), ("Content-Transfer-Encoding", kodolas)]
            return fiok.uzenet(f, torzs + CRLF), imap_datum(ido, off)

        def resz(tipus, kodolas, torzs, tobbi=b""):
            return (b"Content-Type: " + tipus.encode() + CRLF + b"Content-Transfer-Encoding: " + kodolas.encode() +
                    CRLF + tobbi + CRLF + torzs + CRLF)

        szoveg_resz = resz(*self.szoveg_resz(szoveg))
        if html:
            bekezdesek = "".join("<p>%s</p>\n" % b.replace("\n", "<br>\n") for b in szoveg.strip().split("\n\n"))
            html_szoveg = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head>\n"
                           "<body style=\"font-family: Arial, sans-serif; font-size: 14px;\">\n%s</body></html>\n"
                           % bekezdesek)
            h = self.hatar()
            alt = ((b"--" + h.encode() + CRLF + szoveg_resz + b"--" + h.encode() + CRLF +
                    resz(*self.szoveg_resz(html_szoveg, html=True)) + b"--" + h.encode() + b"--" + CRLF))
            if not csatolmanyok:
                f.append(("Content-Type", 'multipart/alternative;\r\n boundary="%s"' % h))
                return fiok.uzenet(f, alt), imap_datum(ido, off)
            szoveg_resz = b"Content-Type: multipart/alternative; boundary=\"" + h.encode() + b"\"" + CRLF + CRLF + alt
        h = self.hatar()
        f.append(("Content-Type", 'multipart/mixed;\r\n boundary="%s"' % h))
        torzs = b"This is a multi-part message in MIME format." + CRLF + CRLF + b"--" + h.encode() + CRLF + szoveg_resz
        for nev, tipus, adat in csatolmanyok:
            nev_par, fajl_par = self.fajlnev_fejlec(nev)
            torzs += (b"--" + h.encode() + CRLF +
                      resz("%s; %s" % (tipus, nev_par), "base64", b64_sorok(adat),
                           ("Content-Disposition: attachment;\r\n %s" % fajl_par).encode() + CRLF))
        torzs += b"--" + h.encode() + b"--" + CRLF
        return fiok.uzenet(f, torzs), imap_datum(ido, off)

    def alairas(self, nev):
        return self.r.choice(["Üdv,\n%s", "Üdvözlettel:\n%s", "Szép napot!\n%s", "Köszönöm,\n%s",
                              "Puszi,\n%s", "Minden jót!\n%s"]) % nev

    # --- the folders' kinds of mail ---------------------------------------------------------------

    def szamla(self, ev):
        kulcs = self.r.choice(list(SZOLGALTATOK))
        ceg, email, mi = SZOLGALTATOK[kulcs]
        ho = self.r.randrange(12)
        ido = self.idopont(dt.datetime(ev, ho + 1, 1), dt.datetime(ev, ho + 1, 25))
        osszeg = self.forint(4000, 48000)
        szamlaszam = "%s-%d/%06d" % (kulcs.upper()[:3], ev, self.r.randrange(10 ** 6))
        targy = self.r.choice(["Elektronikus számla – %d. %s" % (ev, HONAPNEVEK[ho]),
                               "Díjértesítő: %d/%02d időszak" % (ev, ho + 1),
                               "Új számlája érkezett (%s)" % szamlaszam,
                               "E-számla értesítő – %s" % ceg])
        hatarido = ido + dt.timedelta(days=15)
        szoveg = ("Tisztelt Fekete Dóra!\n\nTájékoztatjuk, hogy %d. %s havi %s elkészült.\n\n"
                  "Számlaszám: %s\nFizetendő összeg: %s Ft\nFizetési határidő: %s\n\n"
                  "A számlát csatolmányként PDF formátumban küldjük. Ha csoportos beszedési megbízással "
                  "fizet, teendője nincs.\n\nEz egy automatikusan küldött üzenet, kérjük, ne válaszoljon rá.\n\n"
                  "Üdvözlettel:\n%s\nÜgyfélszolgálat\n" % (
                      ev, HONAPNEVEK[ho], mi, szamlaszam, osszeg, self.szoveges_datum(hatarido), ceg))
        pdf = self.pdf("%s - számla" % ceg, ["Számlaszám: %s" % szamlaszam, "Vevő: Fekete Dóra",
                                              "1117 Budapest, Napfény utca 12.", "",
                                              "Időszak: %d. %s" % (ev, HONAPNEVEK[ho]),
                                              "Fizetendő: %s Ft" % osszeg, "Határidő: %s" % self.szoveges_datum(hatarido)])
        return self.level((ceg, email), (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido,
                          html=self.r.random() < 0.4,
                          csatolmanyok=[("szamla_%s.pdf" % szamlaszam.replace("/", "_"), "application/pdf", pdf)])

    def csaladi(self, tol=KEZDET, ig=VEG):
        felado = self.rokon()
        ido = self.idopont(tol, ig)
        kinek = elso_nev(TULAJ_NEV)
        hely = self.r.choice(HELYEK)
        temak = [
            ("Vasárnapi ebéd", "Szia {kinek}!\n\nVasárnap egykor várunk titeket ebédre, lesz húsleves és "
             "rántott hús, a desszertet rátok bízom. Szóljatok, ha mégsem értek rá.\n\n{alairas}"),
            ("Fotók a nyárról", "Szia!\n\nKüldöm a képeket {hely} környékéről, amiket a múltkor ígértem. "
             "A harmadikon a Balaton is látszik, ha jól megnézed.\n\n{alairas}"),
            ("Születésnap – ötletek?", "Kedves {kinek}!\n\nJövő hónapban lesz apa hatvanéves. Arra gondoltam, "
             "hogy közösen vehetnénk neki egy hétvégét valahol, mondjuk {hely} mellett. Mit szólsz?\n\n{alairas}"),
            ("Mákos bejgli recept", "Szia {kinek}!\n\nÍme a nagyi receptje, ahogy megbeszéltük. Fél kiló liszt, "
             "25 deka vaj, 2 tojássárgája, élesztő, cukor, csipet só. A töltelékbe darált mák, "
             "citromhéj és egy kis mazsola kerül. Kétszer kenjük le tojással!\n\n{alairas}"),
            ("Karácsonyi program", "Sziasztok!\n\nIdén nálunk lesz a szenteste, huszonnegyedikén ötre "
             "gyertek. {kinek}, te hozod a halászlét? A fát délelőtt díszítjük.\n\n{alairas}"),
            ("Re: Hétvége a nagyszülőknél", "Szia!\n\nSzombaton reggel indulunk, kilenc körül ott leszünk. "
             "A gyerekek már nagyon várják a kertet. Kell vinni valamit {hely} felé menet?\n\n{alairas}"),
            ("Orvosi időpont anyának", "Szia {kinek}!\n\nSikerült időpontot kérni a kardiológiára, jövő "
             "kedden fél kilenckor. El tudnád vinni? Én dolgozom aznap.\n\n{alairas}"),
        ]
        targy, minta = self.r.choice(temak)
        szoveg = minta.format(kinek=kinek, hely=hely, alairas=self.alairas(elso_nev(felado[0])))
        csat = []
        if targy == "Fotók a nyárról":
            volt_nagy = False
            for i in range(self.r.randint(1, 3)):
                # At most one photo at full size in a message: about 1 MB.
                nagy = not volt_nagy and self.r.random() < 0.4
                volt_nagy = volt_nagy or nagy
                csat.append(("%s_%d.png" % (ekezet_nelkul(hely), i + 1), "image/png",
                             self.png(560, 440, True) if nagy else self.png(160, 120, False)))
        elif targy == "Mákos bejgli recept" and self.r.random() < 0.6:
            csat.append(("bejgli_recept.txt", "text/plain; charset=UTF-8", (
                "Mákos bejgli (2 rúd)\n\nTészta: 50 dkg liszt, 25 dkg vaj, 2 tojássárgája, 1 dl tej, 2 dkg élesztő\n"
                "Töltelék: 30 dkg darált mák, 20 dkg cukor, 1 citrom héja, 5 dkg mazsola\n\n"
                "Sütés: 180 fokon kb. 35 perc, amíg szép barna nem lesz.\n").replace("\n", "\r\n").encode("utf-8")))
        return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, csatolmanyok=csat)

    def munkahelyi(self, projekt=False, tol=KEZDET, ig=VEG):
        felado = self.kollega()
        ido = self.idopont(tol, ig)
        while ido.weekday() > 4:
            ido += dt.timedelta(days=1)
        p = self.r.choice(PROJEKTEK)
        temak = [
            ("Heti egyeztetés – %s" % p, "Sziasztok!\n\nA heti egyeztetést csütörtökön tízkor tartjuk a "
             "nagy tárgyalóban. Napirend: ütemterv, költségek, nyitott kérdések a kivitelezővel.\n\n"),
            ("Jegyzőkönyv: %s" % p, "Kedves Kollégák!\n\nCsatolom a tegnapi bejárás jegyzőkönyvét. "
             "Kérlek, nézzétek át péntekig, és jelezzétek, ha valami kimaradt.\n\n"),
            ("Költségvetés, módosított változat", "Szia Dóra!\n\nMellékelem a módosított költségvetést (%s). "
             "A gépészeti tételek drágultak, ezt a megrendelővel is egyeztetni kell.\n\n" % p),
            ("Re: Határidő módosítás", "Szia!\n\nBeszéltem a megrendelővel, a beadási határidőt két héttel "
             "kitolták. Így nyugodtan befejezhetjük a statikai számításokat.\n\n"),
            ("Szabadság a nyáron", "Sziasztok!\n\nKérlek, írjátok be a közös táblázatba a nyári szabadságotokat "
             "a hónap végéig, hogy be tudjam osztani a helyettesítéseket.\n\n"),
            ("Tervezői művezetés – jelenléti ív", "Szia Dóra!\n\nA helyszíni művezetésről kellene a jelenléti ív "
             "aláírva, beszkennelve. Köszönöm előre is!\n\n"),
            ("Meghívó: év végi összejövetel", "Kedves Mindenki!\n\nDecember közepén tartjuk az év végi "
             "összejövetelt a szokásos helyen. Mindenkit szeretettel várunk, a részleteket hamarosan küldöm.\n\n"),
        ]
        if projekt:
            temak = temak[:4]
        targy, szoveg = self.r.choice(temak)
        szoveg += self.alairas(felado[0].split()[1]) + "\n--\n%s\nMérnökiroda Kft. | +36 1 555 %04d\n" % (
            felado[0], self.r.randrange(10000))
        csat = []
        if targy.startswith("Jegyzőkönyv"):
            csat.append(("jegyzokonyv_%s.pdf" % ido.strftime("%Y%m%d"), "application/pdf",
                         self.pdf("Jegyzőkönyv - " + p, ["Helyszín: %s" % p, "Időpont: %s" % self.szoveges_datum(ido),
                                                        "Jelen vannak: " + ", ".join(k for k, _ in KOLLEGAK[:4]),
                                                        "", "1. Az alapozás elkészült, a zsaluzás folyamatban.",
                                                        "2. A villamos tervek egyeztetése jövő héten.",
                                                        "3. Következő bejárás két hét múlva."])))
        elif targy.startswith("Költségvetés"):
            sorok = [[t, self.r.randint(1, 40), "db", "%d,%02d" % (self.r.randrange(2000, 90000), self.r.randrange(100))]
                     for t in ["Zsaluzás", "Betonacél", "Vakolat", "Nyílászárók", "Gépészet", "Villamos szerelés",
                               "Festés, mázolás", "Burkolás", "Tetőfedés", "Szigetelés"]]
            csat.append(("költségvetés_v%d.csv" % self.r.randint(2, 5), "text/csv; charset=UTF-8",
                         self.csv(["Tétel", "Mennyiség", "Egység", "Egységár (Ft)"], sorok)))
        elif targy.startswith("Tervezői") and self.r.random() < 0.5:
            csat.append(("jelenleti_iv.png", "image/png", self.png(200, 280, False)))
        return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, html=self.r.random() < 0.25,
                          csatolmanyok=csat)

    def utazasi(self):
        ido = self.idopont()
        hely = self.r.choice(HELYEK)
        erkezes = ido + dt.timedelta(days=self.r.randint(10, 90))
        fajta = self.r.randrange(4)
        if fajta == 0:
            felado = ("Szállásfoglaló – %s" % hely, "foglalas@szallas-%s.test" % ekezet_nelkul(hely))
            targy = "Foglalás visszaigazolása – %s, %s" % (hely, self.szoveges_datum(erkezes))
            szoveg = ("Kedves Fekete Dóra!\n\nKöszönjük foglalását. Szállás: %s, Panoráma Vendégház\n"
                      "Érkezés: %s, 14 órától\nTávozás: %s, 10 óráig\nVendégek: 2 felnőtt, 1 gyermek\n"
                      "Fizetendő a helyszínen: %s Ft (idegenforgalmi adóval)\n\nJó utat kívánunk!\n" % (
                          hely, self.szoveges_datum(erkezes), self.szoveges_datum(erkezes + dt.timedelta(days=3)),
                          self.forint(45000, 180000)))
            return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, html=True,
                              csatolmanyok=[("foglalas.pdf", "application/pdf",
                                             self.pdf("Foglalási visszaigazolás", szoveg.splitlines()[2:7]))])
        if fajta == 1:
            felado = ("Vasúti Jegypénztár", "jegy@vasut-jegy.test")
            targy = "Menetjegye: Budapest-Keleti – %s" % hely
            szoveg = ("Tisztelt Utasunk!\n\nMellékelten küldjük menetjegyét.\nIndulás: %s 07:40, Budapest-Keleti\n"
                      "Érkezés: %s\nKocsi: 22, hely: 45 (ablak mellett)\n\nA jegyet a telefonján is bemutathatja.\n"
                      % (self.szoveges_datum(erkezes), hely))
            return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido,
                              csatolmanyok=[("menetjegy_%s.pdf" % erkezes.strftime("%Y%m%d"), "application/pdf",
                                             self.pdf("Menetjegy", szoveg.splitlines()[3:6]))])
        if fajta == 2:
            felado = self.ismeros()
            targy = "Útiterv – %s" % hely
            szoveg = ("Szia Dóra!\n\nÖsszeírtam, mit nézhetnénk meg %s környékén: a vár, a belváros, a múzeum, "
                      "és ha jó idő lesz, egy kirándulás a közeli kilátóhoz. A táblázatban benne vannak a "
                      "nyitvatartások is.\n\n%s" % (hely, self.alairas(elso_nev(felado[0]))))
            sorok = [["%d. nap" % (i + 1), p, "%02d:00" % self.r.randint(8, 16)] for i, p in
                     enumerate(["Vár és belváros", "Múzeum", "Kirándulás a kilátóhoz", "Piac, hazautazás"])]
            return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido,
                              csatolmanyok=[("útiterv_%s.csv" % ekezet_nelkul(hely), "text/csv; charset=UTF-8",
                                             self.csv(["Nap", "Program", "Kezdés"], sorok))])
        felado = self.rokon()
        targy = "Képek – %s" % hely
        szoveg = "Szia!\n\nItt van pár kép az útról, a többit majd pendrive-on adom oda.\n\n%s" % self.alairas(
            elso_nev(felado[0]))
        csat = [("IMG_%04d.png" % self.r.randrange(10000), "image/png",
                 self.png(560, 440, True) if i == 0 and self.r.random() < 0.6 else self.png(180, 135, False))
                for i in range(self.r.randint(1, 2))]
        return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, csatolmanyok=csat)

    def egyesuleti(self):
        ido = self.idopont()
        felado = (EGYESULET, "titkar@budaiturazok.test")
        fajta = self.r.randrange(5)
        tura = self.r.choice(["Pilis", "Börzsöny", "Mátra", "Bükk", "Budai-hegység", "Zemplén", "Bakony"])
        datum = self.szoveges_datum(ido + dt.timedelta(days=self.r.randint(5, 25)))
        if fajta == 0:
            targy = "Meghívó a közgyűlésre"
            szoveg = ("Kedves Tagtársunk!\n\nAz egyesület éves rendes közgyűlését %s 17 órakor tartjuk a "
                      "klubhelyiségben. Napirend:\n1. Elnöki beszámoló\n2. A pénzügyi beszámoló elfogadása\n"
                      "3. A jövő évi túranaptár\n4. Egyebek\n\nHatározatképtelenség esetén a megismételt "
                      "közgyűlés fél órával később ugyanott lesz.\n\nÜdvözlettel:\nA vezetőség\n" % datum)
            ics = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Egyesulet//HU\r\nBEGIN:VEVENT\r\n"
                   "UID:kozgyules-%d@budaiturazok.test\r\nDTSTART:%s\r\nSUMMARY:Közgyűlés\r\n"
                   "LOCATION:Klubhelyiség\\, Budapest\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n" % (
                       ido.year, (ido + dt.timedelta(days=14)).strftime("%Y%m%dT170000")))
            return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido,
                              csatolmanyok=[("kozgyules.ics", "text/calendar; charset=UTF-8", ics.encode("utf-8"))])
        if fajta == 1:
            targy = "Tagdíj befizetése – %d" % ido.year
            szoveg = ("Kedves Tagtársunk!\n\nEmlékeztetünk, hogy az idei tagdíj (%s Ft) befizetési határideje "
                      "március 31. Átutalásnál a közleménybe kérjük beírni a nevét és a tagszámát.\n\n"
                      "Köszönjük!\nA pénztáros\n" % self.forint(6000, 12000))
            return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, html=True)
        if fajta == 2:
            targy = "Túra: %s, %s" % (tura, datum)
            szoveg = ("Sziasztok!\n\nA következő túránk: %s, %s. Találkozó 7:30-kor a Széll Kálmán téren. "
                      "Táv kb. %d km, szintemelkedés %d m. Hozzatok elég vizet és réteges ruhát!\n\n"
                      "Túravezető: %s\n" % (tura, datum, self.r.randint(12, 26), self.r.randrange(300, 900, 50),
                                            self.ismeros()[0]))
            return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, html=self.r.random() < 0.5)
        if fajta == 3:
            targy = "Taglista és elérhetőségek"
            sorok = []
            for i in range(self.r.randint(15, 40)):
                nev, email = self.ismeros()
                sorok.append([i + 1, nev, email, "+36 30 %03d %04d" % (self.r.randrange(1000), self.r.randrange(10000))])
            szoveg = ("Kedves Tagok!\n\nCsatolom a frissített taglistát. Kérlek, csak egyesületi célra "
                      "használjátok.\n\nA titkár\n")
            return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido,
                              csatolmanyok=[("taglista.csv", "text/csv; charset=UTF-8",
                                             self.csv(["Sorszám", "Név", "E-mail", "Telefon"], sorok))])
        felado = self.ismeros()
        targy = "Re: Túra: %s" % tura
        szoveg = ("Sziasztok!\n\nÉn is megyek, és hozom a fiamat is. Ha valaki kocsival jön, szívesen "
                  "beszállnék a benzinbe.\n\n%s\n\n> A következő túránk: %s, %s.\n" % (
                      self.alairas(elso_nev(felado[0])), tura, datum))
        return self.level(felado, (EGYESULET, "tagok@budaiturazok.test"), targy, szoveg, ido)

    def hirlevel(self):
        ido = self.idopont()
        kinalat = self.r.sample(KONYVEK, 3)
        felado = ("Betűország Könyvesbolt", "hirlevel@betuorszag.test")
        targy = self.r.choice(["Heti ajánlatunk: %s" % kinalat[0], "Őszi könyvvásár – akár 30% kedvezmény",
                               "Új megjelenések %s hónapban" % HONAPNEVEK[ido.month - 1],
                               "Dedikálás a boltban: találkozzon kedvenc szerzőjével"])
        szoveg = ("Kedves Olvasónk!\n\nE heti ajánlatunk:\n- %s\n- %s\n- %s\n\nA kedvezmény a hét végéig, "
                  "a készlet erejéig érvényes.\n\nLeiratkozás: https://betuorszag.test/leiratkozas\n" % tuple(kinalat))
        return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, html=True,
                          extra=[("List-Unsubscribe", "<https://betuorszag.test/leiratkozas>")])

    def ertesites(self):
        ido = self.idopont()
        valasztek = [
            (("Csomagküldő Szolgálat", "ertesites@csomagkuldo.test"), "Csomagja úton van",
             "Kedves Címzett!\n\nCsomagját (%d) ma átadtuk a futárnak, várhatóan holnap 8 és 17 óra között "
             "kézbesítjük.\n" % self.r.randrange(10 ** 9, 10 ** 10)),
            (("Fővárosi Könyvtár", "kolcsonzes@konyvtar.test"), "Kölcsönzési határidő lejár",
             "Kedves Olvasónk!\n\nA(z) „%s” című dokumentum kölcsönzési ideje három nap múlva lejár. "
             "Az online katalógusban meghosszabbíthatja.\n" % self.r.choice(KONYVEK)),
            (("Rendelőintézet", "idopont@rendelo.test"), "Időpont-visszaigazolás",
             "Tisztelt Fekete Dóra!\n\nVisszaigazoljuk időpontját: %s, 9:20, fogászat, 12-es rendelő. "
             "Kérjük, TAJ-kártyáját hozza magával.\n" % self.szoveges_datum(ido + dt.timedelta(days=9))),
            (("Citromail", "noreply@citromail.test"), "Biztonsági figyelmeztetés: új bejelentkezés",
             "Kedves Felhasználó!\n\nFiókjába új eszközről jelentkeztek be. Ha Ön volt, teendője nincs.\n"),
        ]
        felado, targy, szoveg = self.r.choice(valasztek)
        return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, html=self.r.random() < 0.3)

    def bejovo(self):
        return self.r.choices([self.csaladi, self.munkahelyi, self.ertesites, self.hirlevel, self.ismerostol],
                              [30, 25, 20, 10, 25])[0]()

    def ismerostol(self):
        felado = self.ismeros()
        ido = self.idopont()
        targy, szoveg = self.r.choice([
            ("Könyv visszaadása", "Szia Dóra!\n\nMég mindig nálam van a „%s”, mikor adhatom vissza? "
             "Jövő héten bármelyik délután jó.\n\n" % self.r.choice(KONYVEK)),
            ("Kávé a héten?", "Szia!\n\nRég láttalak, nincs kedved csütörtökön munka után meginni egy kávét "
             "a szokásos helyen?\n\n"),
            ("Babaköszöntő", "Sziasztok!\n\nSzeretettel meghívunk a kislányunk babaköszöntőjére, "
             "szombaton délután háromtól nálunk.\n\n"),
            ("Kölcsön fúrógép", "Szia!\n\nMegvan még az ütvefúród? Hétvégén polcot szerelnék, "
             "kölcsönadnád egy napra?\n\n"),
        ])
        return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg + self.alairas(elso_nev(felado[0])), ido)

    def kuldott(self):
        cimzett = self.r.choice([self.rokon, self.kollega, self.ismeros])()
        ido = self.idopont()
        eredeti = self.r.choice(["Vasárnapi ebéd", "Heti egyeztetés", "Kávé a héten?", "Könyv visszaadása",
                                 "Költségvetés, módosított változat", "Tagdíj befizetése", "Útiterv"])
        mid = "<%d.%d@%s>" % (self.r.randrange(10 ** 9), self.r.randrange(10 ** 6), cimzett[1].split("@")[1])
        valasz = self.r.choice(["Rendben, ott leszünk!", "Köszönöm, átnéztem, nekem így jó.",
                                "Sajnos aznap nem érek rá, jövő hét jobb lenne.",
                                "Csatolom, amit kértél. Ha kell még valami, szólj!"])
        szoveg = "%s\n\n%s\n\n%s időpontban %s ezt írta:\n> Szia Dóra!\n> Mit szólsz hozzá?\n" % (
            valasz, self.alairas(elso_nev(TULAJ_NEV)),
            self.szoveges_datum(ido - dt.timedelta(hours=5)), cimzett[0])
        csat = []
        if valasz.startswith("Csatolom"):
            csat.append(("jegyzet.txt", "text/plain; charset=UTF-8",
                         "Teendők:\n- bevásárlás\n- számlák befizetése\n- időpont a fodrászhoz\n".replace(
                             "\n", "\r\n").encode("utf-8")))
        return self.level((TULAJ_NEV, TULAJ_CIM), cimzett, "Re: " + eredeti, szoveg, ido, valasz_erre=mid,
                          csatolmanyok=csat)

    def piszkozat(self):
        cimzett = self.r.choice([self.rokon, self.kollega])()
        ido = self.idopont(dt.datetime(2025, 9, 1), VEG)
        targy = self.r.choice(["Beszámoló a félévről", "Köszönet", "Kérdés a szerződésről", "Nyaralás jövőre"])
        szoveg = "Szia!\n\nCsak gyorsan írom, hogy %s\n\n(folytatni)\n" % self.r.choice(
            ["még nem felejtettem el.", "átnéztem a papírokat.", "jövő héten visszahívlak."])
        return self.level((TULAJ_NEV, TULAJ_CIM), cimzett, targy, szoveg, ido)

    def szemet(self):
        ido = self.idopont()
        nev = self.r.choice(["Nyeremény Osztály", "Banki Ügyfélszolgálat", "Gyógyszer Akció", "Lottó Értesítő"])
        felado = (nev, "info%d@%s.test" % (self.r.randrange(1000), self.r.choice(["nyeremeny", "akcio-x", "bank-ertesit"])))
        targy = self.r.choice(["Gratulálunk! Ön nyert egy okostelefont", "FIÓKJÁT FELFÜGGESZTJÜK – azonnal lépjen be",
                               "Fogyjon le 10 kilót két hét alatt!", "Örökség: sürgős válaszát várjuk",
                               "Utolsó esély: 90% kedvezmény csak ma"])
        szoveg = ("Tisztelt Ügyfél!\n\n%s Kattintson az alábbi linkre és adja meg adatait:\n"
                  "http://nem-valodi.test/belepes\n\nÜdvözlettel\n%s\n" % (targy, nev))
        return self.level(felado, (TULAJ_NEV, TULAJ_CIM), targy, szoveg, ido, html=self.r.random() < 0.6)


def demo_fiok():
    """The demo account's folders: INBOX, the webmail's special folders (shown as Elküldött,
    Piszkozatok, Levélszemét and Törölt) and the user's own ones."""
    d = Demo()

    def tetelek(db, gyar, zaszlo=lambda: "\\Seen"):
        # Oldest first, as mail arrives: uids grow with the date, as in a real mailbox.
        levelek = sorted((gyar() for _ in range(db)), key=lambda nb: _ido(nb[1]))
        return [fiok.tetel(l, zaszlok=zaszlo()) for l in levelek]

    def bejovo_zaszlo():
        x = d.r.random()
        return "" if x < 0.08 else "\\Seen \\Flagged" if x < 0.14 else "\\Seen \\Answered" if x < 0.3 else "\\Seen"

    return [
        fiok.mappa("INBOX", tetelek(110, d.bejovo, bejovo_zaszlo)),
        fiok.mappa("Sent", tetelek(45, d.kuldott)),
        fiok.mappa("Drafts", tetelek(4, d.piszkozat, lambda: "\\Draft \\Seen")),
        fiok.mappa("Junk", tetelek(14, d.szemet, lambda: "")),
        fiok.mappa("Trash", tetelek(18, lambda: d.r.choice([d.hirlevel, d.ertesites, d.szemet])())),
        fiok.mappa("Számlák", tetelek(14, lambda: d.szamla(2025))),
        fiok.mappa("Számlák/2023", tetelek(16, lambda: d.szamla(2023))),
        fiok.mappa("Számlák/2024", tetelek(18, lambda: d.szamla(2024))),
        fiok.mappa("Család", tetelek(32, d.csaladi)),
        fiok.mappa("Munka", tetelek(16, d.munkahelyi)),
        fiok.mappa("Munka/Projektek", tetelek(28, lambda: d.munkahelyi(projekt=True))),
        fiok.mappa("Utazás", tetelek(20, d.utazasi)),
        fiok.mappa("Egyesület", tetelek(22, d.egyesuleti)),
        fiok.mappa("Hírlevelek", tetelek(15, d.hirlevel, bejovo_zaszlo)),
    ]


def _ido(belso):
    return dt.datetime.strptime(belso[:20], "%d-%b-%Y %H:%M:%S")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--host", default="localhost")
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--manifest", required=True)
    a = ap.parse_args()
    with imap.Kapcsolat(a.host, a.port) as kapcs:
        kapcs.belep(a.user, a.password)
        cimkek = fiok.feltolt(kapcs, demo_fiok())
        m = fiok.manifeszt(kapcs, cimkek, a.user, {"kind": "demo"})
    fiok.manifeszt_ir(m, a.manifest)
    print("%s: %d messages in %d folders" % (a.user, m["total_messages"], len(m["folders"])))


if __name__ == "__main__":
    main()
