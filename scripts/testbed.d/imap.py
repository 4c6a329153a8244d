"""A small IMAP4rev1 client for the testbed: seeding, read-back and resetting mailboxes.

imaplib is not used on purpose: its append() rewrites bare LF line endings, and the seeded
messages must reach the server byte for byte. Only the standard library is needed.
"""

import base64
import hashlib
import re
import socket
import ssl

CRLF = b"\r\n"


def append_alak(uzenet):
    """A message as an APPEND must carry it: every CR LF, lone CR and lone LF as CR LF."""
    return uzenet.replace(b"\r\n", b"\n").replace(b"\r", b"\n").replace(b"\n", CRLF)


class ImapHiba(Exception):
    pass


# --- modified UTF-7 (RFC 3501 5.1.3) -------------------------------------------------------

def mutf7_kodol(nev):
    """A mailbox name as the server lists it: printable ASCII as is, "&" as "&-", the rest
    as UTF-16BE in base64 with "," for "/" between "&" and "-"."""
    ki = []
    puffer = []

    def urit():
        if puffer:
            nyers = "".join(puffer).encode("utf-16-be")
            ki.append("&" + base64.b64encode(nyers).decode().rstrip("=").replace("/", ",") + "-")
            puffer.clear()

    for c in nev:
        if 0x20 <= ord(c) <= 0x7E:
            urit()
            ki.append("&-" if c == "&" else c)
        else:
            puffer.append(c)
    urit()
    return "".join(ki)


def mutf7_dekodol(nev):
    def egy(m):
        belso = m.group(1)
        if belso == "":
            return "&"
        b64 = belso.replace(",", "/")
        b64 += "=" * (-len(b64) % 4)
        return base64.b64decode(b64).decode("utf-16-be")

    return re.sub(r"&([^-]*)-", egy, nev)


# --- response parsing ------------------------------------------------------------------------

class _Olvaso:
    """Tokens of one response: the text chunks and the literals that stand between them."""

    def __init__(self, darabok):
        self.darabok = darabok  # [szoveg, literal, szoveg, literal, ..., szoveg]
        self.i = 0  # which chunk
        self.p = 0  # position in a text chunk

    def _szoveg(self):
        return self.darabok[self.i]

    def _ures_kihagy(self):
        s = self._szoveg()
        while self.p < len(s) and s[self.p:self.p + 1] == b" ":
            self.p += 1

    def vege(self):
        self._ures_kihagy()
        return self.i == len(self.darabok) - 1 and self.p >= len(self._szoveg())

    def token(self):
        """Next item: bytes (atom, string or literal), None for NIL, list for a parenthesised
        list, or ")" as the sentinel of a list's end."""
        self._ures_kihagy()
        s = self._szoveg()
        if self.p >= len(s):
            if self.i + 1 < len(self.darabok):
                raise ImapHiba("literal in unexpected place")
            raise ImapHiba("response ended early")
        c = s[self.p:self.p + 1]
        if c == b"(":
            self.p += 1
            lista = []
            while True:
                t = self.token()
                if t == ")":
                    return lista
                lista.append(t)
        if c == b")":
            self.p += 1
            return ")"
        if c == b'"':
            self.p += 1
            ki = bytearray()
            while True:
                if self.p >= len(s):
                    raise ImapHiba("unterminated quoted string")
                ch = s[self.p]
                if ch == 0x5C:
                    ki.append(s[self.p + 1])
                    self.p += 2
                elif ch == 0x22:
                    self.p += 1
                    return bytes(ki)
                else:
                    ki.append(ch)
                    self.p += 1
        m = re.match(rb"~?\{(\d+)\+?\}$", s[self.p:])
        if m:
            lit = self.darabok[self.i + 1]
            self.i += 2
            self.p = 0
            return lit
        m = re.match(rb"[^ ()\[\]]+(\[[^\]]*\](<[0-9.]*>)?)?", s[self.p:])
        if not m:
            raise ImapHiba("cannot parse %r" % s[self.p:self.p + 40])
        self.p += m.end()
        atom = m.group(0)
        return None if atom.upper() == b"NIL" else atom


def elemez(darabok):
    """All items of the response after the "* " prefix."""
    o = _Olvaso(darabok)
    ki = []
    while not o.vege():
        ki.append(o.token())
    return ki


def idezett(s):
    if isinstance(s, str):
        s = s.encode("utf-8")
    return b'"' + s.replace(b"\\", b"\\\\").replace(b'"', b'\\"') + b'"'


# --- the connection --------------------------------------------------------------------------

