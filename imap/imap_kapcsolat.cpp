#include "imap/imap_kapcsolat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QHash>
#include <algorithm>

namespace varkonda {

namespace {

// A line longer than this without its line end is no IMAP any more; better to give up than
// to let a broken server fill the memory.
constexpr qint64 MAX_SOR = 1 << 20;
// The literal goes out in pieces, each waited for, so that the time-out measures progress
// and the encrypted copy never holds the whole message.
constexpr qint64 DARAB = 256 * 1024;
// A literal kept for the caller (a header section) larger than this is dropped instead.
constexpr qint64 MAX_LITERAL = 16 << 20;
// The largest literal that LITERAL- lets go without a continuation request.
constexpr qint64 LITERAL_MINUSZ = 4096;

void kuldheto(const QByteArray& s, bool utf8 = false)
{
    for (char c : s) {
        if (c == '\r' || c == '\n' || c == '\0')
            throw std::invalid_argument("sortörést vagy NUL karaktert tartalmaz, ezért nem küldhető el.");
        if (!utf8 && static_cast<unsigned char>(c) >= 0x80)
            throw std::invalid_argument("nem ASCII karaktert tartalmaz, ezért nem küldhető el.");
    }
}

QByteArray idezve(const QByteArray& s)
{
    QByteArray ki;
    ki.reserve(s.size() + 2);
    ki += '"';
    for (char c : s) {
        if (c == '\\' || c == '"')
            ki += '\\';
        ki += c;
    }
    ki += '"';
    return ki;
}

bool atom_karakter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f)
        return false;
    return !QByteArrayView("(){ %*\"\\").contains(c);
}

QString tanusitvany_leiras(const QList<QSslError>& hibak, const QString& host)
{
    QStringList mondatok, reszletek;
    auto hozzaad = [&mondatok](const QString& m) {
        if (!mondatok.contains(m))
            mondatok << m;
    };
    for (const QSslError& e : hibak) {
        switch (e.error()) {
        case QSslError::HostNameMismatch:
            hozzaad(QStringLiteral("A kiszolgáló tanúsítványa nem a(z) %1 névre szól.").arg(host));
            break;
        case QSslError::CertificateExpired:
        case QSslError::CertificateNotYetValid:
            hozzaad(QStringLiteral("A kiszolgáló tanúsítványa nem érvényes (lejárt vagy még nem érvényes)."));
            break;
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
            hozzaad(QStringLiteral("A kiszolgáló tanúsítványát nem megbízható kiadó állította ki."));
            break;
        default:
            hozzaad(QStringLiteral("A kiszolgáló tanúsítványa nem fogadható el."));
        }
        reszletek << e.errorString();
    }
    return mondatok.join(' ') + QStringLiteral(" (") + reszletek.join(QStringLiteral("; ")) + QLatin1Char(')');
}

} // namespace

ImapHiba::ImapHiba(const QString& leiras, bool szerver_zarta, bool halozati)
    : std::runtime_error(leiras.toStdString()), zarta(szerver_zarta), halozat(halozati)
{
}

struct ImapKapcsolat::Belso {
    QString host;
    quint16 port;
    QString ca;
    int ms;
    ImapTls tls = ImapTls::Implicit;
    bool utf8 = false;
    bool literal_elment = false;
    std::optional<QByteArray> udvozles; // read before STARTTLS
    std::unique_ptr<QSslSocket> s;
    bool elo = false;
    int sorszam = 0;
    QByteArrayList nem_cimkezett;
    std::vector<QByteArrayList> literalok; // per untagged response, when the command asked for them
    bool literalt_kell = false;
    Megszakito megszakito;
    ImapLiteral literal = ImapLiteral::Szinkron;
    std::vector<QByteArray> uton;          // tags of APPENDs in flight, oldest first
    QHash<QByteArray, ImapValasz> megjott; // their answers that came before they were asked for
    // An APPEND whose literal waits for the server's continuation request: nothing else may be
    // sent until it has gone (or the server refused the command instead of asking for it).
    QByteArray var_tag;
    QByteArray var_literal;
    QByteArray folytatas; // the text of the last continuation request
    QByteArray sasl_hiba; // a SASL failure challenge, decoded

