#include "app/app.h"

#include "ui/stilus.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace varkonda {

void betuk_beallitasa()
{
    const QStringList csaladok = QFontDatabase::families();
    if (!csaladok.contains(QStringLiteral("Segoe UI")))
        QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                                   {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Color Emoji")});
    if (!csaladok.contains(QStringLiteral("Consolas")))
        QFont::insertSubstitutions(QStringLiteral("Consolas"),
                                   {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Color Emoji")});
}

App::App(AppBeallitas b)
    : kliens(std::make_shared<CitromailKliens>(b.kliens)), q(std::make_shared<UzenetSor>()),
      leallit(std::make_shared<Esemeny>()), beallitas(std::move(b))
{
    betuk_beallitasa();
    setWindowTitle(QStringLiteral("Varkonda  v%1").arg(QLatin1String(VERZIO)));
    resize(640, 560);
    setMinimumSize(600, 520);

    auto* kozep = new QWidget;
    kozep->setObjectName(QStringLiteral("kozep"));
    kozep->setStyleSheet(QStringLiteral("#kozep { background-color: %1; }").arg(QLatin1String(SZIN_HATTER)));
    auto* fo = new QVBoxLayout(kozep);
    fo->setContentsMargins(0, 0, 0, 0);
    fo->setSpacing(0);

    // Header band.
    auto* fej = new QFrame;
    fej->setObjectName(QStringLiteral("fej"));
    fej->setStyleSheet(QStringLiteral("#fej { background-color: %1; }").arg(QLatin1String(SZIN_FEJ)));
    auto* fl = new QHBoxLayout(fej);
    fl->setContentsMargins(20, 14, 0, 14);
    fl->setSpacing(8);
    auto* nev = felirat(QStringLiteral("🍋  Varkonda"), betu(QStringLiteral("Segoe UI"), 18, true),
                        QStringLiteral("white"), QLatin1String(SZIN_FEJ));
    auto* verzio = felirat(QStringLiteral("v%1").arg(QLatin1String(VERZIO)), betu(QStringLiteral("Segoe UI"), 10),
                           QStringLiteral("#c9d9f7"), QLatin1String(SZIN_FEJ));
    verzio->setContentsMargins(0, 8, 0, 0);
    fl->addWidget(nev);
    fl->addWidget(verzio, 0, Qt::AlignVCenter);
    fl->addStretch(1);
    fo->addWidget(fej);

    // Content area.
    tartalom = new QFrame;
    tartalom->setObjectName(QStringLiteral("tartalom"));
    tartalom->setStyleSheet(
        QStringLiteral("#tartalom { background-color: %1; }").arg(QLatin1String(SZIN_HATTER)));
    auto* tl = new QVBoxLayout(tartalom);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    auto* keret = new QVBoxLayout;
    keret->setContentsMargins(24, 18, 24, 6);
    keret->addWidget(tartalom, 1);
    fo->addLayout(keret, 1);

    // Footer band.
    auto* lab = new QFrame;
    lab->setObjectName(QStringLiteral("lab"));
    lab->setStyleSheet(QStringLiteral("#lab { background-color: #ececf3; }"));
    auto* ll = new QHBoxLayout(lab);
    ll->setContentsMargins(16, 0, 16, 0);
    ll->setSpacing(0);
    auto* keszito = felirat(QStringLiteral("Készítette: %1  ·  v%2 (%3)")
                                .arg(QLatin1String(KESZITO), QLatin1String(VERZIO), QLatin1String(VERZIO_DATUM)),
                            betu(QStringLiteral("Segoe UI"), 9), QStringLiteral("#666"), QStringLiteral("#ececf3"));
    keszito->setContentsMargins(0, 6, 0, 6);
    ll->addWidget(keszito);
    ll->addStretch(1);
    b_tamogatas = new QPushButton(QStringLiteral("☕ Támogatás"));
    b_tamogatas->setObjectName(QStringLiteral("b_tamogatas"));
    b_tamogatas->setFont(betu(QStringLiteral("Segoe UI"), 9, true));
    b_tamogatas->setFlat(true);
    b_tamogatas->setCursor(Qt::PointingHandCursor);
    b_tamogatas->setStyleSheet(QStringLiteral(
        "QPushButton { color: #1a1a2e; background-color: #ffd23f; border: none; padding: 3px 8px; }"));
    ll->addWidget(b_tamogatas, 0, Qt::AlignVCenter);
    connect(b_tamogatas, &QPushButton::clicked, this, [this] { tamogatas_ablak(); });
    fo->addWidget(lab);

    setCentralWidget(kozep);
    ebren = std::make_unique<EbrenTarto>(kliens, beallitas.ebren_idokoz);
    kepernyo_belepes();
}

App::~App() = default;

const QString App::KILEPES_ZIP = QStringLiteral(
    "Még fut a mentés. Ha most kilépsz, megszakad; az eddig letöltött levelek megmaradnak a ZIP-ben.\n\nKilépsz?");
const QString App::KILEPES_GMAIL = QStringLiteral(
    "Még fut az átmásolás. Ha most kilépsz, megszakad; az eddig átmásolt levelek megmaradnak a Gmailben, és egy "
    "újabb átmásolás kihagyja őket.\n\nKilépsz?");

bool App::_munka_fut() const
{
    return worker && !worker->load(std::memory_order_acquire);
}

void App::_ebren(bool be)
{
    _ebren_kell = be && !_bezarul;
    if (!_ebren_kell) {
        ebren->allj();
        return;
    }
    if (!kliens->s)
        return;
    // The job's thread uses the client until it has ended; the keep-alive waits for that.
    if (_munka_fut()) {
        QTimer::singleShot(200, this, [this] {
            if (_ebren_kell)
                _ebren(true);
        });
        return;
    }
    ebren->indit();
}

bool App::kerdes(const QString& szoveg)
{
    if (beallitas.kerdes)
        return beallitas.kerdes(this, szoveg);
    return QMessageBox::question(this, QStringLiteral("Kilépés"), szoveg, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void App::closeEvent(QCloseEvent* e)
{
    if (_kilephet || !_munka_fut()) {
        _ebren(false);
        e->accept();
        return;
    }
    e->ignore();
    if (_bezarul)
        return; // already finishing: the window closes by itself
    if (!kerdes(_kilepes_kerdes))
        return;
    _bezarul = true;
    _megszakit();
    if (p_szazalek)
        p_szazalek->setText(QStringLiteral("Befejezés folyamatban, a program mindjárt kilép..."));
    _log(QStringLiteral("Kilépés: a program lezárja a munkát, aztán kilép."));
    _bezaras_ora.start();
    _bezaras_var();
}

// Waits for the aborted job without blocking the window. A job that has begun a step that
// must not be cut off (writing and closing the archive, the logout) is waited for however long
// that takes, and the log says why; otherwise the wait is bounded, for nothing is lost there.
void App::_bezaras_var()
{
    const QString zaro = q->zaro_lepes();
    if (!zaro.isEmpty() && zaro != _zaro_lepes) {
        _zaro_lepes = zaro;
        _log(zaro);
    }
    const bool lejart = zaro.isEmpty() && _bezaras_ora.elapsed() >= beallitas.bezaras_varakozas_ms;
    if (!_munka_fut() || lejart) {
        // What the job said last (how many messages it kept) reaches the log even when the
        // screen's poll did not come round again before the job ended.
        while (std::optional<Uzenet> u = q->vesz())
            if (u->tipus == QLatin1String("status"))
                _log(u->szoveg);
        _kilephet = true;
        close();
        return;
    }
    QTimer::singleShot(100, this, [this] { _bezaras_var(); });
}

void App::_tisztit()
{
    QLayout* l = tartalom->layout();
    while (QLayoutItem* it = l->takeAt(0)) {
        if (QWidget* w = it->widget())
            delete w;
        else if (QLayout* al = it->layout()) {
            // Widgets inside nested rows belong to tartalom too.
            while (QLayoutItem* b = al->takeAt(0)) {
                delete b->widget();
                delete b;
            }
        }
        delete it;
    }
    for (QWidget* w : tartalom->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete w;
}

void App::_cim(const QString& szoveg, const QString& alcim)
{
    auto* l = static_cast<QVBoxLayout*>(tartalom->layout());
    auto* c = felirat(szoveg, betu(QStringLiteral("Segoe UI"), 15, true), QStringLiteral("#1a1a2e"),
                      QLatin1String(SZIN_HATTER));
    c->setObjectName(QStringLiteral("cim"));
    l->addWidget(c);
    if (!alcim.isEmpty()) {
        auto* a = felirat(alcim, betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#555"),
                          QLatin1String(SZIN_HATTER), 560);
        a->setObjectName(QStringLiteral("alcim"));
        elhelyez(l, a, 2, 14, true);
    }
}

void App::bongeszo_nyit(const QUrl& url)
{
    if (beallitas.bongeszo)
        beallitas.bongeszo(url);
    else
        QDesktopServices::openUrl(url);
}

void App::uzenet_doboz(bool hiba, const QString& cim, const QString& szoveg)
{
    if (beallitas.uzenet_doboz)
        beallitas.uzenet_doboz(this, hiba, cim, szoveg);
    else if (hiba)
        QMessageBox::critical(this, cim, szoveg);
    else
        QMessageBox::information(this, cim, szoveg);
}

} // namespace varkonda
