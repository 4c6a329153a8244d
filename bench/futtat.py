#!/usr/bin/python3
"""Runs every benchmark against a running testbed and prints one table (Markdown).

Called by scripts/bench, which builds the drivers and brings the testbed up; see bench/README.md.
Every figure is run several times where time allows, and the table gives the median with the
spread (min–max). A job and its baseline run side by side, alternating, so that the ratios see
the same machine; absolute times on a shared machine drift.
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

GYOKER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PY = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def naplo(*a):
    print("bench:", *a, file=sys.stderr, flush=True)


class Futtato:
    def __init__(self, a):
        self.a = a
        self.bin = os.path.abspath(a.bin)
        self.munka = os.path.abspath(a.munka)
        self.alap_env = os.path.join(os.environ["VARKONDA_TESTBED_DIR"], "env")
        self.env = self._env()
        self.access_log = os.path.join(self.env["TESTBED_LOGS"], "nginx-access.log")
        self.sorszam = 0
        self.kesleltetes_ms = None
        os.makedirs(self.munka, exist_ok=True)

    def _env(self, fajl=None):
        ki = {}
        with open(fajl or self.alap_env, encoding="utf-8") as f:
            for sor in f:
                sor = sor.strip()
                if "=" in sor and not sor.startswith("#"):
                    k, v = sor.split("=", 1)
                    ki[k] = v.strip("'")
        return ki

    def ut(self, nev):
        return os.path.join(self.munka, nev)

    # --- the testbed ------------------------------------------------------------------------

    def testbed(self, *args):
        subprocess.run([os.path.join(GYOKER, "scripts", "testbed"), *args], check=True,
                       stdout=subprocess.DEVNULL)

    @property
    def env_fajl(self):
        """The env file the drivers get: the servers themselves when near, their network relays
        (scripts/testbed net) when distant."""
        if getattr(self, "env_csak_cel", None):
            return self.env_csak_cel
        if not self.kesleltetes_ms:
            return self.alap_env
        return self._relay_env(self.alap_env)

    def _relay_env(self, fajl, csak_cel=False):
        """The same env file with the relayed addresses in place of the servers' own (with
        csak_cel only the IMAP targets', the webmail near)."""
        ki = fajl + ("-relay-cel" if csak_cel else "-relay")
        env = self._env(fajl)
        csere = {"GMAIL_PORT": env["GMAIL_RELAY_PORT"], "IMAP_PORT": env["IMAP_RELAY_PORT"]}
        if not csak_cel:
            csere["TESTBED_BASE"] = env["TESTBED_RELAY_BASE"]
        with open(fajl, encoding="utf-8") as be, open(ki, "w", encoding="utf-8") as f:
            for sor in be:
                k = sor.split("=", 1)[0]
                f.write(f"{k}='{csere[k]}'\n" if k in csere else sor)
        return ki

    def kesleltetes(self, ms):
        """The distant servers: every piece of data crosses the network relays in front of the
        webmail and both IMAP targets ms/2 ms after it arrived, each way, so that each round trip
        gains ms (0: the drivers talk to the servers directly)."""
        if ms != self.kesleltetes_ms:
            if ms:
                self.testbed("net", "all", f"delay-ms={ms // 2}")
            else:
                self.testbed("net", "clear")
            self.kesleltetes_ms = ms

    def seed(self, n, big_mb=0):
        t0 = time.monotonic()
        args = ["seed", "--messages", str(n)]
        if big_mb:
            args += ["--big-mb", str(big_mb)]
        self.testbed(*args)
        with open(self.env["TESTBED_MANIFEST"], encoding="utf-8") as f:
            m = json.load(f)
        meretek = [u["size"] for mappa in m["folders"] for u in mappa.get("messages", [])]
        naplo(f"seeded {len(meretek)} messages, {sum(meretek) / 1e6:.1f} MB in {time.monotonic() - t0:.0f} s")
        return {"uzenetek": len(meretek), "bajt": sum(meretek), "legnagyobb": max(meretek)}

    # --- running the drivers ----------------------------------------------------------------

    def _futtat(self, nev, cmd, time_v=False, env=None):
        """Runs one driver; its stdout goes to a file in the work folder. Returns the fields of its
        EREDMENY line, plus the peak RSS that /usr/bin/time -v saw."""
        self.sorszam += 1
        ki = self.ut(f"{self.sorszam:02d}-{nev}.out")
        hiba = self.ut(f"{self.sorszam:02d}-{nev}.err")
        if time_v:
            cmd = ["/usr/bin/time", "-v", *cmd]
        with open(ki, "w") as fo, open(hiba, "w") as fe:
            r = subprocess.run(cmd, stdout=fo, stderr=fe, env=env)
        e = None
        with open(ki, encoding="utf-8", errors="replace") as f:
            for sor in f:
                if sor.startswith("EREDMENY "):
                    e = dict(m.split("=", 1) for m in sor.split()[1:])
        if r.returncode != 0 or e is None:
            with open(hiba, encoding="utf-8", errors="replace") as f:
                farok = f.read()[-2000:]
            raise SystemExit(f"bench: {nev} failed (exit {r.returncode}); see {ki}\n{farok}")
        for k, v in list(e.items()):
            try:
                e[k] = float(v)
            except ValueError:
                pass
        if time_v:
            with open(hiba, encoding="utf-8", errors="replace") as f:
                m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
            e["time_v_rss_kib"] = float(m.group(1)) if m else float("nan")
        e["_kimenet"] = ki
        return e

    def _log_hossz(self):
        return os.path.getsize(self.access_log)

    def _keresek(self, honnan):
        """The requests a job made, from the web server's log: everything after its login."""
        time.sleep(0.3)
        with open(self.access_log, "rb") as f:
            f.seek(honnan)
            sorok = f.read().decode("utf-8", "replace").splitlines()
        keresek = []
        for s in sorok:
            m = re.search(r'"(GET|POST) (\S+) HTTP/[\d.]+"', s)
            if m:
                keresek.append((m.group(1), m.group(2)))
        try:
            i = next(i for i, (mod, u) in enumerate(keresek) if mod == "POST" and "_action=login" in u)
        except StopIteration:
            raise SystemExit("bench: the job's login is not in the web server's log")
        i += 1
        if i < len(keresek) and keresek[i][0] == "GET" and "_token=" in keresek[i][1] and "_action" not in keresek[i][1]:
            i += 1  # the login's redirect
        return keresek[i:]

    def _keres_fajl(self, keresek, nev):
        ut = self.ut(nev)
        with open(ut, "w") as f:
            for mod, u in keresek:
                f.write(f"{mod} {u}\n")
        return ut

    def export(self, cel, ui=False, keresek_is=False, parhuzamos=None):
        honnan = self._log_hossz()
        if parhuzamos:
            e = self._futtat(f"zip{parhuzamos}-{self.kesleltetes_ms}ms",
                             [os.path.join(self.bin, "bench_munka"), "zip", "--env", self.env_fajl, "--cel", cel,
                              "--parhuzamos", str(parhuzamos)], time_v=True)
        elif ui:
            env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
            e = self._futtat("ui", [os.path.join(self.bin, "bench_ui"), "--env", self.env_fajl, "--cel", cel],
                             time_v=True, env=env)
        else:
            e = self._futtat("zip", [os.path.join(self.bin, "bench_munka"), "zip", "--env", self.env_fajl,
                                     "--cel", cel], time_v=True)
        if e.get("vegso") != "kesz":
            raise SystemExit(f"bench: the export did not finish: {e['_kimenet']}")
        if keresek_is:
            e["keresek"] = self._keresek(honnan)
        return e

    def gmail(self):
        self.testbed("reset-gmail")
        honnan = self._log_hossz()
        e = self._futtat(f"gmail-{self.kesleltetes_ms}ms",
                         [os.path.join(self.bin, "bench_munka"), "gmail", "--env", self.env_fajl],
                         time_v=True)
        if e.get("vegso") != "kesz" or e.get("hibas", 0) != 0:
            raise SystemExit(f"bench: the import did not finish cleanly: {e['_kimenet']}")
        e["keresek"] = self._keresek(honnan)
        return e

    def imap(self):
        """The same import into the other provider's mailbox (STARTTLS, its own namespace)."""
        self.testbed("reset-other")
        e = self._futtat(f"imap-{self.kesleltetes_ms}ms",
                         [os.path.join(self.bin, "bench_munka"), "imap", "--env", self.env_fajl],
                         time_v=True)
        if e.get("vegso") != "kesz" or e.get("hibas", 0) != 0:
            raise SystemExit(f"bench: the IMAP import did not finish cleanly: {e['_kimenet']}")
        return e

    def http(self, keres_fajl, parhuzamos=1):
        return self._futtat(f"http{parhuzamos}-{self.kesleltetes_ms}ms",
                            [os.path.join(self.bin, "bench_http"), "--env", self.env_fajl, "--keresek", keres_fajl,
                             "--parhuzamos", str(parhuzamos)])

    def imaplib(self, zip_ut, keres_fajl=None):
        self.testbed("reset-gmail")
        tobb = ["--keresek", keres_fajl] if keres_fajl else []
        return self._futtat("imaplib" if not keres_fajl else "stdlib",
                            [PY, os.path.join(GYOKER, "bench", "imap_alap.py"), "--env", self.env_fajl,
                             "--zip", zip_ut, *tobb])

    # --- the figures ------------------------------------------------------------------------

    def export_arany(self, fiok):
        """1: the export with 1, 2, 4 … downloads in flight against the same requests replayed one
        after the other and at the same concurrency, with the webmail near (no added wait) and
        distant (--latency). A round runs every pair of both settings; the order turns round
        from one round to the next, so that a drift of the machine hits every side alike."""
        szintek = self.a.szintek
        kesesek = [0] + ([self.a.latency] if self.a.latency > 0 else [])
        cel = self.ut("arany.zip")
        # A first export, one in flight, gives the request list; it also warms the caches.
        self.kesleltetes(0)
        elso = self.export(cel, keresek_is=True, parhuzamos=1)
        minta = elso["keresek"]
        keres_fajl = self._keres_fajl(minta, "keresek-export.txt")
        sorrend = [("r", 1)]
        for n in szintek:
            sorrend.append(("e", n))
            if n > 1:
                sorrend.append(("r", n))
        eredmeny = {ms: {f"{mi}{n}": [] for mi, n in sorrend} for ms in kesesek}
        for k in range(self.a.futasok):
            for ms in (kesesek if k % 2 == 0 else kesesek[::-1]):
                self.kesleltetes(ms)
                for mi, n in (sorrend if k % 2 == 0 else sorrend[::-1]):
                    if mi == "r":
                        eredmeny[ms][f"r{n}"].append(self.http(keres_fajl, n))
                        continue
                    e = self.export(cel, keresek_is=True, parhuzamos=n)
                    # The downloads end in any order when several are in flight.
                    if sorted(_tokentelen(e["keresek"])) != sorted(_tokentelen(minta)):
                        raise SystemExit(f"bench: two runs of the export made different requests: {e['_kimenet']}")
                    eredmeny[ms][f"{mi}{n}"].append(e)
        self.kesleltetes(0)
        shutil.copy(cel, self.ut("arany-korpusz.zip"))
        letoltesek = sum(1 for _, u in minta if "_action=viewsource" in u)
        return {"fiok": fiok, "keresek": len(minta), "letoltesek": letoltesek, "szintek": szintek,
                "kesesek": kesesek, "futasok": {str(ms): v for ms, v in eredmeny.items()}}

    def callgrind(self, fiok):
        """2: instruction counts of one export, split by the functions of the job."""
        if not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
            return None
        ki = self.ut("callgrind.out")
        cel = self.ut("callgrind.zip")
        t0 = time.monotonic()
        self._futtat("callgrind", ["valgrind", "--tool=callgrind", f"--callgrind-out-file={ki}",
                                   os.path.join(self.bin, "bench_munka"), "zip", "--env", self.env_fajl,
                                   "--cel", cel])
        naplo(f"callgrind run: {time.monotonic() - t0:.0f} s")
        szoveg = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", "--show-percs=no",
                                 "--auto=no", ki], capture_output=True, text=True, check=True).stdout
        return {"fiok": fiok, "ir": _callgrind_reszek(szoveg)}

    def gmail_arany(self, fiok, zip_ut):
        """5: the import against the same webmail requests replayed and imaplib's uploads, each
        alone, near and distant; near also against the whole import done with the standard
        library, fetch and upload interleaved."""
        kesesek = [0] + ([self.a.latency] if self.a.latency > 0 else [])
        eredmeny = {ms: {"gmail": [], "imap": [], "http": [], "imaplib": [], "stdlib": []} for ms in kesesek}
        nevek = {"g": "gmail", "m": "imap", "r": "http", "i": "imaplib", "s": "stdlib"}
        keres_fajl = None
        for k in range(self.a.futasok):
            for ms in (kesesek if k % 2 == 0 else kesesek[::-1]):
                self.kesleltetes(ms)
                sorrend = ["g", "m", "r", "i"] + (["s"] if ms == 0 else [])
                if k % 2 == 1 and keres_fajl is not None:
                    sorrend.reverse()
                for mi in sorrend:
                    if mi == "g":
                        x = self.gmail()
                        if keres_fajl is None:
                            keres_fajl = self._keres_fajl(x["keresek"], "keresek-gmail.txt")
                    elif mi == "m":
                        x = self.imap()
                    elif mi == "r":
                        x = self.http(keres_fajl)
                    elif mi == "i":
                        x = self.imaplib(zip_ut)
                    else:
                        x = self.imaplib(zip_ut, keres_fajl)
                    eredmeny[ms][nevek[mi]].append(x)
        self.kesleltetes(0)
        return {"fiok": fiok, "kesesek": kesesek, "futasok": {str(ms): v for ms, v in eredmeny.items()}}

    def tavoli_cel(self):
        """8: the Gmail and the IMAP import with the target distant and the webmail near, against
        the same imports with both near; the order of near and distant turns every round."""
        ms = self.a.latency or 40
        fiok = self.seed(self.a.messages)
        tavol = self._relay_env(self.alap_env, csak_cel=True)
        ki = {"fiok": fiok, "kesleltetes": ms, "kozel": {"gmail": [], "imap": []}, "tavol": {"gmail": [], "imap": []}}
        try:
            for k in range(self.a.futasok):
                for d in ((0, ms) if k % 2 == 0 else (ms, 0)):
                    if d:
                        for nev in ("gmail", "other"):
                            self.testbed("net", nev, f"delay-ms={d // 2}")
                        self.env_csak_cel = tavol
                    else:
                        self.testbed("net", "clear")
                        self.env_csak_cel = None
                    hova = ki["tavol" if d else "kozel"]
                    for mi in (("imap", "gmail") if k % 2 == 0 else ("gmail", "imap")):
                        hova[mi].append(self.imap() if mi == "imap" else self.gmail())
        finally:
            self.env_csak_cel = None
            self.testbed("net", "clear")
        return ki

    def sok_mappa(self, mappak=40, db=5):
        """7: an account of many small folders with the webmail distant, where the mapping is
        most of the work: the export at the program's own number in flight against the same
        requests replayed one after the other. The account is the empty one of the testbed,
        filled with `db` messages in each of `mappak` folders (its own six and new ones)."""
        user, jelszo = self.env["TESTBED_EMPTY_USER"], self.env["TESTBED_EMPTY_PASS"]
        t0 = time.monotonic()
        self.testbed("seed", "--account", "empty")
        sajat = ["INBOX", "Sent", "Drafts", "Junk", "Trash", "Számlák"]
        for i in range(mappak):
            uj = i >= len(sajat)
            nev = f"Mappa{i + 1:02d}" if uj else sajat[i]
            self.testbed("append", "--user", user, "--folder", nev, "--count", str(db), *(["--create"] if uj else []))
        naplo(f"seeded {mappak} folders of {db} messages in {time.monotonic() - t0:.0f} s")
        env_fajl = self.ut("env-sok-mappa")
        with open(self.alap_env, encoding="utf-8") as be, open(env_fajl, "w", encoding="utf-8") as ki:
            for sor in be:
                if sor.startswith("TESTBED_USER="):
                    sor = f"TESTBED_USER='{user}'\n"
                elif sor.startswith("TESTBED_PASS="):
                    sor = f"TESTBED_PASS='{jelszo}'\n"
                ki.write(sor)
        n = max(self.a.szintek)
        regi = self.alap_env
        self.alap_env = env_fajl
        try:
            self.kesleltetes(self.a.latency or 40)
            cel = self.ut("sok-mappa.zip")
            elso = self.export(cel, keresek_is=True, parhuzamos=1)
            keres_fajl = self._keres_fajl(elso["keresek"], "keresek-sok-mappa.txt")
            export, replay = [], []
            for k in range(self.a.futasok):
                for mi in (["r", "e"] if k % 2 == 0 else ["e", "r"]):
                    if mi == "r":
                        replay.append(self.http(keres_fajl, 1))
                    else:
                        export.append(self.export(cel, parhuzamos=n))
        finally:
            self.alap_env = regi
            self.kesleltetes(0)
            # The empty account is the tests' too: it is left as the testbed seeds it.
            self.testbed("seed", "--account", "empty")
        return {"mappak": mappak, "db": db, "parhuzamos": n, "kesleltetes": self.a.latency or 40,
                "keresek": len(elso["keresek"]), "export": export, "replay": replay}

    def zip_iro(self, zip_ut):
        """4: the ZIP writer alone against zlib, and Python's zipfile on the same corpus."""
        korpusz = self.ut("korpusz")
        shutil.rmtree(korpusz, ignore_errors=True)
        os.makedirs(korpusz)
        with zipfile.ZipFile(zip_ut) as z:
            nevek = [i.filename for i in z.infolist()]
            uzenetek = [z.read(i) for i in z.infolist()]
        for n, adat in enumerate(uzenetek):
            # Numbered files keep the order.
            with open(os.path.join(korpusz, f"{n:06d}.eml"), "wb") as f:
                f.write(adat)
        e = self._futtat("zip_iro", [os.path.join(self.bin, "bench_zip_iro"), "--korpusz", korpusz, "--ki",
                                     self.munka, "--korok", str(self.a.zip_korok)])
        korok = []
        with open(e["_kimenet"]) as f:
            for sor in f:
                if sor.startswith("KOR "):
                    d = dict(m.split("=") for m in sor.split()[2:])
                    korok.append((float(d["zip_iro"]), float(d["zlib"]), float(d["zip_iro_foltozo"]),
                                  float(d["zip_iro_cpu"]), float(d["zlib_cpu"])))
        # Python's zipfile, level 6, the same bytes in the same order.
        py = []
        cel = self.ut("zipfile.zip")
        most = time.localtime()[:6]
        for k in range(self.a.zip_korok + 1):
            t0 = time.perf_counter()
            with zipfile.ZipFile(cel, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as z:
                for nev, adat in zip(nevek, uzenetek):
                    i = zipfile.ZipInfo(nev, date_time=most)
                    i.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(i, adat, compresslevel=6)
            if k > 0:
                py.append(time.perf_counter() - t0)
        os.remove(cel)
        shutil.rmtree(korpusz, ignore_errors=True)
        return {"bajt": e["bajt"], "uzenetek": e["uzenetek"], "korok": korok, "python": py,
                "zip_meret": e["zip_meret"], "zlib_meret": e["zlib_meret"]}


def _tokentelen(keresek):
    return [re.sub(r"_token=[^&]*", "_token=", u) for _, u in keresek]


def _callgrind_reszek(szoveg):
    """Inclusive instruction counts of the functions that split a job's work."""
    ir = {}
    for sor in szoveg.splitlines():
        m = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(\S.*)$", sor)
        if not m:
            continue
        n = int(m.group(1).replace(",", ""))
        fv = m.group(2)
        fv = re.sub(r"^\S*?:(?=[A-Za-z_~])", "", fv, count=1) if ":" in fv.split("(")[0] else fv
        ir[fv] = max(ir.get(fv, 0), n)

    def keres(*minta):
        for fv, n in sorted(ir.items(), key=lambda x: -x[1]):
            if any(fv.startswith(p) or (" " + p) in fv or (":" + p) in fv for p in minta):
                return n
        return 0

    return {
        "munka": keres("varkonda::munka_zip("),
        # The names before the source was cut in three too, for the builds measured before it.
        "forras": keres("varkonda::Letolto::Belso::hurok(", "varkonda::LevelForras::Belso::hurok("),
        "ssl_read": keres("SSL_read"),
        "inflate": keres("inflate"),
        "mappak": keres("varkonda::CitromailKliens::mappak("),
        "listak": keres("varkonda::Terkepezo::listaz(", "varkonda::LevelForras::Belso::listaz("),
        "nev": keres("varkonda::bejegyzes_nev("),
        "hozzaad": keres("varkonda::ZipIro::hozzaad("),
        "deflate": keres("deflate"),
        "crc": keres("crc32_z"),
        "tesz": keres("varkonda::UzenetSor::tesz("),
    }


# --- the table ----------------------------------------------------------------------------------

def med(xs):
    return statistics.median(xs) if xs else float("nan")


def terj(xs, fmt="{:.1f}"):
    """median (min–max)"""
    if not xs:
        return "–"
    if len(xs) == 1:
        return fmt.format(xs[0]) + " (1 run)"
    return f"{fmt.format(med(xs))} ({fmt.format(min(xs))}–{fmt.format(max(xs))})"


def mib(kib):
    return kib / 1024


# The export with one in flight before the message source came: 1.043 × the sequential replay
# (median of 5 pairs, 200 messages, bench/README.md of 2026-12-15).
REGI_SOROS_ARANY = 1.043


def _hanyad(e, k):
    """The share of the download time with k requests in flight (bench_munka's futo_hanyad)."""
    try:
        return float(str(e["futo_hanyad"]).split(",")[k])
    except (KeyError, IndexError, ValueError):
        return float("nan")


def _webmail(ms):
    return "servers near (no added wait)" if ms == 0 else f"servers distant (+{ms} ms per round trip)"


def tablazat(a, r, kezdet, vege):
    sorok = []
    s = sorok.append
    ex = r["export"]
    fiok = ex["fiok"]
    n, mb = fiok["uzenetek"], fiok["bajt"] / 1e6
    szintek = ex["szintek"]
    nmax = max(szintek)
    futasok = ex["futasok"]
    kozel = futasok["0"]

    s(f"Run: {kezdet:%Y-%m-%d %H:%M} UTC, {(vege - kezdet).total_seconds() / 60:.0f} min"
      f"{' (--quick)' if a.quick else ''}. Machine: {r['gep']}.")
    s("")
    s("| # | Figure | Varkonda | Baseline | Ratio | Target |")
    # Ratios: time ÷ baseline time for the jobs (lower is better), speed ÷ baseline speed for
    # the ZIP writer (higher is better); the speed-up of #1 is replay time ÷ export time.
    s("|---|---|---|---|---|---|")
    terkep = ex["keresek"] - ex["letoltesek"]
    for ms in ex["kesesek"]:
        f = futasok[str(ms)]
        ido = {k: [x["ido"] for x in v] for k, v in f.items()}
        s(f"| 1 | Export, {n} messages / {mb:.1f} MB, {ex['keresek']} requests ({terkep} of the mapping, then "
          f"{ex['letoltesek']} downloads); **{_webmail(ms)}** | | | | |")
        s(f"| 1 | … sequential replay (one connection, one request after the other), msg/s | | "
          f"{terj([n / t for t in ido['r1']])} | | |")
        for k in szintek:
            alap = f"r{k}"
            arany = [e / b for e, b in zip(ido[f"e{k}"], ido[alap])]
            cel = "–"
            if k == nmax and ms > 0:
                cel = f"≤ 1.1 {_ok(med(arany) <= 1.1)}"
            vastag = "**" if k == nmax else ""
            s(f"| 1 | … export, {k} in flight, msg/s | {terj([n / t for t in ido[f'e{k}']])} | "
              f"{terj([n / t for t in ido[alap]])} ({'sequential replay' if k == 1 else f'replay, {k} in flight'}) | "
              f"{vastag}{terj(arany, '{:.3f}')}{vastag} | {cel} |")
        if ms == 0:
            e4e1 = [e / b for e, b in zip(ido[f"e{nmax}"], ido["e1"])]
            s(f"| 1 | … export, {nmax} in flight, against the export with 1 in flight (time ÷ time) | | | "
              f"**{terj(e4e1, '{:.3f}')}** | ≤ 1.00 {_ok(med(e4e1) <= 1.0)} |")
            regi = [e / (REGI_SOROS_ARANY * b) for e, b in zip(ido[f"e{nmax}"], ido["r1"])]
            s(f"| 1 | … against the sequential export before the message source, taken as "
              f"{REGI_SOROS_ARANY} × the sequential replay | | | {terj(regi, '{:.3f}')} | "
              f"≤ 1.00 {_ok(med(regi) <= 1.0)} |")
            # One download in flight: the job thread's work overlaps the next download, so only the
            # fetching thread's CPU stands between two requests.
            modell = [1 + (e["egyeb_cpu"] - b["cpu"]) / b["ido"] for e, b in zip(f["e1"], f["r1"])]
            s(f"| 1 | … export, 1 in flight: ratio expected from CPU time, 1 + (fetching thread's CPU − replay "
              f"CPU) ÷ replay time | | | {terj(modell, '{:.3f}')} | – |")
        else:
            gyors = [b / e for e, b in zip(ido[f"e{nmax}"], ido["r1"])]
            s(f"| 1 | … speed-up of the export, {nmax} in flight, over the sequential replay (replay time ÷ "
              f"export time) | | | **{terj(gyors, '{:.2f}')} ×** | ≥ 2 {_ok(med(gyors) >= 2)} |")
        # Requests in flight from the first download to the end, time-weighted; for the export
        # also the share of that time in which nothing was in flight.
        e_futo = "; ".join(f"{k}: {med([x['atlag_futo'] for x in f[f'e{k}']]):.2f} "
                           f"({med([_hanyad(x, 0) for x in f[f'e{k}']]) * 100:.0f} % none)" for k in szintek)
        r_futo = "; ".join(f"{k}: {med([x['atlag_futo'] for x in f[f'r{k}']]):.2f}, "
                           f"{med([x['valasz_ms'] for x in f[f'r{k}']]):.0f} ms" for k in szintek)
        s(f"| 1 | … requests in flight during the downloads, time-weighted mean: export (share of the time with "
          f"none in flight); replay, with its mean response time | {e_futo} | {r_futo} | | – |")
        # The mapping goes one request after the other in both; what differs is the downloads.
        e_t = [x["terkep_ido"] for x in f[f"e{nmax}"]]
        r_t = [x["terkep_ido"] for x in f[f"r{nmax}"]]
        letolt = [(e["ido"] - e["terkep_ido"]) / (b["ido"] - b["terkep_ido"])
                  for e, b in zip(f[f"e{nmax}"], f[f"r{nmax}"])]
        s(f"| 1 | … {nmax} in flight: the mapping, s; the downloads alone (time ÷ time) | "
          f"{terj(e_t, '{:.2f}')} | {terj(r_t, '{:.2f}')} | {terj(letolt, '{:.3f}')} | – |")

    for k in szintek:
        e = kozel[f"e{k}"]
        cpu = lambda kulcs: terj([x[kulcs] / n * 1000 for x in e], "{:.2f}")
        proc = terj([(x["proc_user"] + x["proc_sys"]) / n * 1000 for x in e], "{:.2f}")
        s(f"| 2 | CPU per message, ms, export {k} in flight (near): job thread {cpu('munka_cpu')}, fetching thread "
          f"{cpu('egyeb_cpu')}, main thread (the 10 ms queue poll) {cpu('fo_cpu')}; process | {proc} | "
          f"{terj([b['cpu'] / n * 1000 for b in kozel[f'r{k}']], '{:.2f}')} (replay{'' if k == 1 else f', {k} in flight'}) "
          f"| | – |")
    cg = r.get("callgrind")
    if cg and cg["ir"]["munka"]:
        ir = cg["ir"]
        cn = cg["fiok"]["uzenetek"]
        k = lambda x: f"{x / cn / 1e6:.2f}"
        lekeres = ir["forras"]
        egyeb = ir["munka"] - ir["mappak"] - ir["listak"] - ir["nev"] - ir["hozzaad"]
        s(f"| 2 | Instructions per message (callgrind, M): whole job, job thread and fetching thread | "
          f"{k(ir['munka'] + lekeres)} | | | – |")
        s(f"| 2 | … fetching thread (`LevelForras`): TLS read {k(ir['ssl_read'])}, gzip decoding {k(ir['inflate'])}, "
          f"rest (libcurl, copies) {k(max(0, lekeres - ir['ssl_read'] - ir['inflate']))} | {k(lekeres)} | | | – |")
        s(f"| 2 | … header decoding and entry name (`bejegyzes_nev`) | {k(ir['nev'])} | | | – |")
        s(f"| 2 | … compression and writing (`ZipIro::hozzaad`): deflate {k(ir['deflate'])}, crc32 "
          f"{k(ir['crc'])} | {k(ir['hozzaad'])} | | | – |")
        s(f"| 2 | … mapping (`mappak`, `LevelForras` lists) {k(ir['mappak'] + ir['listak'])}, the rest of the job thread "
          f"{k(max(0, egyeb))} | | | | – |")

    m = r["memoria"]
    # The base: the 200-message exports with the program's own number in flight.
    alap_futasok = [x for x in kozel.get(f"e{int(m['kozepes_munka']['parhuzamos'])}", [])] or kozel[f"e{nmax}"]
    alap_rss = med([e["time_v_rss_kib"] for e in alap_futasok])

    def noves(kicsi, nagy):
        szazalek = (nagy["rss"] / kicsi["rss"] - 1) * 100
        per = (nagy["rss"] - kicsi["rss"]) * 1024 / max(1, nagy["n"] - kicsi["n"])
        return szazalek, f"growth {szazalek:+.1f} % ({per:.0f} B per message)"

    s(f"| 3 | Peak RSS, export without window (`bench_munka`, {int(alap_futasok[0]['parhuzamos'])} in flight), "
      f"{n} messages (the base) | {terj([mib(e['time_v_rss_kib']) for e in alap_futasok])} MiB | | | |")
    km = m["kozepes_munka"]
    s(f"| 3 | … {km['n']} messages | {mib(km['rss']):.1f} MiB | | | |")
    if "nagy_munka" in m:
        nm = m["nagy_munka"]
        szazalek, szoveg = noves(km, nm)
        s(f"| 3 | … {nm['n']} messages | {mib(nm['rss']):.1f} MiB | | **{szoveg}** | ≤ +10 % {_ok(szazalek <= 10)} |")
    kozep, nagy = m["kozepes"], m["nagy"]
    szazalek, szoveg = noves(kozep, nagy)
    s(f"| 3 | Peak RSS, export with the window (`bench_ui`), {kozep['n']} messages | {mib(kozep['rss']):.1f} MiB "
      f"| | | |")
    s(f"| 3 | … {nagy['n']} messages | {mib(nagy['rss']):.1f} MiB | | {szoveg} | ≤ +10 % {_ok(szazalek <= 10)} |")
    b = m["big"]
    hatar = alap_rss + 3 * b["legnagyobb"] / 1024
    s(f"| 3 | `bench_munka`, one message of {b['legnagyobb'] / 1e6:.1f} MB | {mib(b['rss']):.1f} MiB | "
      f"base + 3 × message = {mib(hatar):.1f} MiB | {b['rss'] / hatar:.2f} of the limit; "
      f"{(b['rss'] - alap_rss) * 1024 / b['legnagyobb']:.2f} × the message above the base | "
      f"< limit {_ok(b['rss'] < hatar)} |")
    s(f"| 3 | … its export time, s | {b['ido']:.2f} | {b['alap_ido']:.2f} (libcurl replay) | "
      f"{b['ido'] / b['alap_ido']:.3f} | – |")

    z = r["zip_iro"]
    zmb = z["bajt"] / 1e6
    zi = [zmb / k[0] for k in z["korok"]]
    zl = [zmb / k[1] for k in z["korok"]]
    zr = [k[1] / k[0] for k in z["korok"]]
    zf = [k[1] / k[2] for k in z["korok"]]
    zc = [k[4] / k[3] for k in z["korok"]]
    s(f"| 4 | ZIP writer, {int(z['uzenetek'])} messages / {zmb:.1f} MB in memory, MB/s | {terj(zi)} | "
      f"{terj(zl)} (zlib deflate, level 6) | **{terj(zr, '{:.3f}')}** | ≥ 0.95 {_ok(med(zr) >= 0.95)} |")
    s(f"| 4 | … the same in thread CPU time, MB/s | {terj([zmb / k[3] for k in z['korok']])} | "
      f"{terj([zmb / k[4] for k in z['korok']])} | {terj(zc, '{:.3f}')} | ≥ 0.95 {_ok(med(zc) >= 0.95)} |")
    s(f"| 4 | … the same writer over an output that patches sizes inside its buffer (diagnosis) | "
      f"{terj([zmb / k[2] for k in z['korok']])} | | {terj(zf, '{:.3f}')} | – |")
    s(f"| 4 | … Python `zipfile`, level 6, MB/s | | {terj([zmb / t for t in z['python']])} | "
      f"{terj([t / k[0] for t, k in zip(z['python'], z['korok'])], '{:.3f}')} | – |")

    g = r["gmail"]
    gn = g["fiok"]["uzenetek"]
    for ms in g["kesesek"]:
        gf = g["futasok"][str(ms)]
        g_ido = [x["ido"] for x in gf["gmail"]]
        r_ido = [h["ido"] for h in gf["http"]]
        i_ido = [i["ido"] for i in gf["imaplib"]]
        # The bound: the slower of fetching and uploading, 10 % for the hand-over, and one message
        # (its fetch and its upload) that cannot overlap anything: the first fetch, the last upload.
        hatar = [1.1 * max(h, i) + (h + i) / gn for h, i in zip(r_ido, i_ido)]
        harany = [x / y for x, y in zip(g_ido, hatar)]
        s(f"| 5 | Gmail import, {gn} messages, {_webmail(ms)}: msg/s | {terj([gn / t for t in g_ido])} | "
          f"{terj([gn / t for t in r_ido])} / {terj([gn / t for t in i_ido])} (webmail replay / imaplib APPEND, "
          f"each alone) | | |")
        s(f"| 5 | … time against 1.1 × the larger of replay and APPEND + one message (fetch and upload) | "
          f"{terj(g_ido, '{:.2f}')} s | {terj(hatar, '{:.2f}')} s | **{terj(harany, '{:.3f}')}** | "
          f"≤ 1.00 {_ok(med(harany) <= 1.0)} |")
        m_ido = [x["ido"] for x in gf.get("imap", [])]
        if m_ido:
            marany = [x / y for x, y in zip(m_ido, hatar)]
            s(f"| 5 | IMAP import into another provider (STARTTLS, namespace INBOX.), {gn} messages, {_webmail(ms)}: "
              f"time against the same bound | {terj(m_ido, '{:.2f}')} s | {terj(hatar, '{:.2f}')} s | "
              f"**{terj(marany, '{:.3f}')}** | ≤ 1.00 {_ok(med(marany) <= 1.0)} |")
        s(f"| 5 | … of the baseline: webmail replay s / imaplib APPEND s | | "
          f"{terj(r_ido, '{:.2f}')} / {terj(i_ido, '{:.2f}')} | | |")
        osszeg = [x / (h + i) for x, h, i in zip(g_ido, r_ido, i_ido)]
        s(f"| 5 | … against replay + APPEND one after the other (the bound without fetching ahead) | | | "
          f"{terj(osszeg, '{:.3f}')} | – |")
        cpu = lambda kulcs: terj([x[kulcs] / gn * 1000 for x in gf["gmail"]], "{:.2f}")
        s(f"| 5 | … CPU per message, ms: job thread (upload) {cpu('munka_cpu')}, fetching thread {cpu('egyeb_cpu')}; "
          f"requests in flight while the messages came {med([x['atlag_futo'] for x in gf['gmail']]):.2f} "
          f"({med([_hanyad(x, 0) for x in gf['gmail']]) * 100:.0f} % of the time none) | "
          f"| {terj([h['cpu'] / gn * 1000 for h in gf['http']], '{:.2f}')} / "
          f"{terj([i['cpu'] / gn * 1000 for i in gf['imaplib']], '{:.2f}')} (replay / imaplib) | | – |")
        if gf["stdlib"]:
            st_ido = [x["ido"] for x in gf["stdlib"]]
            st_arany = [x / y for x, y in zip(g_ido, st_ido)]
            s(f"| 5 | … against the import done with the standard library, fetch and upload interleaved "
              f"(http.client + imaplib) | | {terj([gn / t for t in st_ido])} msg/s (its CPU: "
              f"{terj([x['cpu'] / gn * 1000 for x in gf['stdlib']], '{:.2f}')} ms/message) | {terj(st_arany, '{:.3f}')} | "
              f"– |")

    padlo = [e["fo_szal_max_szunet_ms"] for lista in kozel.values() for e in lista if "fo_szal_max_szunet_ms" in e]
    for u in r["ui"]:
        s(f"| 6 | UI thread during an export of {u['n']} messages with the progress screen: longest event "
          f"handling, UI-thread CPU (wall) | {u['max_esemeny_cpu_ms']:.1f} ms ({u['max_esemeny_ms']:.1f} ms), "
          f"event type {int(u['max_esemeny_tipus'])} | | | < 50 ms {_ok(u['max_esemeny_cpu_ms'] < 50)} CPU, "
          f"{_ok(u['max_esemeny_ms'] < 50)} wall |")
        s(f"| 6 | … longest gap between two 10 ms probe ticks (scheduling included) | {u['max_hezag_ms']:.0f} ms "
          f"(p99 {u['p99_hezag_ms']:.0f} ms; {int(u['hezag_50ms_felett'])} of {int(u['tickek'])} gaps > 50 ms) | "
          f"{terj(padlo, '{:.0f}')} ms in a loop that only drains the queue (`bench_munka`, #1 runs near) | | – |")
        s(f"| 6 | … that export's rate, msg/s | {u['n'] / u['ido']:.1f} | | | – |")
    s("")
    s(f"Load average before/after: {r['terheles'][0]} / {r['terheles'][1]}. "
      f"Runs per figure: {a.futasok} (ratios are per pair, run side by side in alternating order); "
      f"the exports of the {kozep['n']}- and {nagy['n']}-message accounts and of the big message ran once "
      f"each.")
    return "\n".join(sorok)


def sok_mappa_tabla(m):
    """The many-folders figure (#7) as rows of the table."""
    e_ido = [x["ido"] for x in m["export"]]
    r_ido = [x["ido"] for x in m["replay"]]
    gyorsulas = [r / e for e, r in zip(e_ido, r_ido)]
    med = statistics.median
    terj = lambda v, f="{:.2f}": f"{f.format(med(v))} ({f.format(min(v))}–{f.format(max(v))})"
    return "\n".join([
        f"| 7 | Export of {m['mappak']} folders × {m['db']} messages, distant ({m['kesleltetes']} ms), "
        f"{m['parhuzamos']} in flight ({m['keresek']} requests): time, s | {terj(e_ido)} | {terj(r_ido)} "
        f"(sequential replay) | **{terj(gyorsulas)}** × | ≥ 2 {_ok(med(gyorsulas) >= 2)} |",
        f"| 7 | … of it the mapping (until `max`, or the replay's last list request), s | "
        f"{terj([x['terkep_ido'] for x in m['export']])} | {terj([x['terkep_ido'] for x in m['replay']])} | | – |",
    ])


def tavoli_cel_tabla(m):
    """The distant-target figure (#8) as rows of the table."""
    med = statistics.median
    terj = lambda v, f="{:.2f}": f"{f.format(med(v))} ({f.format(min(v))}–{f.format(max(v))})"
    sorok = []
    for mi, nev in (("imap", "IMAP import (STARTTLS, LITERAL+)"), ("gmail", "Gmail import (LITERAL-)")):
        k = [x["ido"] for x in m["kozel"][mi]]
        t = [x["ido"] for x in m["tavol"][mi]]
        korok = [b / a for a, b in zip(k, t)]
        sorok.append(
            f"| 8 | {nev} of {m['fiok']['uzenetek']} messages, target near / distant (+{m['kesleltetes']} ms a "
            f"round trip), webmail near: time, s | {terj(k)} | {terj(t)} | **{terj(korok)}** × per round, "
            f"{med(t) / med(k):.2f} × of the medians | ≤ 1.2 {_ok(med(korok) <= 1.2)} |")
    return "\n".join(sorok)


def _ok(felt):
    return "✔" if felt else "✘"


def gep():
    modell = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for sor in f:
                if sor.startswith("model name"):
                    modell = sor.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) / 1024 / 1024
    return f"{modell}, {os.cpu_count()} cores, {mem:.0f} GiB, {platform.system()} {platform.release()}"