    // The waits of QSslSocket in slices, so that an abort is heard in every one of them, the
    // connecting and the handshake included. A dialogue that is going well gets a moment to
    // finish what it is doing (a sign-in, an upload); one that hangs is given up, and as the
    // dialogue is then unusable, the connection with it. The user waits at most this long.
    static constexpr qint64 TURELEM_MS = 1500;
    QElapsedTimer megszakitas_ota;
    void megszakitas_probaja()
    {
        if (megszakito && megszakito()) {
            if (!megszakitas_ota.isValid())
                megszakitas_ota.start();
            if (megszakitas_ota.elapsed() >= TURELEM_MS) {
                halott();
                throw Megszakitva();
            }
        }
    }

    // The loop both waits for a tagged answer share: the answer once it is there, taken out;
    // before each read, the connection must still live and the tag be in flight. olvas reads
    // on, and says false when the wait is over without the answer.
    template <class F> std::optional<ImapValasz> tagra_var(const QByteArray& tag, F&& olvas)
    {
        for (;;) {
            if (auto it = megjott.find(tag); it != megjott.end()) {
                const ImapValasz v = *it;
                megjott.erase(it);
                return v;
            }
            el_kell();
            if (std::find(uton.begin(), uton.end(), tag) == uton.end())
                protokoll_hiba();
            if (!olvas())
                return std::nullopt;
        }
    }

