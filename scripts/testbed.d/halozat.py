#!/usr/bin/python3
"""The testbed's network seam: TCP relays in front of the webmail and the two IMAP targets.

Users sit tens of milliseconds from their servers, behind Wi-Fi, mobile links and VPNs; the
testbed's daemons answer on loopback in microseconds. Each relay listens on a port of its own and
passes bytes to its daemon untouched (TLS included), and can be told at run time to be slow or
to break: see scripts/testbed.d/README.md ("The network relay").

  halozat.py serve --config STATE/conf/halozat.json     the relays (started by scripts/testbed)
  halozat.py set --state STATE NAME|all OPTION...        a relay's settings, replacing the old ones
  halozat.py clear --state STATE [NAME|all]              back to transparent
  halozat.py show --state STATE                          every relay's settings as JSON

Settings live in STATE/halozat/NAME.json; the relay looks at the file (its mtime) for every new
connection and every 5 to 20 ms while it listens. A connection keeps the settings it began with.
Each write carries a fresh "gen"; once every listener of the relay has taken it (a refusing one
closed, a slow one filling its queue) the relay writes it to STATE/halozat/NAME.kesz, and `set` and
`clear` return only then, so the next connection meets the new settings and not the old ones.
Standard library only.
"""
import argparse
import asyncio
import collections
import json
import os
import re
import socket
import ssl
import struct
import sys
import time
import uuid

NEVEK = ("web", "gmail", "other")
ALAP = {"setup_ms": 0, "hold_ms": 0, "delay_ms": 0, "rate_kbps": 0, "cut_after": None, "cut_at": None,
        "once": False, "total": False, "stall": False, "refuse": False, "drop": False}
# Linux sends a dropped SYN again 1 s after the first, then 2, 4, 8 s after the one before.
UJRAKULDES = (1.0, 3.0, 7.0, 15.0, 31.0)
SO_MEMINFO = 55          # <asm-generic/socket.h>
SK_MEMINFO_DROPS = 8     # sk_drops: a listener counts every SYN it threw away
SOR_HATAR = 8 << 20      # bytes waiting in one direction before the relay stops reading that side
EOF, VAGAS = object(), object()


# --- settings ------------------------------------------------------------------------------------

def beallitas_fajl(state, nev):
    return os.path.join(state, "halozat", nev + ".json")


def ertelmez(opciok):
    """OPTION... of `set` into a settings dict; SystemExit with the reason on a bad one."""
    b = dict(ALAP)
    for o in opciok:
        k, _, v = o.partition("=")
        if k in ("setup-ms", "hold-ms", "delay-ms", "rate-kbps"):
            if not re.fullmatch(r"\d+", v):
                raise SystemExit(f"net: {k} takes a whole number, not '{v}'")
            b[k.replace("-", "_")] = int(v)
        elif k == "cut-after":
            m = re.fullmatch(r"(\d+)(?::(up|down|any))?", v)
            if not m:
                raise SystemExit("net: cut-after=BYTES[:up|down|any]")
            b["cut_after"] = {"bytes": int(m.group(1)), "dir": m.group(2) or "any"}
        elif k == "cut-at":
            rx, db = v, 1
            m = re.fullmatch(r"(.*):(\d+)", v, re.S)
            if m:
                rx, db = m.group(1), int(m.group(2))
            try:
                re.compile(rx.encode())
            except re.error as e:
                raise SystemExit(f"net: cut-at: bad regular expression: {e}")
            if not rx or db < 1:
                raise SystemExit("net: cut-at=REGEX[:COUNT], COUNT from 1")
            b["cut_at"] = {"regex": rx, "count": db}
        elif o in ("once", "total", "stall", "refuse", "drop"):
            b[o] = True
        else:
            raise SystemExit(f"net: unknown option '{o}' (setup-ms=, hold-ms=, delay-ms=, rate-kbps=, "
                             "cut-after=, cut-at=, once, total, stall, refuse, drop)")
    if b["once"] and not (b["cut_after"] or b["cut_at"]):
        raise SystemExit("net: once goes with cut-after or cut-at")
    if b["total"] and not b["cut_at"]:
        raise SystemExit("net: total goes with cut-at")
    if b["stall"] and not b["cut_at"]:
        raise SystemExit("net: stall goes with cut-at")
    if b["total"] and b["once"]:
        raise SystemExit("net: total cuts one connection already; once goes with it no more")
    return b


