/*
 * Speaks enough HTTP/1.1 over TLS to serve scripted answers. The constructor gives srv a loop that
 * reads requests one after another from a connection, records each in lista, asks kezelo for the
 * answer and writes it back. The connection then serves the next request unless the answer closes
 * or holds it. lista is guarded by m, as keresek() may copy it while connections are being served.
 */
#include "http_szkript.h"

#include <QSslSocket>

namespace varkonda::teszt {

// srv is the last member, so it is built after, and destroyed before, the handler, mutex and list
// that its loop uses.
HttpSzkript::HttpSzkript(Kezelo k, QString cert, QString kulcs)
    : kezelo(std::move(k)),
      srv(
          [this](QSslSocket& s) {
              for (;;) {
                  QByteArray elso = sort_olvas(s);
                  if (elso.trimmed().isEmpty())
                      return;
                  Keres r;
                  const QList<QByteArray> p = elso.trimmed().split(' ');
                  r.modszer = p.value(0);
                  r.cel = p.value(1);
                  for (;;) {
                      QByteArray sor = sort_olvas(s).trimmed();
                      if (sor.isEmpty())
                          break;
                      const int k = sor.indexOf(':');
                      r.fejlecek[sor.left(k).trimmed().toLower()] = sor.mid(k + 1).trimmed();
                  }
                  // A missing header gives an empty value, which converts to 0, so no body is
                  // read.
                  const qint64 n = r.fejlec("content-length").toLongLong();
                  if (n > 0)
                      r.body = olvas(s, n);
                  {
                      // The lock ends before the handler runs, so a handler may call keresek()
                      // without a deadlock and finds its own request there.
                      std::lock_guard l(m);
                      lista.push_back(r);
                  }
                  Valasz v = kezelo(r);
                  if (v.bont)
                      return;
                  {
                      QByteArray ki = "HTTP/1.1 " + QByteArray::number(v.status) + " X\r\n";
                      bool van_hossz = false;
                      for (const auto& [nev, ertek] : v.fejlecek) {
                          // A handler's own length is kept even when it differs from the body, so
                          // an answer can promise more bytes than it sends.
                          if (nev.toLower() == "content-length")
                              van_hossz = true;
                          ki += nev + ": " + ertek + "\r\n";
                      }
                      if (!van_hossz)
                          ki += "Content-Length: " + QByteArray::number(v.body.size()) + "\r\n";
                      ki += "\r\n" + v.body;
                      ir(s, ki);
                  }
                  if (v.tart_ms > 0) {
                      ++tartva;
                      // Waits in slices of 100 ms to notice a client that hangs up; 250 gives two
                      // rounds, and anything below 100 gives none.
                      for (int i = 0; i < v.tart_ms / 100 && s.state() == QAbstractSocket::ConnectedState; ++i)
                          s.waitForDisconnected(100);
                      --tartva;
                      return;
                  }
              }
          },
          cert, kulcs)
{
}

QString HttpSzkript::base() const
{
    return QStringLiteral("https://localhost:%1/").arg(srv.port());
}
QString HttpSzkript::base_ip() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(srv.port());
}

std::vector<Keres> HttpSzkript::keresek()
{
    std::lock_guard l(m);
    return lista;
}

} // namespace varkonda::teszt