    template <class F> bool var(F&& lepes, int ms)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            megszakitas_probaja();
            const qint64 maradt = ms - t.elapsed();
            if (maradt <= 0)
                return false;
            if (lepes(int(std::min<qint64>(maradt, 100))))
                return true;
            // A slice that ran out is no failure; anything else is.
            if (s->error() != QAbstractSocket::SocketTimeoutError && s->error() != QAbstractSocket::UnknownSocketError)
                return false;
            if (s->state() == QAbstractSocket::UnconnectedState)
                return false;
        }
    }
    bool olvasni_var(int ms)
    {
        return var([this](int m) { return s->waitForReadyRead(m); }, ms);
    }

    [[noreturn]] void protokoll_hiba()
    {
        halott();
        throw ImapHiba(QStringLiteral("A kiszolgáló érthetetlen választ adott."));
    }

    void halott()
    {
        elo = false;
        var_tag.clear(); // a waiting literal never goes now
        var_literal.clear();
        if (s)
            s->abort();
    }

    void el_kell()
    {
        if (!elo)
            throw ImapHiba(QStringLiteral("A kapcsolat a kiszolgálóval korábban megszakadt."));
    }

    // Before a command that waits for its own answer: the connection is alive, a literal that
    // waits for its go-ahead has gone (a command line cannot go in the middle of one), and what
    // the server said before is forgotten unless answers are still on their way.
    void parancs_elott(bool literalokkal)
    {
        el_kell();
        folytatasig();
        if (uton.empty())
            nem_cimkezett.clear();
        literalok.clear();
        literalt_kell = literalokkal;
    }

    // A wait for the server came back empty: the connection is lost, one way or another.
    [[noreturn]] void varakozas_hiba(int varakozas)
    {
        const auto hiba = s->error();
        const bool zarta =
            hiba == QAbstractSocket::RemoteHostClosedError || s->state() == QAbstractSocket::UnconnectedState;
        QString leiras;
        if (zarta)
            leiras = QStringLiteral("A kiszolgáló bontotta a kapcsolatot.");
        else if (hiba == QAbstractSocket::SocketTimeoutError || hiba == QAbstractSocket::UnknownSocketError)
            leiras = QStringLiteral("A kiszolgáló %1 másodpercen belül nem válaszolt.").arg((varakozas + 999) / 1000);
        else
            leiras = QStringLiteral("Megszakadt a kapcsolat a kiszolgálóval (%1).").arg(s->errorString());
        maradek();
        halott();
        throw ImapHiba(leiras, zarta);
    }

    // Connecting or the TLS handshake failed: the reason in the user's words.
    [[noreturn]] void kapcsolodas_hiba()
    {
        QString leiras;
        bool halozati = false;
        const auto tls_hibak = s->sslHandshakeErrors();
        if (!tls_hibak.isEmpty()) {
            leiras = tanusitvany_leiras(tls_hibak, host);
        } else {
            const QString cel = QStringLiteral("%1:%2").arg(host).arg(port);
            switch (s->error()) {
            case QAbstractSocket::HostNotFoundError:
                leiras = QStringLiteral("A(z) %1 kiszolgáló nem található.").arg(host);
                halozati = true;
                break;
            case QAbstractSocket::ConnectionRefusedError:
                leiras = QStringLiteral("A(z) %1 nem fogadja a kapcsolatot.").arg(cel);
                halozati = true;
                break;
            case QAbstractSocket::SocketTimeoutError:
            case QAbstractSocket::UnknownSocketError:
                leiras = QStringLiteral("A(z) %1 %2 másodpercen belül nem válaszolt.").arg(cel).arg((ms + 999) / 1000);
                halozati = true;
                break;
            case QAbstractSocket::NetworkError:
                leiras = QStringLiteral("Hálózati hiba a(z) %1 címmel.").arg(cel);
                halozati = true;
                break;
            case QAbstractSocket::RemoteHostClosedError:
                leiras = QStringLiteral("A(z) %1 bontotta a kapcsolatot a titkosítás felépítése közben.").arg(cel);
                halozati = true;
                break;
            case QAbstractSocket::SslHandshakeFailedError:
                leiras = QStringLiteral("A titkosított kapcsolat a(z) %1 címmel nem jött létre.").arg(cel);
                break;
            default:
                leiras = QStringLiteral("Hálózati hiba a(z) %1 címmel.").arg(cel);
            }
            leiras += QStringLiteral(" (") + s->errorString() + QLatin1Char(')');
        }
        halott();
        throw ImapHiba(leiras, false, halozati);
    }

    // Connecting (the name lookup included) and the TLS handshake are waited for in an event
    // loop of this thread, not with waitForConnected or waitForEncrypted: a timed-out
    // waitForConnected aborts the connection attempt, so those cannot be called in short slices
    // to hear an abort; a connection that took longer than one slice to set up (a slow name
    // lookup, a lost SYN, a distant server) failed at once. The loop wakes for the socket's
    // signals and at least every 100 ms for the abort.
    bool felepulesre_var(bool titkositva)
    {
        auto kesz = [&] { return titkositva ? s->isEncrypted() : s->state() == QAbstractSocket::ConnectedState; };
        if (!QCoreApplication::instance()) {
            // Without an application object no event loop runs here; one wait, without abort.
            return titkositva ? s->waitForEncrypted(ms) : s->waitForConnected(ms);
        }
        QEventLoop hurok;
        QTimer ebreszto;
        ebreszto.setSingleShot(true);
        QObject::connect(&ebreszto, &QTimer::timeout, &hurok, &QEventLoop::quit);
        QObject::connect(s.get(), &QAbstractSocket::connected, &hurok, &QEventLoop::quit);
        QObject::connect(s.get(), &QSslSocket::encrypted, &hurok, &QEventLoop::quit);
        QObject::connect(s.get(), &QAbstractSocket::errorOccurred, &hurok, &QEventLoop::quit);
        QObject::connect(s.get(), &QAbstractSocket::disconnected, &hurok, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        for (;;) {
            if (kesz())
                return true;
            if (s->state() == QAbstractSocket::UnconnectedState)
                return false;
            megszakitas_probaja();
            const qint64 maradt = ms - t.elapsed();
            if (maradt <= 0)
                return false;
            ebreszto.start(int(std::min<qint64>(maradt, 100)));
            hurok.exec();
        }
    }

    // The connection as an ImapBemenet: every wait for more bytes is bounded by varakozas.
    struct Csatorna : ImapBemenet {
        Belso& d;
        int varakozas;
        Csatorna(Belso& b, int v) : d(b), varakozas(v) {}
        bool van_sor() override { return d.s->canReadLine(); }
        qint64 varakozo() override { return d.s->bytesAvailable(); }
        QByteArray sort_olvas() override { return d.s->readLine(); }
        QByteArray olvas(qint64 max) override { return d.s->read(max); }
        qint64 atugor(qint64 max) override { return d.s->skip(max); }
        void tobbre_var() override
        {
            if (!d.olvasni_var(varakozas))
                d.varakozas_hiba(varakozas);
        }
    };

    QElapsedTimer utoljara; // since the last byte either way

    QByteArray valasz(int varakozas, QByteArrayList* tartalom = nullptr)
    {
        Csatorna be(*this, varakozas);
        try {
            const QByteArray v = imap_valasz(be, tartalom);
            utoljara.start();
            return v;
        } catch (const ImapHiba&) {
            // Whatever broke the reading, the dialogue cannot go on on this connection.
            halott();
            throw;
        }
    }

    void kuld(const QByteArray& adat)
    {
        utoljara.start();
        for (qint64 i = 0; i < adat.size(); i += DARAB) {
            const qint64 n = std::min<qint64>(DARAB, adat.size() - i);
            if (s->write(adat.constData() + i, n) != n)
                varakozas_hiba(ms);
            s->flush();
            while (s->bytesToWrite() > 0 || s->encryptedBytesToWrite() > 0) {
                if (!var([this](int m) { return s->waitForBytesWritten(m); }, ms))
                    varakozas_hiba(ms);
            }
        }
    }

    // A write failed: the whole lines that came before the end are still read, for a goodbye
    // among them tells why the server hung up.
    void maradek()
    {
        while (s->canReadLine()) {
            QByteArray l = s->readLine();
            while (l.endsWith('\n') || l.endsWith('\r'))
                l.chop(1);
            if (l.startsWith("* "))
                nem_cimkezett << l.mid(2);
            else
                cimkezett_e(l);
        }
    }

    // The answer of an APPEND in flight: kept for it. False when it is none of theirs. One
    // answered before its literal was asked for never gets it.
    bool cimkezett_e(const QByteArray& v)
    {
        for (auto it = uton.begin(); it != uton.end(); ++it) {
            if (auto e = imap_cimkezett(v, *it)) {
                if (*it == var_tag) {
                    var_tag.clear();
                    var_literal.clear();
                }
                megjott.insert(*it, *e);
                uton.erase(it);
                return true;
            }
        }
        return false;
    }

    // One response while APPENDs are in flight: untagged ones kept, tagged answers filed under
    // their tags, and a continuation request answered with the literal that waits for it.
    void egyet_olvas(int varakozas)
    {
        const QByteArray v = valasz(varakozas);
        if (v.startsWith("* ")) {
            nem_cimkezett << v.mid(2);
            return;
        }
        if (v == "+" || v.startsWith("+ ")) {
            folytat();
            return;
        }
        if (!cimkezett_e(v))
            protokoll_hiba();
    }

    // The continuation request came: the waiting literal goes. Unasked for, it is a fault.
    void folytat()
    {
        if (var_tag.isEmpty())
            protokoll_hiba();
        const QByteArray literal = std::exchange(var_literal, {});
        var_tag.clear();
        kuld(literal);
        kuld("\r\n");
        literal_elment = true;
    }

    // Reads until the waiting literal has gone or its command was answered without it.
    void folytatasig()
    {
        while (!var_tag.isEmpty()) {
            el_kell();
            egyet_olvas(ms);
        }
    }

    // What has arrived, read without waiting.
    void beolvas()
    {
        if (elo && !s->canReadLine())
            s->waitForReadyRead(0);
        while (elo && s->canReadLine())
            egyet_olvas(ms);
    }

    QByteArray uj_tag() { return "V" + QByteArray::number(++sorszam).rightJustified(4, '0'); }

    // Reads up to the tagged answer of tag. With folytatas a continuation request ends the
    // reading too, and no value comes back.
    std::optional<ImapValasz> cimkezettig(const QByteArray& tag, int varakozas, bool folytatas)
    {
        for (;;) {
            QByteArrayList tartalom;
            const QByteArray v = valasz(varakozas, literalt_kell ? &tartalom : nullptr);
            if (v.startsWith("* ")) {
                nem_cimkezett << v.mid(2);
                if (literalt_kell)
                    literalok.push_back(std::move(tartalom));
                continue;
            }
            if (v == "+" || v.startsWith("+ ")) {
                if (folytatas) {
                    this->folytatas = v.mid(2);
                    return std::nullopt;
                }
                folytat();
                continue;
            }
            if (auto e = imap_cimkezett(v, tag))
                return e;
            if (!cimkezett_e(v))
                protokoll_hiba();
        }
    }
};