def ir(fajl, b, gen=None):
    """The settings with the generation the relay acknowledges (a new one unless given)."""
    os.makedirs(os.path.dirname(fajl), exist_ok=True)
    b = dict(b, gen=gen or uuid.uuid4().hex)
    with open(fajl + ".tmp", "w", encoding="utf-8") as f:
        json.dump(b, f, ensure_ascii=False)
    os.replace(fajl + ".tmp", fajl)
    return b["gen"]


def kesz_fajl(fajl):
    return fajl[: -len(".json")] + ".kesz"


def megvar(varas, hatar=15.0):
    """Until each relay has acknowledged its generation; without that the change may come late."""
    veg = time.monotonic() + hatar
    for fajl, gen in varas:
        while True:
            try:
                with open(kesz_fajl(fajl), encoding="utf-8") as f:
                    if f.read().strip() == gen:
                        break
            except FileNotFoundError:
                pass
            if time.monotonic() > veg:
                raise SystemExit(f"net: the relay did not take its settings within {hatar:.0f} s "
                                 f"({os.path.basename(fajl)}); is the testbed running?")
            time.sleep(0.005)


def nevek(nev):
    if nev in (None, "", "all"):
        return NEVEK
    if nev not in NEVEK:
        raise SystemExit(f"net: no relay '{nev}' (web, gmail, other, all)")
    return (nev,)


def ujrakuldes(setup_ms):
    """The SYN retransmission by which a client gets in: set-up delays round up to 1, 3, 7 ... s."""
    for i, r in enumerate(UJRAKULDES):
        if r * 1000 >= setup_ms - 1:
            return i
    return len(UJRAKULDES) - 1


# --- the relay process ---------------------------------------------------------------------------

class Naplo:
    def __init__(self, ut):
        self.f = open(ut, "a", encoding="utf-8", buffering=1)

    def __call__(self, *a):
        self.f.write(time.strftime("%H:%M:%S") + f".{int(time.time() * 1000) % 1000:03d} " + " ".join(map(str, a)) + "\n")


