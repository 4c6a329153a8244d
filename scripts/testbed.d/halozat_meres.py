#!/usr/bin/python3
"""What the network relays do, measured on a running testbed (prints; asserts nothing).

  scripts/testbed net-measure       (or: halozat_meres.py --env STATE/env)

Leaves every relay transparent. Each line: what was set, what a plain stdlib client saw.
"""
import argparse
import os
import select
import shlex
import socket
import ssl
import statistics
import subprocess
import time

TESTBED = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "testbed")


def env_olvas(ut):
    ki = {}
    with open(ut, encoding="utf-8") as f:
        for sor in f:
            if "=" in sor and not sor.startswith("#"):
                k, v = sor.rstrip("\n").split("=", 1)
                ki[k] = shlex.split(v)[0]
    return ki


def net(*args):
    subprocess.run([TESTBED, "net", *args], check=True)


def kapcsolodas(host, port, n):
    """Times of socket.create_connection alone (the TCP handshake), in ms."""
    ido = []
    for _ in range(n):
        t = time.monotonic()
        s = socket.create_connection((host, port), timeout=30)
        ido.append((time.monotonic() - t) * 1000)
        s.close()
        time.sleep(0.2)
    return ido


def imap_fordulok(env, n, egyszerre):
    """n NOOPs to the Gmail stand-in through its relay, all written at once or one after the
    other; ms from the first write to the last answer."""
    ctx = ssl.create_default_context(cafile=env["GMAIL_CA"])
    with socket.create_connection(("localhost", int(env["GMAIL_RELAY_PORT"])), timeout=30) as nyers:
        with ctx.wrap_socket(nyers, server_hostname="localhost") as s:
            f = s.makefile("rb")
            f.readline()
            t = time.monotonic()
            if egyszerre:
                s.sendall(b"".join(b"a%d NOOP\r\n" % i for i in range(n)))
            for i in range(n):
                if not egyszerre:
                    s.sendall(b"a%d NOOP\r\n" % i)
                while not f.readline().startswith(b"a%d " % i):
                    pass
            return (time.monotonic() - t) * 1000


class Kapcsolat:
    """A signed-out connection to the Gmail stand-in through its relay, past the greeting."""

    def __init__(self, env):
        ctx = ssl.create_default_context(cafile=env["GMAIL_CA"])
        nyers = socket.create_connection(("localhost", int(env["GMAIL_RELAY_PORT"])), timeout=5)
        self.s = ctx.wrap_socket(nyers, server_hostname="localhost")
        self.buf = b""
        self.valasz(b"*", 5)

    def valasz(self, tag, mp):
        """'ok' once a line starting with tag came, 'cut' when the connection ended, 'no answer'
        when nothing did within mp seconds."""
        veg = time.monotonic() + mp
        while True:
            for sor in self.buf.split(b"\r\n")[:-1]:
                if sor.startswith(tag + b" "):
                    self.buf = self.buf[self.buf.index(sor) + len(sor) + 2:]
                    return "ok"
            maradt = veg - time.monotonic()
            if maradt <= 0:
                return "no answer"
            if not self.s.pending() and not select.select([self.s], [], [], maradt)[0]:
                return "no answer"
            try:
                b = self.s.recv(1 << 16)
            except OSError:
                return "cut"
            if not b:
                return "cut"
            self.buf += b

    def noop(self, tag):
        try:
            self.s.sendall(tag + b" NOOP\r\n")
        except OSError:
            return "cut"
        return self.valasz(tag, 1.0)

    def close(self):
        self.s.close()


def osszesitett_vagas(env):
    """NOOPs on two connections in turn, A B A B, with the third counted over both cut: which
    connection met it, and whether the other went on."""
    net("gmail", r"cut-at=(?m)^\S+ NOOP:3", "total")
    a, b = Kapcsolat(env), Kapcsolat(env)
    ki = [a.noop(b"a1"), b.noop(b"b1"), a.noop(b"a2"), b.noop(b"b2")]
    a.close()
    b.close()
    return " ".join(f"{n}:{v}" for n, v in zip(("A", "B", "A", "B"), ki))


def tartas(env):
    """The second NOOP held (stall): whether it was answered before the settings changed, and
    how long after `net clear` its answer came."""
    net("gmail", r"cut-at=(?m)^\S+ NOOP:2", "stall")
    k = Kapcsolat(env)
    elso, masodik = k.noop(b"a1"), k.noop(b"a2")
    t = time.monotonic()
    net("clear", "gmail")
    utana = k.valasz(b"a2", 5)
    mp = (time.monotonic() - t) * 1000
    k.close()
    return f"1st {elso}, 2nd {masodik} within 1 s while held, " + (
        f"answered {mp:.0f} ms after the clear" if utana == "ok" else f"after the clear: {utana}")


def letoltes(env, utvonal):
    """Bytes and seconds of one HTTPS GET through the web relay."""
    ctx = ssl.create_default_context(cafile=env["TESTBED_CA"])
    port = int(env["TESTBED_RELAY_HTTPS_PORT"])
    with socket.create_connection(("localhost", port), timeout=60) as nyers:
        with ctx.wrap_socket(nyers, server_hostname="localhost") as s:
            t = time.monotonic()
            s.sendall(f"GET {utvonal} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n".encode())
            db = 0
            while True:
                b = s.recv(1 << 16)
                if not b:
                    break
                db += len(b)
            return db, time.monotonic() - t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--env", default=os.path.join(os.environ.get("VARKONDA_TESTBED_DIR", "/tmp/varkonda-testbed"), "env"))
    ap.add_argument("-n", type=int, default=5)
    a = ap.parse_args()
    env = env_olvas(a.env)
    port = int(env["GMAIL_RELAY_PORT"])
    kozep = lambda v: f"median {statistics.median(v):7.1f} ms (min {min(v):.1f}, max {max(v):.1f}, n={len(v)})"
    try:
        net("clear")
        print("connect, transparent          ", kozep(kapcsolodas("127.0.0.1", port, a.n)))
        net("gmail", "setup-ms=1000")
        print("connect, setup-ms=1000        ", kozep(kapcsolodas("127.0.0.1", port, a.n)))
        print("connect, setup-ms=1000, ::1   ", kozep(kapcsolodas("::1", port, 2)) if socket.has_ipv6 else "-")
        net("gmail", "hold-ms=500")
        print("connect, hold-ms=500          ", kozep(kapcsolodas("127.0.0.1", port, 2)))
        for ms in (0, 25):
            net("gmail", f"delay-ms={ms}")
            print(f"20 NOOPs, delay-ms={ms:<3} one by one {imap_fordulok(env, 20, False):7.1f} ms, "
                  f"pipelined {imap_fordulok(env, 20, True):7.1f} ms")
        for kbps in (0, 4000):
            net("web", *([f"rate-kbps={kbps}"] if kbps else []))
            db, mp = letoltes(env, "/program/js/app.min.js")
            print(f"GET app.min.js, rate-kbps={kbps:<5} {db} bytes in {mp * 1000:.0f} ms: {db * 8 / mp / 1000:.0f} kbit/s")
        print("cut-at NOOP:3 total, 2 conns ", osszesitett_vagas(env))
        print("cut-at NOOP:2 stall           ", tartas(env))
    finally:
        net("clear")


if __name__ == "__main__":
    main()