ImapKapcsolat::ImapKapcsolat(const QString& host, quint16 port, const QString& caFajl, int idokorlatMs, ImapTls tls)
    : d(std::make_unique<Belso>())
{
    d->host = host;
    d->port = port;
    d->ca = caFajl;
    d->ms = idokorlatMs;
    d->tls = tls;
}

ImapKapcsolat::~ImapKapcsolat() = default;

void ImapKapcsolat::kapcsolodj()
{
    // A thread not started by Qt (the jobs run on std::thread) gets its event dispatcher with
    // its first event loop; a socket made before that registers no notifiers and never sees
    // its host looked up or its connection made in the loop that waits for them.
    if (QCoreApplication::instance())
        QEventLoop dispatcher_kell;
    d->s = std::make_unique<QSslSocket>();
    d->udvozles.reset();
    d->uton.clear();
    d->megjott.clear();
    d->var_tag.clear();
    d->var_literal.clear();
    d->nem_cimkezett.clear();
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!d->ca.isEmpty()) {
        // A given authority replaces the system's store: the tests must not pass by accident.
        const auto tanusitvanyok = QSslCertificate::fromPath(d->ca, QSsl::Pem);
        if (tanusitvanyok.isEmpty())
            throw ImapHiba(QStringLiteral("A megbízható kiadók fájlja (%1) nem olvasható.").arg(d->ca));
        conf.setCaCertificates(tanusitvanyok);
    }
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    d->s->setSslConfiguration(conf);
    if (d->tls == ImapTls::Implicit) {
        d->s->connectToHostEncrypted(d->host, d->port);
        if (!d->felepulesre_var(true))
            d->kapcsolodas_hiba();
        d->elo = true;
        return;
    }

    d->s->connectToHost(d->host, d->port);
    if (!d->felepulesre_var(false))
        d->kapcsolodas_hiba();
    d->elo = true;
    d->udvozles = d->valasz(d->ms);
    if (!d->udvozles->toUpper().startsWith("* OK"))
        return; // a refusal: udvozles() tells it, and nothing else is said in the clear
    const QByteArray tag = d->uj_tag();
    d->kuld(tag + " STARTTLS\r\n");
    const ImapValasz v = *d->cimkezettig(tag, d->ms, false);
    if (!v.ok()) {
        d->halott();
        throw ImapHiba(QStringLiteral("A(z) %1:%2 nem kínál titkosított kapcsolatot (STARTTLS): %3")
                           .arg(d->host)
                           .arg(d->port)
                           .arg(v.szoveg.isEmpty() ? QString::fromLatin1(v.allapot) : v.szoveg));
    }
    // Bytes that came after the answer and before the handshake would be read later as if they
    // had come encrypted: whoever sits on the wire could inject responses so. Such a server is
    // not talked to.
    if (d->s->bytesAvailable() > 0) {
        d->halott();
        throw ImapHiba(QStringLiteral("A(z) %1:%2 a titkosítás megkezdése előtt titkosítatlan adatot küldött; "
                                      "a kapcsolatot biztonsági okból bontottam.")
                           .arg(d->host)
                           .arg(d->port));
    }
    // Whatever the server said before the handshake is forgotten: it could have been forged.
    d->nem_cimkezett.clear();
    d->s->startClientEncryption();
    if (!d->felepulesre_var(true))
        d->kapcsolodas_hiba();
}