class Relay:
    def __init__(self, k, state, tls, naplo):
        self.nev, self.port, self.cel, self.fajta = k["name"], k["port"], k["target"], k["kind"]
        self.fajl = beallitas_fajl(state, self.nev)
        self.naplo = naplo
        self._b, self._kulcs = dict(ALAP), None
        self.osszes = None  # with `total`: the count shared by the connections of one generation
        self.sorszam = 0
        self.figyelok = []
        self.nyugtazott = None
        alpn = k.get("alpn")
        self.szerver_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.szerver_ctx.load_cert_chain(tls["cert"], tls["key"])
        self.kliens_ctx = ssl.create_default_context(cafile=tls["ca"])
        if alpn:
            self.szerver_ctx.set_alpn_protocols(alpn)
            self.kliens_ctx.set_alpn_protocols(alpn)

    def beallitas(self):
        try:
            st = os.stat(self.fajl)
        except FileNotFoundError:
            self._b, self._kulcs = dict(ALAP), None
            return self._b
        kulcs = (st.st_mtime_ns, st.st_size, st.st_ino)
        if kulcs != self._kulcs:
            try:
                with open(self.fajl, encoding="utf-8") as f:
                    self._b = {**ALAP, **json.load(f)}
                self._kulcs = kulcs
                self.naplo(self.nev, "settings", json.dumps(self._b))
            except (OSError, ValueError):
                pass  # caught between write and rename: the next look reads it whole
        return self._b

    def nyugtaz(self):
        """Every listener has set itself up for the current settings: say so to `set`/`clear`."""
        gen = self._b.get("gen")
        if gen is None or gen == self.nyugtazott or any(f.gen != gen for f in self.figyelok):
            return
        with open(kesz_fajl(self.fajl) + ".tmp", "w", encoding="utf-8") as f:
            f.write(gen)
        os.replace(kesz_fajl(self.fajl) + ".tmp", kesz_fajl(self.fajl))
        self.nyugtazott = gen

    def vagas_elhasznalva(self):
        """A cut meant for one connection goes once that connection has it."""
        b = dict(self._b, cut_after=None, cut_at=None, once=False)
        ir(self.fajl, b, gen=self._b.get("gen"))
        self.naplo(self.nev, "the cut was for one connection; it is off now")

    def kozos_szamlalo(self, b):
        """With `total` every connection opened under one generation of the settings counts its
        matches into one count, so the COUNT-th match is the COUNT-th the relay saw on any of
        them, however the client spreads its commands over connections."""
        if not (b["total"] and b["cut_at"]):
            return None
        if self.osszes is None or self.osszes.gen != b.get("gen"):
            self.osszes = Szamlalo(b.get("gen"), b["cut_at"]["count"], self.osszes_elhasznalva, b["stall"])
        return self.osszes

    def osszes_elhasznalva(self, nev):
        """The cut counted over every connection came: off for the connections to come, which
        then pass through untouched (the TLS of the relay's own too)."""
        if self._b.get("gen") != self.osszes.gen or not self._b["cut_at"]:
            return
        b = dict(self._b, cut_at=None, total=False)
        ir(self.fajl, b, gen=self._b.get("gen"))
        self.naplo(nev, "the cut counted over every connection came; it is off now")

    def uj(self, sock, cim):
        self.sorszam += 1
        asyncio.get_running_loop().create_task(self.kapcsolat(sock, cim, self.sorszam))

    async def kapcsolat(self, sock, cim, sz):
        b = self.beallitas()
        if b["once"] and (b["cut_after"] or b["cut_at"]):
            self.vagas_elhasznalva()
        nev = f"{self.nev}#{sz}"
        self.naplo(nev, "from port", cim[1])
        loop = asyncio.get_running_loop()
        kw = sw = None
        try:
            if b["hold_ms"]:
                await asyncio.sleep(b["hold_ms"] / 1000)
            # A pattern can only be found in the clear: the relay then ends TLS itself, with the
            # servers' own certificate, and opens TLS of its own to the server.
            elfog = b["cut_at"] is not None
            implicit = elfog and self.fajta == "tls"
            sock.setblocking(False)
            # asyncio sets it only on sockets made with IPPROTO_TCP, not on accepted ones; without
            # it a reply in several writes waits for the client's delayed ACK (40 ms).
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            kesz = loop.create_future()
            olvaso = asyncio.StreamReader(limit=1 << 20)
            await loop.connect_accepted_socket(
                lambda: asyncio.StreamReaderProtocol(olvaso, lambda r, w: kesz.set_result((r, w))),
                sock, ssl=self.szerver_ctx if implicit else None)
            kr, kw = await kesz
            sr, sw = await asyncio.open_connection("127.0.0.1", self.cel, limit=1 << 20,
                                                   ssl=self.kliens_ctx if implicit else None,
                                                   server_hostname="localhost" if implicit else None)
            k = Kapcsolat(self, nev, b, kr, kw, sr, sw, starttls=elfog and self.fajta == "starttls",
                          szamlalo=self.kozos_szamlalo(b))
            ok = await k.fut()
            self.naplo(nev, "ended:", ok, "up", k.fel.atment, "down", k.le.atment)
            if ok == "cut":
                await lebont(kw, sw)
        except Exception as e:  # noqa: BLE001 - a relay outlives any one connection
            self.naplo(nev, "failed:", type(e).__name__, e)
        finally:
            for w in (kw, sw):
                if w is not None:
                    w.close()
                    # TLS of the relay's own waits for the peer's close_notify; nobody need.
                    loop.call_later(2, w.transport.abort)
            if kw is None:
                sock.close()


async def lebont(*irok):
    """A cut: what was let through goes out, then both TCP connections end at once (FIN), under
    any TLS of the relay's own too, with no close_notify for the peers to wait for."""
    for _ in range(100):
        if all(w.transport.get_write_buffer_size() == 0 for w in irok):
            break
        await asyncio.sleep(0.01)
    for w in irok:
        s = w.get_extra_info("socket")
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        w.transport.abort()


class Szamlalo:
    """Matches counted over several connections (`total`). The relay is one asyncio loop, so the
    pieces are counted one after another in the order the relay read them: exactly one match is
    the COUNT-th."""

    def __init__(self, gen, db, elhasznalva, tart):
        self.gen, self.db, self.elhasznalva, self.tart = gen, db, elhasznalva, tart
        self.talalat = 0

    def egy(self, nev):
        """One more match; True for the one to cut at. A stall holds every match from the
        COUNT-th on, so that the client cannot go on on another connection, nor a new one."""
        self.talalat += 1
        if self.tart:
            return self.talalat >= self.db
        if self.talalat == self.db:
            self.elhasznalva(nev)
            return True
        return False