def terheles():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--bin", required=True, help="folder of the bench_* drivers")
    ap.add_argument("--munka", required=True, help="work folder (archives, logs of each run)")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--messages", type=int, help="account size for the ratios (1, 2, 5)")
    ap.add_argument("--medium", type=int, help="smaller account of the memory figure")
    ap.add_argument("--large", type=int, help="larger account of the memory and UI figures")
    ap.add_argument("--big-mb", type=int, default=21, help="attachment MiB of the big message (21: ~30 MB)")
    ap.add_argument("--runs", type=int, dest="futasok")
    ap.add_argument("--latency", type=int, default=40, metavar="MS",
                    help="the distant servers: every round trip to the webmail and to the IMAP target "
                         "gains MS ms in the testbed's network relays (default 40; 0: near only)")
    ap.add_argument("--in-flight", default="1,2,4", metavar="N,N,…", dest="szintek",
                    help="downloads in flight, for the export and its replay alike (default 1,2,4; 1 always runs)")
    ap.add_argument("--no-callgrind", action="store_true")
    ap.add_argument("--no-large-export", action="store_true",
                    help="skip the larger account's export without window (memory; about 5 minutes)")
    ap.add_argument("--full", action="store_true", help=argparse.SUPPRESS)  # now part of every run
    ap.add_argument("--eredmeny", help="also write the table to this file")
    ap.add_argument("--only", choices=["many-folders", "distant-target"],
                    help="run this one figure alone: many-folders, the export of 40 folders × 5 messages distant "
                         "against its sequential replay; distant-target, the two imports with the target distant "
                         "and the webmail near against both near")
    a = ap.parse_args()
    a.messages = a.messages or (100 if a.quick else 200)
    a.medium = a.medium or (300 if a.quick else 1000)
    a.large = a.large or (1000 if a.quick else 10000)
    a.futasok = a.futasok or (2 if a.quick else 5)
    a.zip_korok = 3 if a.quick else 9
    try:
        a.szintek = sorted({int(x) for x in a.szintek.split(",")} | {1})
    except ValueError:
        ap.error("--in-flight: numbers separated by commas")
    if a.szintek[0] < 1 or a.latency < 0:
        ap.error("--in-flight and --latency take positive numbers")

    f = Futtato(a)
    try:
        if a.only:
            t = sok_mappa_tabla(f.sok_mappa()) if a.only == "many-folders" else tavoli_cel_tabla(f.tavoli_cel())
            print(t)
            if a.eredmeny:
                with open(a.eredmeny, "w") as fo:
                    fo.write(t + "\n")
            return
        futtat(a, f)
    finally:
        # The testbed may stay up for the next run; it answers without a wait again.
        f.kesleltetes(0)