ImapValasz ImapKapcsolat::udvozles()
{
    d->el_kell();
    d->nem_cimkezett.clear();
    const QByteArray v = d->udvozles ? *d->udvozles : d->valasz(d->ms);
    if (!v.startsWith("* "))
        return {{}, QString::fromUtf8(v)};
    const QByteArray maradek = v.mid(2);
    const qsizetype sp = maradek.indexOf(' ');
    return {(sp < 0 ? maradek : maradek.left(sp)).toUpper(),
            sp < 0 ? QString() : QString::fromUtf8(maradek.mid(sp + 1))};
}

void ImapKapcsolat::utf8_engedve(bool be)
{
    d->utf8 = be;
}

bool ImapKapcsolat::literal_elment() const
{
    return d->literal_elment;
}

ImapValasz ImapKapcsolat::parancs(const QByteArray& sor, bool literalokkal)
{
    kuldheto(sor, d->utf8);
    d->parancs_elott(literalokkal);
    const QByteArray tag = d->uj_tag();
    d->kuld(tag + ' ' + sor + "\r\n");
    return *d->cimkezettig(tag, d->ms, false);
}

std::vector<ImapKapcsolat::Kotegben> ImapKapcsolat::parancsok(const QByteArrayList& sorok)
{
    for (const QByteArray& sor : sorok)
        kuldheto(sor, d->utf8);
    d->parancs_elott(false);
    QByteArray ki;
    std::vector<QByteArray> tagek;
    for (const QByteArray& sor : sorok) {
        tagek.push_back(d->uj_tag());
        ki += tagek.back() + ' ' + sor + "\r\n";
    }
    d->kuld(ki);
    std::vector<Kotegben> valaszok;
    for (const QByteArray& tag : tagek) {
        const qsizetype elotte = d->nem_cimkezett.size();
        ImapValasz v = *d->cimkezettig(tag, d->ms, false);
        valaszok.push_back({std::move(v), d->nem_cimkezett.mid(elotte)});
    }
    return valaszok;
}