class Illeszto:
    """The COUNT-th match of a pattern in a stream that comes in pieces; with a shared count
    (Szamlalo), the COUNT-th over every connection that shares it."""

    def __init__(self, rx, db, szamlalo=None, nev=""):
        self.rx, self.db = re.compile(rx.encode()), db
        self.szamlalo, self.nev = szamlalo, nev
        self.talalat = 0
        self.farok, self.farok_eleje = b"", 0  # the last bytes seen, and where they stood
        self.utolso_veg = 0

    def uj(self, adat):
        """Where in adat to cut (the start of the COUNT-th match), or None."""
        buf = self.farok + adat
        alap = self.farok_eleje
        uj_eleje = alap + len(self.farok)
        for m in self.rx.finditer(buf, max(0, self.utolso_veg - alap)):
            if alap + m.end() <= uj_eleje or m.end() == m.start():
                continue  # seen with the piece before
            self.talalat += 1
            self.utolso_veg = alap + m.end()
            if self.szamlalo.egy(self.nev) if self.szamlalo is not None else self.talalat == self.db:
                return max(0, alap + m.start() - uj_eleje)
        self.farok = buf[-4096:]
        self.farok_eleje = alap + len(buf) - len(self.farok)
        return None


class Vodor:
    """Token bucket: rate in kbit/s, a burst of 20 ms (at least 4 KiB)."""

    def __init__(self, kbps):
        self.bps = kbps * 125.0
        self.meret = max(4096.0, self.bps / 50)
        self.tok, self.t = self.meret, time.monotonic()

    async def var(self, n):
        while True:
            most = time.monotonic()
            self.tok = min(self.meret, self.tok + (most - self.t) * self.bps)
            self.t = most
            if self.tok >= n:
                self.tok -= n
                return
            await asyncio.sleep((n - self.tok) / self.bps)


class Irany:
    """One direction: a reader that stamps each piece with its time of arrival, a writer that
    hands it on delay_ms later. The reader never waits for the writer (under SOR_HATAR), so a
    pipelined stream keeps its throughput."""

    def __init__(self, nev, r, w, b, felfele, szamlalo=None, naplo=None, jelen_gen=None):
        self.nev, self.r, self.w, self.naplo = nev, r, w, naplo
        self.gen, self.jelen_gen = b.get("gen"), jelen_gen
        self.kesleltetes = b["delay_ms"] / 1000
        self.vodor = Vodor(b["rate_kbps"]) if b["rate_kbps"] else None
        v = b["cut_after"]
        self.hatar = v["bytes"] if v and (v["dir"] == "any" or (v["dir"] == "up") == felfele) else None
        self.illeszto = (Illeszto(b["cut_at"]["regex"], b["cut_at"]["count"], szamlalo, nev)
                         if b["cut_at"] and felfele else None)
        self.tart = b["stall"]
        self.tartva = None  # stalled: what the client sent from the match on, held back
        self.elenged = None  # the task that lets it go once the settings change
        self.sor = collections.deque()
        self.varo = 0
        self.van = asyncio.Event()
        self.hely = asyncio.Event()
        self.ures = asyncio.Event()
        self.ures.set()
        self.olvasva = 0
        self.atment = 0

    def tesz(self, t, adat):
        self.sor.append((t, adat))
        if adat not in (EOF, VAGAS):
            self.varo += len(adat)
        self.van.set()
        self.ures.clear()

    async def olvas(self, figyel=None):
        """Reads until EOF, a cut, or figyel(adat) says stop (STARTTLS); returns why."""
        while True:
            adat = await self.r.read(1 << 16)
            most = time.monotonic() + self.kesleltetes
            if not adat:
                self.tesz(most, EOF)
                return "eof"
            if self.tartva is not None:
                self.tartva.append(adat)
                continue
            vag = None
            if self.hatar is not None and self.olvasva + len(adat) >= self.hatar:
                vag = self.hatar - self.olvasva
            if self.illeszto is not None:
                i = self.illeszto.uj(adat)
                if i is not None and (vag is None or i < vag):
                    vag = i
            self.olvasva += len(adat)
            if vag is not None and self.tart:
                # The request is held and the connection stays open: the client waits for an
                # answer that does not come until the relay's settings change (then what was
                # held goes on), or until it gives up or is killed.
                if vag > 0:
                    self.tesz(most, adat[:vag])
                self.tartva = [adat[vag:]]
                if self.naplo:
                    self.naplo(self.nev, "stalled at the match")
                self.elenged = asyncio.ensure_future(self._elenged())
                continue
            if vag is not None:
                if vag > 0:
                    self.tesz(most, adat[:vag])
                self.tesz(most, VAGAS)
                return "cut"
            self.tesz(most, adat)
            if figyel is not None and figyel(adat):
                return "starttls"
            while self.varo > SOR_HATAR:
                self.hely.clear()
                await self.hely.wait()

    async def _elenged(self):
        """Once the relay's settings are no longer the ones this connection began with, what
        was held goes on, and the connection passes the rest untouched."""
        while self.jelen_gen is not None and self.jelen_gen() == self.gen:
            await asyncio.sleep(0.01)
        self.illeszto = None
        held, self.tartva = self.tartva, None
        most = time.monotonic() + self.kesleltetes
        for adat in held:
            self.tesz(most, adat)
        if self.naplo:
            self.naplo(self.nev, "let go: the settings changed")

    async def ir(self):
        while True:
            while not self.sor:
                self.ures.set()
                self.van.clear()
                await self.van.wait()
            t, adat = self.sor.popleft()
            var = t - time.monotonic()
            if var > 0:
                await asyncio.sleep(var)
            if adat is EOF:
                return "eof"
            if adat is VAGAS:
                return "cut"
            if self.vodor is None:
                self.w.write(adat)
            else:
                for i in range(0, len(adat), int(self.vodor.meret)):
                    darab = adat[i:i + int(self.vodor.meret)]
                    await self.vodor.var(len(darab))
                    self.w.write(darab)
            await self.w.drain()
            self.atment += len(adat)
            self.varo -= len(adat)
            if self.varo <= SOR_HATAR:
                self.hely.set()