class Kapcsolat:
    def __init__(self, host, port, tls=False, ca_fajl=None, idokorlat=60, starttls=False):
        nyers = socket.create_connection((host, port), timeout=idokorlat)
        ctx = ssl.create_default_context(cafile=ca_fajl) if tls or starttls else None
        if tls:
            nyers = ctx.wrap_socket(nyers, server_hostname=host)
        self.sock = nyers
        self.be = nyers.makefile("rb")
        self.sorszam = 0
        self.udvozles = self._sor()
        if not self.udvozles.startswith(b"* OK"):
            raise ImapHiba("greeting: %r" % self.udvozles)
        self.kepessegek = set()
        if starttls:
            self.parancs(b"STARTTLS")
            self.sock = ctx.wrap_socket(nyers, server_hostname=host)
            self.be = self.sock.makefile("rb")

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.kijelentkezes()

    # low level

    def _sor(self):
        sor = self.be.readline(1 << 20)
        if not sor:
            raise ImapHiba("connection closed by the server")
        if not sor.endswith(CRLF):
            raise ImapHiba("line too long or cut: %r" % sor[:80])
        return sor[:-2]

    def _valasz(self):
        """One whole response: its text chunks with the literals between them."""
        darabok = []
        sor = self._sor()
        while True:
            m = re.search(rb"\{(\d+)\}$", sor)
            darabok.append(sor)
            if not m:
                return darabok
            n = int(m.group(1))
            lit = self.be.read(n)
            if len(lit) != n:
                raise ImapHiba("connection closed inside a literal")
            darabok.append(lit)
            sor = self._sor()

    def _cimke(self):
        self.sorszam += 1
        return b"T%04d" % self.sorszam

    def kuld(self, adat):
        self.sock.sendall(adat)

    def var(self, cimke, nem_cimkezett):
        """Reads responses up to the tagged answer of cimke; returns (status, text)."""
        while True:
            darabok = self._valasz()
            elso = darabok[0]
            if elso.startswith(b"* "):
                nem_cimkezett.append([elso[2:]] + darabok[1:])
            elif elso.startswith(b"+"):
                raise ImapHiba("unexpected continuation: %r" % elso)
            elif elso.startswith(cimke + b" "):
                allapot, _, szoveg = elso[len(cimke) + 1:].partition(b" ")
                return allapot.upper(), szoveg
            else:
                raise ImapHiba("unexpected response: %r" % elso[:80])

    def parancs(self, sor, elvart_ok=True):
        """One command without literals. Returns (status, text, untagged responses)."""
        cimke = self._cimke()
        self.kuld(cimke + b" " + sor + CRLF)
        nem_cimkezett = []
        allapot, szoveg = self.var(cimke, nem_cimkezett)
        if elvart_ok and allapot != b"OK":
            raise ImapHiba("%s -> %s %s" % (sor[:60].decode("utf-8", "replace"), allapot.decode(),
                                             szoveg.decode("utf-8", "replace")))
        return allapot, szoveg, nem_cimkezett

    # commands

    def kepesseg(self):
        _, _, nk = self.parancs(b"CAPABILITY")
        for v in nk:
            if v[0].upper().startswith(b"CAPABILITY "):
                self.kepessegek = set(v[0].upper().split()[1:])
        return self.kepessegek

    def belep(self, user, jelszo):
        self.parancs(b"LOGIN " + idezett(user) + b" " + idezett(jelszo))
        self.kepesseg()

    def kijelentkezes(self):
        try:
            self.parancs(b"LOGOUT", elvart_ok=False)
        except (ImapHiba, OSError):
            pass
        finally:
            try:
                self.sock.close()
            except OSError:
                pass

    def append(self, mappa, uzenet, zaszlok=b"", datum=None):
        """APPEND with a synchronising literal: the bytes go out exactly as given."""
        cimke = self._cimke()
        fej = cimke + b" APPEND " + idezett(mappa)
        if zaszlok:
            fej += b" (" + zaszlok + b")"
        if datum:
            fej += b" " + idezett(datum)
        self.kuld(fej + b" {%d}" % len(uzenet) + CRLF)
        sor = self._sor()
        while sor.startswith(b"* "):
            sor = self._sor()
        if sor.startswith(cimke + b" "):
            # Refused before the literal (Dovecot does so for a missing mailbox: NO [TRYCREATE]).
            allapot, _, szoveg = sor[len(cimke) + 1:].partition(b" ")
            return allapot.upper(), szoveg
        if not sor.startswith(b"+"):
            raise ImapHiba("unexpected answer to APPEND: %r" % sor)
        self.kuld(uzenet + CRLF)
        nk = []
        allapot, szoveg = self.var(cimke, nk)
        return allapot, szoveg

    def append_sok(self, mappa, uzenetek, csomag=200):
        """Many APPENDs with LITERAL+ literals, sent in batches without waiting for each answer.
        uzenetek: iterable of (bytes, flags, date-time or None). Returns the new uids (APPENDUID)."""
        if b"LITERAL+" not in self.kepessegek:
            uidok = []
            for nyers, zaszlok, datum in uzenetek:
                allapot, szoveg = self.append(mappa, nyers, zaszlok, datum)
                if allapot != b"OK":
                    raise ImapHiba("APPEND -> %r %r" % (allapot, szoveg))
                m = re.match(rb"\[APPENDUID \d+ (\d+)\]", szoveg)
                uidok.append(int(m.group(1)) if m else None)
            return uidok
        nev = idezett(mappa)
        varo = []

        uidok = []

        def olvas():
            for c in varo:
                allapot, szoveg = self.var(c, [])
                if allapot != b"OK":
                    raise ImapHiba("APPEND to %s -> %s %s" % (mappa, allapot.decode(), szoveg.decode()))
                m = re.match(rb"\[APPENDUID \d+ (\d+)\]", szoveg)
                uidok.append(int(m.group(1)) if m else None)
            varo.clear()

        kimenet = []
        meret = 0
        for nyers, zaszlok, datum in uzenetek:
            cimke = self._cimke()
            fej = cimke + b" APPEND " + nev
            if zaszlok:
                fej += b" (" + zaszlok + b")"
            if datum:
                fej += b" " + idezett(datum)
            kimenet += [fej + b" {%d+}" % len(nyers) + CRLF, nyers, CRLF]
            meret += len(nyers)
            varo.append(cimke)
            # The answers are read batch by batch so that neither side blocks on a full buffer.
            if len(varo) >= csomag or meret > (8 << 20):
                self.kuld(b"".join(kimenet))
                kimenet, meret = [], 0
                olvas()
        if kimenet:
            self.kuld(b"".join(kimenet))
            olvas()
        return uidok

    def lista(self, parancs=b'LIST "" "*"'):
        """[(flags, delimiter, name)] with the name as the server writes it (modified UTF-7)."""
        _, _, nk = self.parancs(parancs)
        ki = []
        for v in nk:
            t = elemez(v)
            if not t or t[0].upper() not in (b"LIST", b"LSUB"):
                continue
            zaszlok = [z.decode() for z in t[1]]
            hatarolo = t[2].decode() if t[2] is not None else None
            ki.append((zaszlok, hatarolo, t[3].decode("utf-8")))
        return ki

    def feliratkozottak(self):
        return {nev for _, _, nev in self.lista(b'LSUB "" "*"')}

    def valaszt(self, mappa, csak_olvas=True):
        _, _, nk = self.parancs((b"EXAMINE " if csak_olvas else b"SELECT ") + idezett(mappa))
        info = {"exists": 0}
        for v in nk:
            t = v[0]
            m = re.match(rb"(\d+) EXISTS", t)
            if m:
                info["exists"] = int(m.group(1))
            m = re.search(rb"\[UIDVALIDITY (\d+)\]", t)
            if m:
                info["uidvalidity"] = int(m.group(1))
            m = re.search(rb"\[UIDNEXT (\d+)\]", t)
            if m:
                info["uidnext"] = int(m.group(1))
        return info

    def leker(self, tartomany, elemek):
        """UID FETCH; returns [{item name (upper case): value}] in the server's order."""
        _, _, nk = self.parancs(b"UID FETCH " + tartomany + b" (" + elemek + b")")
        ki = []
        for v in nk:
            t = elemez(v)
            if len(t) < 3 or t[1].upper() != b"FETCH":
                continue
            adat = t[2]
            rekord = {}
            for i in range(0, len(adat) - 1, 2):
                rekord[adat[i].decode().upper()] = adat[i + 1]
            ki.append(rekord)
        return ki


def kivonatok(k):
    """{mailbox: {uid: [SHA-256 of the message, SHA-256 of its APPEND form]}} of every mailbox of
    a signed-in connection that can hold mail."""
    ki = {}
    for zaszlok, _, nev in k.lista():
        if any(z.lower() in ("\\noselect", "\\nonexistent") for z in zaszlok):
            continue
        d = ki.setdefault(nev, {})
        if k.valaszt(nev)["exists"] == 0:
            continue
        for r in k.leker(b"1:*", b"UID BODY.PEEK[]"):
            n = r["BODY[]"]
            d[r["UID"].decode()] = [hashlib.sha256(n).hexdigest(), hashlib.sha256(append_alak(n)).hexdigest()]
    return ki