const std::vector<QByteArrayList>& ImapKapcsolat::literalok() const
{
    return d->literalok;
}

bool ImapKapcsolat::bucsuzott() const
{
    return bucsu().has_value();
}

std::optional<QString> ImapKapcsolat::bucsu() const
{
    for (const QByteArray& l : d->nem_cimkezett) {
        if (l.toUpper() == "BYE")
            return QString();
        if (l.toUpper().startsWith("BYE "))
            return QString::fromUtf8(l.mid(4));
    }
    return std::nullopt;
}

void ImapKapcsolat::literal(ImapLiteral mod)
{
    d->literal = mod;
}

const QByteArrayList& ImapKapcsolat::nem_cimkezett() const
{
    return d->nem_cimkezett;
}

ImapValasz ImapKapcsolat::append(const QByteArray& cimke, const QByteArray& zaszlok, const QByteArray& datum,
                                 const QByteArray& uzenet)
{
    return valaszra_var(append_kuld(cimke, zaszlok, datum, uzenet));
}

QByteArray ImapKapcsolat::append_kuld(const QByteArray& cimke, const QByteArray& zaszlok, const QByteArray& datum,
                                      const QByteArray& uzenet)
{
    const QByteArray tag = append_kezd(cimke, zaszlok, datum, uzenet);
    // The server may refuse at once (no such mailbox) instead of asking for the literal; the
    // answers of the commands before come first.
    d->folytatasig();
    return tag;
}

bool ImapKapcsolat::folytatasra_kell(qint64 meret) const
{
    return d->literal == ImapLiteral::Szinkron || (d->literal == ImapLiteral::Minusz && meret > LITERAL_MINUSZ);
}

bool ImapKapcsolat::folytatasra_var() const
{
    return !d->var_tag.isEmpty();
}

void ImapKapcsolat::folytatasig()
{
    d->folytatasig();
}

void ImapKapcsolat::beolvas()
{
    d->beolvas();
}

QByteArray ImapKapcsolat::append_kezd(const QByteArray& cimke, const QByteArray& zaszlok, const QByteArray& datum,
                                      const QByteArray& uzenet)
{
    QByteArray sor = "APPEND " + cimke + ' ' + zaszlok;
    if (!datum.isEmpty())
        sor += ' ' + datum;
    kuldheto(sor, d->utf8);
    d->el_kell();
    d->folytatasig();
    // What the server said stays readable while anything it answers is in flight: a goodbye
    // concerns them all.
    if (d->uton.empty() && d->megjott.isEmpty())
        d->nem_cimkezett.clear();
    d->literalok.clear();
    d->literalt_kell = false;
    d->literal_elment = false;
    const QByteArray tag = d->uj_tag();
    d->uton.push_back(tag);
    const QByteArray n = QByteArray::number(uzenet.size());
    if (folytatasra_kell(uzenet.size())) {
        d->kuld(tag + ' ' + sor + " {" + n + "}\r\n");
        d->var_tag = tag;
        d->var_literal = uzenet;
        return tag;
    }
    d->kuld(tag + ' ' + sor + " {" + n + "+}\r\n");
    d->kuld(uzenet);
    d->kuld("\r\n");
    d->literal_elment = true;
    return tag;
}