class Kapcsolat:
    def __init__(self, relay, nev, b, kr, kw, sr, sw, starttls, szamlalo=None):
        self.relay, self.nev = relay, nev
        self.kr, self.kw, self.sr, self.sw = kr, kw, sr, sw
        self.fel = Irany(nev + " up", kr, sw, b, True, szamlalo, relay.naplo,
                         lambda: relay.beallitas().get("gen"))
        self.le = Irany(nev + " down", sr, kw, b, False)
        self.starttls = starttls
        self.tag = None

    def _kliens_figyel(self, adat):
        m = re.search(rb"(?im)^(\S+) STARTTLS\r?$", adat)
        if m:
            self.tag = m.group(1)
            return True
        return False

    def _szerver_figyel(self, adat):
        if self.tag is None:
            return False
        m = re.search(rb"(?m)^" + re.escape(self.tag) + rb" (\S+)", adat)
        if not m:
            return False
        if m.group(1).upper() == b"OK":
            # Nothing the client sends from here on (its ClientHello) may land in the plain reader.
            self.kw.transport.pause_reading()
            return True
        self.tag = None
        return False

    async def fut(self):
        """Relays until one side ends or is cut; returns which ("eof", "cut")."""
        irok = [asyncio.ensure_future(self.fel.ir()), asyncio.ensure_future(self.le.ir())]
        # `drop` set meanwhile cuts the connections that are open, as a link that went.
        figyelo = asyncio.ensure_future(self._drop_ig())
        olvasok = []
        try:
            if self.starttls:
                olvasok = [asyncio.ensure_future(self.fel.olvas(self._kliens_figyel)),
                           asyncio.ensure_future(self.le.olvas(self._szerver_figyel))]
                if await self._starttls_ig(olvasok, irok):
                    olvasok = []
            if not olvasok:
                olvasok = [asyncio.ensure_future(self.fel.olvas()), asyncio.ensure_future(self.le.olvas())]
            # A writer ends after it handed on the EOF or reached the cut: then both sides close.
            kesz, _ = await asyncio.wait(irok + [figyelo], return_when=asyncio.FIRST_COMPLETED)
            return next(iter(kesz)).result()
        finally:
            for t in olvasok + irok + [self.fel.elenged, figyelo]:
                if t is not None:
                    t.cancel()

    async def _drop_ig(self):
        while not self.relay.beallitas().get("drop"):
            await asyncio.sleep(0.01)
        self.relay.naplo(self.nev, "dropped: the relay drops the connections open")
        return "cut"

    async def _starttls_ig(self, olvasok, irok):
        """The plain start of a STARTTLS dialogue. True once both sides speak TLS; False when the
        connection ends before (a writer is done)."""
        while True:
            fel, le = olvasok
            figyelt = [t for t in (fel, le) if not t.done()] + irok
            # While the client waits for the answer to STARTTLS, a refusal means going on in the clear.
            varj = 0.01 if fel.done() and fel.result() == "starttls" else None
            await asyncio.wait(figyelt, timeout=varj, return_when=asyncio.FIRST_COMPLETED)
            if any(t.done() for t in irok):
                return False
            if le.done() and le.result() == "starttls":
                break
            if fel.done() and fel.result() == "starttls" and self.tag is None and not le.done():
                olvasok[0] = asyncio.ensure_future(self.fel.olvas(self._kliens_figyel))
        await self.fel.ures.wait()
        await self.le.ures.wait()
        await asyncio.gather(self.kw.start_tls(self.relay.szerver_ctx),
                             self.sw.start_tls(self.relay.kliens_ctx, server_hostname="localhost"))
        self.relay.naplo(self.nev, "STARTTLS: TLS on both sides")
        return True


