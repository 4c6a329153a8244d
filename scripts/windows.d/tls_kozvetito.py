#!/usr/bin/env python3
"""TLS in front of the tests' scripted servers when the tests run under Wine.

Wine's Schannel speaks TLS as a client (what the program ships) but fails as a server, so a
scripted server of a Windows test build listens in plain TCP and asks this relay, on the host, to
speak TLS in its place. The client under test still meets a real TLS server, with the
certificate the test chose.

    tls_kozvetito.py PORTFILE      listens for requests on a loopback port, written into PORTFILE

A request is one connection: "TLS <cert bytes> <key bytes> <plain port>\\n", then the PEM
certificate and key. The answer is "<tls port>\\n". The TLS port serves until the request's
connection closes. Every TLS connection is joined to a new connection to the plain port; either
side's end is passed on (the client's as a half-close, the server's as close_notify and close)."""
import os, select, socket, ssl, sys, tempfile, threading


def pontosan(s, n):
    b = b""
    while len(b) < n:
        d = s.recv(n - len(b))
        if not d:
            raise EOFError
        b += d
    return b


def sor(s):
    b = b""
    while not b.endswith(b"\n"):
        d = s.recv(1)
        if not d:
            raise EOFError
        b += d
    return b.decode().strip()


def osszekot(t, sima_port):
    try:
        p = socket.create_connection(("127.0.0.1", sima_port))
    except OSError:
        t.close()
        return
    t_vege = p_vege = False
    try:
        while not p_vege:
            figyelt = [p] + ([] if t_vege else [t])
            kesz = [t] if (not t_vege and t.pending()) else select.select(figyelt, [], [])[0]
            if t in kesz:
                try:
                    d = t.recv(65536)
                except ssl.SSLWantReadError:
                    d = None
                except (OSError, ssl.SSLError):
                    d = b""
                if d:
                    p.sendall(d)
                elif d == b"":
                    t_vege = True
                    p.shutdown(socket.SHUT_WR)
            if p in kesz:
                d = p.recv(65536)
                if d:
                    t.sendall(d)
                else:
                    p_vege = True
        # close_notify, without waiting for the client's own: a server that hangs up does not.
        t.setblocking(False)
        try:
            t.unwrap()
        except (OSError, ssl.SSLError, ValueError):
            pass
    except OSError:
        pass
    finally:
        for s in (t, p):
            try:
                s.close()
            except OSError:
                pass


def szolgal(keres):
    with keres:
        try:
            fajta, cert_n, kulcs_n, sima_port = sor(keres).split()
            assert fajta == "TLS"
            cert, kulcs = pontosan(keres, int(cert_n)), pontosan(keres, int(kulcs_n))
        except (EOFError, ValueError, AssertionError):
            return
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        with tempfile.TemporaryDirectory() as d:
            for nev, adat in (("cert.pem", cert), ("kulcs.pem", kulcs)):
                with open(os.path.join(d, nev), "wb") as f:
                    f.write(adat)
            ctx.load_cert_chain(os.path.join(d, "cert.pem"), os.path.join(d, "kulcs.pem"))
        hallgat = socket.create_server(("127.0.0.1", 0))
        keres.sendall(b"%d\n" % hallgat.getsockname()[1])
        with hallgat:
            while True:
                kesz = select.select([hallgat, keres], [], [])[0]
                if keres in kesz and not keres.recv(1):
                    return  # the scripted server is gone
                if hallgat in kesz:
                    nyers, _ = hallgat.accept()
                    threading.Thread(target=kezfogas, args=(ctx, nyers, int(sima_port)), daemon=True).start()


def kezfogas(ctx, nyers, sima_port):
    nyers.settimeout(10)
    try:
        t = ctx.wrap_socket(nyers, server_side=True)
    except (OSError, ssl.SSLError):
        nyers.close()
        return
    t.settimeout(None)
    osszekot(t, sima_port)


def main():
    fo = socket.create_server(("127.0.0.1", 0))
    with open(sys.argv[1] + ".uj", "w") as f:
        f.write("%d\n" % fo.getsockname()[1])
    os.replace(sys.argv[1] + ".uj", sys.argv[1])
    while True:
        keres, _ = fo.accept()
        threading.Thread(target=szolgal, args=(keres,), daemon=True).start()


if __name__ == "__main__":
    main()