ImapValasz ImapKapcsolat::valaszra_var(const QByteArray& tag)
{
    return *d->tagra_var(tag, [this] {
        // Storing a large message takes the server a while after the last byte.
        d->egyet_olvas(d->ms * 3);
        return true;
    });
}

std::optional<ImapValasz> ImapKapcsolat::valaszra_var(const QByteArray& tag, int ms)
{
    QElapsedTimer t;
    t.start();
    return d->tagra_var(tag, [&] {
        if (d->s->canReadLine()) {
            d->egyet_olvas(d->ms);
            return true;
        }
        const qint64 maradt = ms - t.elapsed();
        if (maradt <= 0)
            return false;
        if (!d->olvasni_var(int(maradt))) {
            const auto h = d->s->error();
            if (d->s->state() != QAbstractSocket::UnconnectedState &&
                (h == QAbstractSocket::SocketTimeoutError || h == QAbstractSocket::UnknownSocketError))
                return false;
            d->varakozas_hiba(int(ms));
        }
        return true;
    });
}

std::optional<ImapValasz> ImapKapcsolat::valasz_ha_van(const QByteArray& tag)
{
    if (d->elo && !d->s->canReadLine())
        d->s->waitForReadyRead(0);
    while (d->elo && !d->megjott.contains(tag) && d->s->canReadLine())
        d->egyet_olvas(d->ms);
    if (auto it = d->megjott.find(tag); it != d->megjott.end()) {
        const ImapValasz v = *it;
        d->megjott.erase(it);
        return v;
    }
    return std::nullopt;
}

ImapValasz ImapKapcsolat::hitelesit(const QByteArray& mechanizmus, const QByteArray& kezdo, bool saslIr,
                                    const QByteArray& hibara)
{
    kuldheto(mechanizmus);
    d->parancs_elott(false);
    d->sasl_hiba.clear();
    const QByteArray tag = d->uj_tag();
    // An empty initial response is "=" on the command line.
    const QByteArray b64 = kezdo.isEmpty() ? QByteArray("=") : kezdo.toBase64();
    bool elment = saslIr;
    d->kuld(tag + " AUTHENTICATE " + mechanizmus + (saslIr ? ' ' + b64 : QByteArray()) + "\r\n");
    for (int kor = 0;; ++kor) {
        if (auto v = d->cimkezettig(tag, d->ms, true))
            return *v;
        if (!elment) {
            d->kuld((kezdo.isEmpty() ? QByteArray() : b64) + "\r\n");
            elment = true;
        } else if (kor < 3) {
            d->sasl_hiba = QByteArray::fromBase64(d->folytatas.trimmed());
            d->kuld(hibara.toBase64() + "\r\n");
        } else {
            // A server that keeps asking gets the exchange cancelled; its answer ends it.
            d->kuld("*\r\n");
        }
    }
}

QByteArray ImapKapcsolat::sasl_hiba() const
{
    return d->sasl_hiba;
}

void ImapKapcsolat::kijelentkezes()
{
    try {
        parancs("LOGOUT");
    } catch (const ImapHiba& e) {
        if (!(e.szerver_zarta() && bucsuzott()))
            throw;
    }
    bont();
}

void ImapKapcsolat::bont()
{
    d->halott();
}

void ImapKapcsolat::megszakito(Megszakito m)
{
    d->megszakito = std::move(m);
}

qint64 ImapKapcsolat::tetlen_ms() const
{
    return d->utoljara.isValid() ? d->utoljara.elapsed() : 0;
}

bool ImapKapcsolat::el() const
{
    return d->elo;
}

namespace {

QByteArray imap_sor(ImapBemenet& be)
{
    while (!be.van_sor()) {
        if (be.varakozo() > MAX_SOR)
            throw ImapHiba(QStringLiteral("A kiszolgáló érthetetlen választ adott."));
        be.tobbre_var();
    }
    QByteArray l = be.sort_olvas();
    while (l.endsWith('\n') || l.endsWith('\r'))
        l.chop(1);
    return l;
}

QByteArray imap_olvas(ImapBemenet& be, qint64 n)
{
    QByteArray ki;
    ki.reserve(qsizetype(n));
    while (ki.size() < n) {
        if (be.varakozo() == 0)
            be.tobbre_var();
        ki += be.olvas(n - ki.size());
    }
    return ki;
}

void imap_eldob(ImapBemenet& be, qint64 n)
{
    while (n > 0) {
        if (be.varakozo() == 0)
            be.tobbre_var();
        n -= be.atugor(std::min<qint64>(n, be.varakozo()));
    }
}

} // namespace

