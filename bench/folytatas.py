#!/usr/bin/python3
"""Continuing an export stopped at 90 % against the whole export, the webmail distant.

Runs against a running testbed (its env file in VARKONDA_TESTBED, the scripts/testbed settings in
the environment, as for the tests); prints one Markdown row per figure with the median and the
spread of the runs. The webmail is reached through the testbed's relay with `delay-ms` each way
(`scripts/testbed net web delay-ms=20`). The stopped export is a `bench_munka zip` killed with
SIGKILL once 90 % of its messages are in; only the continuation is timed, from the start of its
process to its end (the sign-in, the new mapping and the reading of the cut archive included).

  bench/folytatas.py --bench-munka build-test/bench/bench_munka [--runs 3] [--messages 400] [--folders F]
                     [--delay-ms 20]

--folders gives the account F subscribed folders (scripts/testbed seed --folders), an account of
many folders whose newest-message search runs over several pages.
"""
import argparse
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

GYOKER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def testbed(*args):
    subprocess.run(["bash", os.path.join(GYOKER, "scripts", "testbed"), *args], check=True,
                   stdout=subprocess.DEVNULL)


def tavoli_env(env_fajl, mappa):
    """The env file with the webmail's address replaced by its relay's."""
    sorok = open(env_fajl, encoding="utf-8").read().splitlines()
    relay = next(s.split("=", 1)[1] for s in sorok if s.startswith("TESTBED_RELAY_BASE="))
    ki = os.path.join(mappa, "tavoli.env")
    with open(ki, "w", encoding="utf-8") as f:
        for s in sorok:
            f.write(("TESTBED_BASE=" + relay if s.startswith("TESTBED_BASE=") else s) + "\n")
    return ki


def eredmeny(kimenet):
    m = re.search(r"^EREDMENY .*$", kimenet, re.M)
    if not m:
        raise SystemExit("bench: no EREDMENY line:\n" + kimenet[-2000:])
    return dict(p.split("=", 1) for p in m.group(0).split()[1:] if "=" in p)


def egyben(bm, env, cel):
    t0 = time.monotonic()
    p = subprocess.run([bm, "zip", "--env", env, "--cel", cel], capture_output=True, text=True)
    ido = time.monotonic() - t0
    e = eredmeny(p.stdout)
    if e["vegso"] != "kesz":
        raise SystemExit("bench: the whole export did not end in kesz:\n" + p.stdout[-2000:])
    return ido, int(e["uzenetek"])


def megol_90(bm, env, cel):
    """A bench_munka zip killed once 90 % of its messages are in; the file it left."""
    p = subprocess.Popen([bm, "zip", "--env", env, "--cel", cel, "--progress"], stdout=subprocess.PIPE, text=True)
    ossz = kesz = 0
    for sor in p.stdout:
        m = re.match(r"\[\s*[\d.]+\] (max|progress) (\d+)", sor)
        if not m:
            continue
        if m.group(1) == "max":
            ossz = int(m.group(2))
        else:
            kesz = int(m.group(2))
            if ossz and kesz * 10 >= ossz * 9:
                p.send_signal(signal.SIGKILL)
                break
    p.wait()
    if p.returncode != -signal.SIGKILL:
        raise SystemExit("bench: the export ended before it was killed")
    mappa = os.path.dirname(cel)
    l = [f for f in os.listdir(mappa) if f.startswith(os.path.basename(cel) + ".reszleges-")]
    if len(l) != 1:
        raise SystemExit("bench: no temporary file after the kill: %r" % os.listdir(mappa))
    return os.path.join(mappa, l[0]), kesz, ossz


def folytat(bm, env, fajl):
    t0 = time.monotonic()
    p = subprocess.run([bm, "zip", "--env", env, "--folytat", fajl], capture_output=True, text=True)
    ido = time.monotonic() - t0
    e = eredmeny(p.stdout)
    if e["vegso"] != "kesz":
        raise SystemExit("bench: the continuation did not end in kesz:\n" + p.stdout[-2000:])
    return ido


def sor(nev, idok, alap=None):
    med = statistics.median(idok)
    t = "| %s | %.2f s (%.2f–%.2f) |" % (nev, med, min(idok), max(idok))
    if alap:
        t += " %.0f %% |" % (100 * med / alap)
    else:
        t += " 100 % |"
    return t


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--bench-munka", required=True)
    a.add_argument("--runs", type=int, default=3)
    a.add_argument("--messages", type=int, default=400)
    a.add_argument("--folders", type=int, default=0, help="subscribed folders of the account (0: the usual nine)")
    a.add_argument("--delay-ms", type=int, default=20, help="each way, on the webmail's relay")
    o = a.parse_args()
    env_fajl = os.environ.get("VARKONDA_TESTBED")
    if not env_fajl:
        raise SystemExit("bench: VARKONDA_TESTBED names no env file (start the testbed first)")
    testbed("seed", "--messages", str(o.messages), *(["--folders", str(o.folders)] if o.folders else []))
    testbed("net", "web", "delay-ms=%d" % o.delay_ms)
    egesz, folyt, db = [], [], 0
    try:
        with tempfile.TemporaryDirectory() as tmp:
            env = tavoli_env(env_fajl, tmp)
            for i in range(o.runs):
                cel = os.path.join(tmp, "egyben%d.zip" % i)
                ido, db = egyben(o.bench_munka, env, cel)
                egesz.append(ido)
                os.remove(cel)
                cel = os.path.join(tmp, "folytatott%d.zip" % i)
                fajl, kesz, ossz = megol_90(o.bench_munka, env, cel)
                folyt.append(folytat(o.bench_munka, env, fajl))
                print("bench: run %d: whole %.2f s, killed at %d/%d, continued in %.2f s"
                      % (i + 1, egesz[-1], kesz, ossz, folyt[-1]), file=sys.stderr, flush=True)
                os.remove(cel)
    finally:
        testbed("net", "clear", "web")
    print("| %d messages%s, webmail %d ms away each way | time (median, min–max of %d) | of the whole |"
          % (db, " in %d folders" % o.folders if o.folders else "", o.delay_ms, o.runs))
    print("|---|---|---|")
    print(sor("whole export", egesz))
    print(sor("continuing one killed at 90 %", folyt, statistics.median(egesz)))


if __name__ == "__main__":
    main()