class Figyelo:
    """One listening socket of a relay (127.0.0.1 or ::1) with its accept queue.

    Set-up delay: the accept queue is kept full (listen backlog 1, two connections of our own
    that are never accepted, "fillers"), so the kernel drops a client's SYN and counts the drop
    (SO_MEMINFO). When the client's retransmission is due, the fillers are taken out of the queue
    and the client gets in; then the queue is filled again."""

    def __init__(self, relay, csalad, cim):
        self.relay, self.csalad, self.cim = relay, csalad, cim
        self.L = None
        self.mod = "szabad"  # szabad: accepts at once; zarva: queue full; nyitva: let the due ones in
        self.toltok = {}
        self.varok = []
        self.drop0 = 0
        self.nyitva_ota = 0.0
        self.gen = None  # the settings' generation this listener is set up for
        self.loop = asyncio.get_running_loop()
        relay.figyelok.append(self)

    def nyit(self):
        s = socket.socket(self.csalad, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.csalad == socket.AF_INET6:
            s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        s.bind((self.cim, self.relay.port))
        s.listen(128)
        s.setblocking(False)
        self.L, self.mod = s, "szabad"
        self.loop.add_reader(s.fileno(), self.kesz)

    def bezar(self):
        self.loop.remove_reader(self.L.fileno())
        for f in self.toltok.values():
            f.close()
        self.toltok = {}
        self.L.close()
        self.L = None

    def kesz(self):
        while self.L is not None:
            try:
                s, a = self.L.accept()
            except (BlockingIOError, InterruptedError):
                return
            except OSError as e:
                self.relay.naplo(self.relay.nev, "accept:", e)
                return
            f = self.toltok.pop(a[1], None)
            if f is not None:
                s.close()
                f.close()
                continue
            self.relay.uj(s, a)
            if self.mod == "nyitva":
                self.bejott()
                if self.mod == "zarva":
                    return

    def _dropok(self):
        return struct.unpack("9I", self.L.getsockopt(socket.SOL_SOCKET, SO_MEMINFO, 36))[SK_MEMINFO_DROPS]

    def _sor(self):
        # For a listener tcpi_unacked is the accept queue's length, tcpi_sacked its limit.
        i = self.L.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 104)
        return struct.unpack_from("II", i, 24)

    def _tolt(self):
        for _ in range(8):
            hossz, hatar = self._sor()
            if hossz > hatar:
                break
            f = socket.socket(self.csalad, socket.SOCK_STREAM)
            f.settimeout(0.5)
            try:
                f.connect((self.cim, self.relay.port))
            except OSError as e:
                f.close()
                self.relay.naplo(self.relay.nev, "filler:", e)
                break
            self.toltok[f.getsockname()[1]] = f
        self.drop0 = self._dropok()

    def zar(self):
        """Into the set-up delay: whatever is queued goes in, then the queue is filled."""
        self.loop.remove_reader(self.L.fileno())
        self.L.listen(1)
        self.mod = "nyitva_"  # kesz() must not refill while it empties
        self.kesz()
        self.mod = "zarva"
        self.varok = []
        self._tolt()

    def felszabadit(self):
        self.L.listen(128)
        self.mod = "szabad"
        self.varok = []
        self.kesz()  # fillers out, any real client in
        self.loop.add_reader(self.L.fileno(), self.kesz)

    def nyitas(self, most):
        self.mod = "nyitva"
        self.nyitva_ota = most
        self.loop.add_reader(self.L.fileno(), self.kesz)
        self.kesz()

    def bejott(self, senki=False):
        """The client whose SYN was dropped first got in (or gave up): its drops are settled."""
        k = ujrakuldes(self.relay.beallitas()["setup_ms"])
        if self.varok:
            t0 = self.varok.pop(0)
            for r in UJRAKULDES[:k]:
                self.varok = [t for t in self.varok if abs(t - (t0 + r)) > 0.25]
        most = time.monotonic()
        if senki or not self.varok or self.varok[0] + UJRAKULDES[k] - 0.15 > most:
            self.loop.remove_reader(self.L.fileno())
            self.mod = "zarva"
            self._tolt()

    async def vezerel(self):
        while True:
            try:
                await self._lepes()
            except Exception as e:  # noqa: BLE001
                self.relay.naplo(self.relay.nev, "listener:", type(e).__name__, e)
                await asyncio.sleep(0.5)

    def _kesz(self, b):
        self.gen = b.get("gen")
        self.relay.nyugtaz()

    async def _lepes(self):
        b = self.relay.beallitas()
        if b["refuse"]:
            if self.L is not None:
                self.bezar()
            self._kesz(b)
            await asyncio.sleep(0.02)
            return
        if self.L is None:
            self.nyit()
        if not b["setup_ms"]:
            if self.mod != "szabad":
                self.felszabadit()
            self._kesz(b)
            await asyncio.sleep(0.02)
            return
        if self.mod == "szabad":
            self.zar()
        self._kesz(b)
        most = time.monotonic()
        d = self._dropok()
        if d > self.drop0:
            self.varok += [most] * (d - self.drop0)
            self.drop0 = d
        k = ujrakuldes(b["setup_ms"])
        if self.mod == "zarva" and self.varok and most >= self.varok[0] + UJRAKULDES[k] - 0.15:
            self.nyitas(most)
        elif self.mod == "nyitva" and most - self.nyitva_ota > 1.0:
            self.bejott(senki=True)
        await asyncio.sleep(0.005)


