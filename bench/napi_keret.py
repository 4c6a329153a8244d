#!/usr/bin/python3
"""A Gmail import that meets a daily cap twice, against the same import with no cap.

Runs against a running testbed (its env file in VARKONDA_TESTBED, the scripts/testbed settings in
the environment, as for the tests). The account is reseeded with --messages; the Gmail
stand-in's limit (scripts/testbed gmail-quota) is a third of the account's size, raised to two
thirds at the import's first "Várakozás" line and lifted at its second, so the import runs over
three "days". bench_munka runs with --varakozas-skala, so that the hour between tries is
3600 / F seconds. Prints one Markdown row per figure: the capped import's time against the
import alone plus the time it spent paused (from each "Várakozás" line to the next line).

  bench/napi_keret.py --bench-munka build-test/bench/bench_munka [--runs 3] [--messages 1000] [--skala 3600]
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

GYOKER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def testbed(*args):
    subprocess.run(["bash", os.path.join(GYOKER, "scripts", "testbed"), *args], check=True,
                   stdout=subprocess.DEVNULL)


def eredmeny(kimenet):
    m = re.search(r"^EREDMENY .*$", kimenet, re.M)
    if not m:
        raise SystemExit("bench: no EREDMENY line:\n" + kimenet[-2000:])
    return dict(p.split("=", 1) for p in m.group(0).split()[1:] if "=" in p)


def import_(bm, env, skala, napok=None):
    """One import; its time, and the seconds it spent paused at the cap. napok: the limits of the
    second and third "day", set at the first and second wait."""
    testbed("reset-gmail")
    p = subprocess.Popen([bm, "gmail", "--env", env, "--progress", "--varakozas-skala", str(skala)],
                         stdout=subprocess.PIPE, text=True)
    t0 = time.monotonic()
    ki, varas_kezd, varva, varasok = [], None, 0.0, 0
    for sor in p.stdout:
        ki.append(sor)
        most = time.monotonic()
        if varas_kezd is not None:
            varva += most - varas_kezd
            varas_kezd = None
        if " status Várakozás: " in sor:
            varas_kezd = most
            varasok += 1
            if napok and varasok <= len(napok):
                testbed("gmail-quota", napok[varasok - 1])
    p.wait()
    ido = time.monotonic() - t0
    e = eredmeny("".join(ki))
    if e["vegso"] != "kesz":
        raise SystemExit("bench: the import did not end in kesz:\n" + "".join(ki)[-3000:])
    return ido, varva, varasok, int(e["uzenetek"])


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--bench-munka", required=True)
    a.add_argument("--runs", type=int, default=3)
    a.add_argument("--messages", type=int, default=1000)
    a.add_argument("--skala", type=float, default=3600, help="--varakozas-skala of bench_munka")
    o = a.parse_args()
    env = os.environ.get("VARKONDA_TESTBED")
    if not env:
        raise SystemExit("bench: VARKONDA_TESTBED names no env file (start the testbed first)")
    testbed("seed", "--messages", str(o.messages))
    manifeszt = json.load(open(os.path.join(os.path.dirname(env), "manifest.json"), encoding="utf-8"))
    meret = sum(u.get("size", 0) for f in manifeszt["folders"] for u in f["messages"])
    harmad = max(1, meret // 3 // 1024)
    alone, capped, paused, ratio = [], [], [], []
    db = waits = 0
    try:
        for i in range(o.runs):
            testbed("gmail-quota", "none")
            t, _, _, db = import_(o.bench_munka, env, o.skala)
            alone.append(t)
            testbed("gmail-quota", "%dk" % harmad)
            tc, w, waits, _ = import_(o.bench_munka, env, o.skala, ["%dk" % (2 * harmad), "none"])
            capped.append(tc)
            paused.append(w)
            ratio.append(tc / (t + w))
            print("bench: run %d: alone %.2f s, capped %.2f s with %d waits of %.2f s in all (%.2f ×)"
                  % (i + 1, t, tc, waits, w, ratio[-1]), file=sys.stderr, flush=True)
    finally:
        testbed("gmail-quota", "none")
        testbed("reset-gmail")

    def sor(nev, l, fmt="%.2f s"):
        return "| %s | %s (%s–%s) |" % (nev, fmt % statistics.median(l), fmt % min(l), fmt % max(l))

    print("| %d messages (%.1f MB) into the Gmail stand-in, cap a third of it, --varakozas-skala %g "
          "| median (min–max of %d) |" % (db, meret / 1e6, o.skala, o.runs))
    print("|---|---|")
    print(sor("the import alone", alone))
    print(sor("the import over three days", capped))
    print(sor("paused at the cap", paused))
    print(sor("over three days ÷ (alone + paused)", ratio, "%.2f ×"))


if __name__ == "__main__":
    main()