QByteArray imap_valasz(ImapBemenet& be, QByteArrayList* tartalom)
{
    QByteArray egesz;
    for (;;) {
        const QByteArray l = imap_sor(be);
        egesz += l;
        if (!l.endsWith('}'))
            return egesz;
        const qsizetype nyit = l.lastIndexOf('{');
        QByteArray szam = l.mid(nyit + 1, l.size() - nyit - 2);
        if (szam.endsWith('+'))
            szam.chop(1);
        bool ok = false;
        const qint64 n = szam.toLongLong(&ok);
        if (nyit < 0 || !ok || n < 0 || szam.isEmpty() || !std::all_of(szam.begin(), szam.end(), ::isdigit))
            return egesz; // a brace at the end of a text, not a literal
        if (tartalom && n <= MAX_LITERAL)
            *tartalom << imap_olvas(be, n);
        else
            imap_eldob(be, n);
        if (egesz.size() > MAX_SOR)
            throw ImapHiba(QStringLiteral("A kiszolgáló érthetetlen választ adott."));
    }
}

std::optional<ImapValasz> imap_cimkezett(const QByteArray& v, const QByteArray& tag)
{
    if (!v.startsWith(tag + ' '))
        return std::nullopt;
    const QByteArray maradek = v.mid(tag.size() + 1);
    const qsizetype sp = maradek.indexOf(' ');
    ImapValasz e;
    e.allapot = (sp < 0 ? maradek : maradek.left(sp)).toUpper();
    e.szoveg = sp < 0 ? QString() : QString::fromUtf8(maradek.mid(sp + 1));
    if (e.allapot != "OK" && e.allapot != "NO" && e.allapot != "BAD")
        return std::nullopt;
    return e;
}

QByteArray imap_sztring(const QByteArray& s)
{
    kuldheto(s);
    if (!s.isEmpty() && std::all_of(s.begin(), s.end(), atom_karakter))
        return s;
    return idezve(s);
}

QByteArray imap_idezett(const QByteArray& s)
{
    kuldheto(s);
    return idezve(s);
}

QByteArray imap_idezett_utf8(const QByteArray& s)
{
    kuldheto(s, true);
    return idezve(s);
}

QByteArray crlf(const QByteArray& nyers)
{
    QByteArray ki;
    ki.reserve(nyers.size() + nyers.size() / 32 + 2);
    for (qsizetype i = 0; i < nyers.size(); ++i) {
        const char c = nyers[i];
        if (c == '\r') {
            ki += "\r\n";
            if (i + 1 < nyers.size() && nyers[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            ki += "\r\n";
        } else {
            ki += c;
        }
    }
    return ki;
}

ImapLiteral literal_mod(const QByteArrayList& kepessegek)
{
    if (kepessegek.contains("LITERAL+"))
        return ImapLiteral::Plusz;
    if (kepessegek.contains("LITERAL-"))
        return ImapLiteral::Minusz;
    return ImapLiteral::Szinkron;
}

QByteArrayList kepessegek(const QByteArrayList& nem_cimkezett, const ImapValasz& valasz)
{
    QByteArrayList ki;
    auto szavak = [&ki](const QByteArray& lista) {
        for (const QByteArray& sz : lista.split(' '))
            if (!sz.isEmpty())
                ki << sz.toUpper();
    };
    for (const QByteArray& l : nem_cimkezett)
        if (l.toUpper().startsWith("CAPABILITY "))
            szavak(l.mid(11));
    const QByteArray szoveg = valasz.szoveg.toUtf8();
    if (szoveg.toUpper().startsWith("[CAPABILITY ")) {
        const qsizetype zar = szoveg.indexOf(']');
        if (zar > 0)
            szavak(szoveg.mid(12, zar - 12));
    }
    return ki;
}

} // namespace varkonda