async def szolgal(konf):
    naplo = Naplo(konf["log"])
    figyelok = []
    for k in konf["relays"]:
        r = Relay(k, konf["state"], konf["tls"], naplo)
        figyelok.append(Figyelo(r, socket.AF_INET, "127.0.0.1"))
        if konf.get("ipv6"):
            figyelok.append(Figyelo(r, socket.AF_INET6, "::1"))
        naplo(r.nev, f"port {r.port} -> {r.cel} ({r.fajta})")
    for f in figyelok:
        f.nyit()
    await asyncio.gather(*(f.vezerel() for f in figyelok))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    al = ap.add_subparsers(dest="mit", required=True)
    p = al.add_parser("serve")
    p.add_argument("--config", required=True)
    p = al.add_parser("set")
    p.add_argument("--state", required=True)
    p.add_argument("nev")
    p.add_argument("opciok", nargs="*")
    p = al.add_parser("clear")
    p.add_argument("--state", required=True)
    p.add_argument("nev", nargs="?")
    p = al.add_parser("show")
    p.add_argument("--state", required=True)
    a = ap.parse_args()
    if a.mit == "serve":
        with open(a.config, encoding="utf-8") as f:
            asyncio.run(szolgal(json.load(f)))
    elif a.mit in ("set", "clear"):
        b = ertelmez(a.opciok) if a.mit == "set" else dict(ALAP)
        megvar([(f, ir(f, b)) for f in (beallitas_fajl(a.state, n) for n in nevek(a.nev))])
    else:
        ki = {}
        for n in NEVEK:
            try:
                with open(beallitas_fajl(a.state, n), encoding="utf-8") as f:
                    ki[n] = {**ALAP, **json.load(f)}
                ki[n].pop("gen", None)
            except FileNotFoundError:
                ki[n] = dict(ALAP)
        json.dump(ki, sys.stdout, indent=1)
        print()


if __name__ == "__main__":
    main()