def futtat(a, f):
    kezdet = datetime.datetime.utcnow()
    r = {"gep": gep(), "terheles": [terheles()]}
    t0 = time.monotonic()

    def lepes(szoveg):
        naplo(f"[{time.monotonic() - t0:5.0f} s] {szoveg}")

    f.kesleltetes(0)
    lepes(f"account of {a.messages} messages: export with {', '.join(map(str, a.szintek))} in flight vs replay, "
          f"near{f' and distant ({a.latency} ms)' if a.latency else ''}, {a.futasok} runs each")
    fiok = f.seed(a.messages)
    r["export"] = f.export_arany(fiok)
    if not a.no_callgrind:
        lepes("callgrind of one export")
        r["callgrind"] = f.callgrind(fiok)
    lepes(f"Gmail import vs replay and imaplib, {a.futasok} runs each")
    r["gmail"] = f.gmail_arany(fiok, f.ut("arany-korpusz.zip"))

    lepes(f"account of {a.medium} messages: export with the window (memory, UI)")
    kozep = f.seed(a.medium)
    u = f.export(f.ut("kozepes.zip"), ui=True)
    r["ui"] = [dict(u, n=kozep["uzenetek"])]
    memoria = {"kozepes": {"n": kozep["uzenetek"], "rss": u["time_v_rss_kib"]}}
    lepes(f"account of {a.medium} messages: export without window (memory)")
    e = f.export(f.ut("kozepes-munka.zip"))
    memoria["kozepes_munka"] = {"n": kozep["uzenetek"], "rss": e["time_v_rss_kib"], "ido": e["ido"],
                                "parhuzamos": e["parhuzamos"]}
    os.remove(f.ut("kozepes-munka.zip"))
    lepes(f"ZIP writer on the {kozep['uzenetek']} messages")
    r["zip_iro"] = f.zip_iro(f.ut("kozepes.zip"))
    os.remove(f.ut("kozepes.zip"))

    lepes(f"one big message ({a.big_mb} MiB attachment)")
    big = f.seed(1, a.big_mb)
    e = f.export(f.ut("big.zip"), keresek_is=True)
    h = f.http(f._keres_fajl(e["keresek"], "keresek-big.txt"))
    memoria["big"] = {"rss": e["time_v_rss_kib"], "legnagyobb": big["legnagyobb"], "ido": e["ido"],
                      "alap_ido": h["ido"]}
    os.remove(f.ut("big.zip"))

    lepes(f"account of {a.large} messages: export with the window (memory, UI)")
    nagy = f.seed(a.large)
    u = f.export(f.ut("nagy.zip"), ui=True)
    r["ui"].append(dict(u, n=nagy["uzenetek"]))
    memoria["nagy"] = {"n": nagy["uzenetek"], "rss": u["time_v_rss_kib"]}
    os.remove(f.ut("nagy.zip"))
    if not a.no_large_export:
        lepes(f"account of {a.large} messages: export without window (memory)")
        e = f.export(f.ut("nagy-munka.zip"))
        memoria["nagy_munka"] = {"n": nagy["uzenetek"], "rss": e["time_v_rss_kib"], "ido": e["ido"],
                                 "parhuzamos": e["parhuzamos"]}
        os.remove(f.ut("nagy-munka.zip"))
    r["memoria"] = memoria
    r["terheles"].append(terheles())
    lepes("done")

    def rovid(x):
        # The request lists of the runs are in their own files already.
        if isinstance(x, dict):
            return {k: rovid(v) for k, v in x.items() if not (k == "keresek" and isinstance(v, list))}
        if isinstance(x, list):
            return [rovid(v) for v in x]
        return x

    r = rovid(r)
    with open(f.ut("eredmeny.json"), "w") as fj:
        json.dump(r, fj, indent=1, default=lambda x: str(x)[:200])
    t = tablazat(a, r, kezdet, datetime.datetime.utcnow())
    print(t)
    if a.eredmeny:
        with open(a.eredmeny, "w") as fo:
            fo.write(t + "\n")


if __name__ == "__main__":
    main()
