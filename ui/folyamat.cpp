// The progress screen: the job-start sequence, the abort action and the poll of the queue.
#include "app/app.h"

#include "jobs/futtato.h"
#include "ui/stilus.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <thread>

namespace varkonda {

namespace {

constexpr int POLL_MS = 150;

// The log box asks for twelve lines of its font; the layout gives it whatever height is left.
class NaploDoboz : public QPlainTextEdit {
public:
    QSize sizeHint() const override
    {
        const QSize s = QPlainTextEdit::sizeHint();
        const int sorok = QFontMetrics(font()).lineSpacing() * 12;
        const int keret = 2 * frameWidth() + 2 * int(document()->documentMargin()) + contentsMargins().top() +
                          contentsMargins().bottom();
        return {s.width(), sorok + keret};
    }
};

// The way back from an ended job: the choice screen comes once the job's thread has ended, so
// that nothing of the job (a download, its memory, a message) outlives its screen.
void valasztasra(App* a)
{
    if (a->_munka_fut()) {
        if (a->b_megszakit)
            a->b_megszakit->setEnabled(false);
        QTimer::singleShot(50, a, [a] { valasztasra(a); });
        return;
    }
    a->q->urit();
    a->kepernyo_valasztas();
}

} // namespace

void App::_folyamat_ui()
{
    // Polls scheduled for an earlier progress screen must not touch these widgets.
    ++_folyamat_gen;
    auto* l = static_cast<QVBoxLayout*>(tartalom->layout());

    pb = new QProgressBar;
    pb->setObjectName(QStringLiteral("pb"));
    pb->setOrientation(Qt::Horizontal);
    pb->setTextVisible(false);
    pb->setRange(0, 0); // busy: the animation runs until the total is known
    elhelyez(l, pb, 6, 4, true);

    p_szazalek = felirat(QStringLiteral("Feltérképezés..."), betu(QStringLiteral("Segoe UI"), 10),
                         QStringLiteral("#333"), QLatin1String(SZIN_HATTER));
    p_szazalek->setObjectName(QStringLiteral("p_szazalek"));
    elhelyez(l, p_szazalek, 0, 0, false);

    auto* naplo = new NaploDoboz;
    log = naplo;
    log->setObjectName(QStringLiteral("log"));
    log->setReadOnly(true);
    log->setFont(betu(QStringLiteral("Consolas"), 9));
    log->setStyleSheet(QStringLiteral("QPlainTextEdit#log { background-color: white; border: 1px solid #999; }"));
    log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    l->addSpacing(10);
    l->addWidget(log, 1);
    l->addSpacing(8);

    b_megszakit = new QPushButton(QStringLiteral("Megszakítás"));
    b_megszakit->setObjectName(QStringLiteral("b_megszakit"));
    connect(b_megszakit, &QPushButton::clicked, this, [this] { _megszakit(); });
    elhelyez(l, b_megszakit, 0, 0, false);

    _maxdb.reset();
    _nevjegyek.clear();
    _nevjegy_db = 0;
}

void App::_megszakit()
{
    leallit->set();
    if (b_megszakit)
        b_megszakit->setEnabled(false);
}

void App::_log(const QString& sor)
{
    if (!log)
        return;
    QTextCursor c = log->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(sor + u'\n');
    log->setTextCursor(c);
    log->ensureCursorVisible();
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

void App::_munka_indit(const QString& cim, const QString& alcim, const QString& kilepes_kerdes,
                       std::function<void(CitromailKliens&, UzenetSor&, const Esemeny&)> munka)
{
    // From here on the job's thread alone uses the client.
    _ebren(false);
    _tisztit();
    _cim(cim, alcim);
    _folyamat_ui();
    leallit->clear();
    q->zaro_lepes({});
    _zaro_lepes.clear();
    _kilepes_kerdes = kilepes_kerdes;
    _munka_ora.start();
    _atvitel_kezdete = -1;
    _hatralevo = {};

    // The worker holds its own references: the window may close while the job still runs,
    // and the program ends without waiting for it.
    auto vege = std::make_shared<std::atomic<bool>>(false);
    worker = vege;
    std::thread([munka = std::move(munka), k = kliens, sor = q, stop = leallit, vege] {
        biztonsagos([&] { munka(*k, *sor, *stop); }, *sor);
        vege->store(true, std::memory_order_release);
    }).detach();

    const int gen = _folyamat_gen;
    QTimer::singleShot(POLL_MS, this, [this, gen] {
        if (gen == _folyamat_gen)
            _varj_folyamat();
    });
}

void App::_varj_folyamat()
{
    if (!pb || !p_szazalek || !log || !b_megszakit)
        return; // the progress screen is gone

    // Read before draining: once the thread is known to have ended, everything it posted is
    // already in the queue, so an empty queue after this drain means it will never say more.
    const bool szal_vege = worker && worker->load(std::memory_order_acquire);

    const auto vissza = [this](const QString& felirat) {
        ++_folyamat_gen; // this screen polls no more, whatever is still scheduled
        b_megszakit->disconnect(this);
        b_megszakit->setText(felirat);
        b_megszakit->setEnabled(true);
        connect(b_megszakit, &QPushButton::clicked, this, [this] { valasztasra(this); });
    };
    const auto megallit = [this] {
        if (pb->maximum() == 0)
            pb->setRange(0, 1);
        pb->setValue(0);
    };

    qint64 utolso_kesz = -1;
    // The time left is worked out once per poll, from everything that arrived since the last.
    const auto hatralevo = [&] {
        if (utolso_kesz < 0 || _atvitel_kezdete < 0 || !_maxdb)
            return;
        _hatralevo.meres(utolso_kesz, _munka_ora.elapsed() - _atvitel_kezdete);
        if (const auto hatra = _hatralevo.hatra(*_maxdb))
            p_szazalek->setText(p_szazalek->text() + QStringLiteral("  –  ") + hatralevo_szoveg(*hatra));
    };
    while (std::optional<Uzenet> u = q->vesz()) {
        if (u->tipus == QLatin1String("status")) {
            _log(u->szoveg);
        } else if (u->tipus == QLatin1String("max")) {
            _maxdb = u->szam;
            _atvitel_kezdete = _munka_ora.elapsed();
            pb->setRange(0, int(std::clamp<qint64>(u->szam, 1, INT_MAX)));
            pb->setValue(0);
            _log(QStringLiteral("Összesen %1 levél. Letöltés indul...").arg(u->szam));
        } else if (u->tipus == QLatin1String("progress")) {
            pb->setValue(int(std::min<qint64>(u->szam, INT_MAX)));
            if (_maxdb && *_maxdb != 0) {
                p_szazalek->setText(QStringLiteral("%1 / %2  (%3%)  –  %4")
                                        .arg(u->szam)
                                        .arg(*_maxdb)
                                        .arg(u->szam * 100 / *_maxdb)
                                        .arg(u->szoveg));
                utolso_kesz = u->szam;
            } else {
                p_szazalek->setText(u->szoveg);
            }
        } else if (u->tipus == QLatin1String("mappak")) {
            _mappa_valasztas();
        } else if (u->tipus == QLatin1String("nevjegyek")) {
            _nevjegyek = u->adat;
            _nevjegy_db = u->szam;
        } else if (u->tipus == QLatin1String("kesz")) {
            megallit();
            if (_maxdb && *_maxdb != 0)
                pb->setValue(int(std::clamp<qint64>(*_maxdb, 0, pb->maximum())));
            p_szazalek->setText(QStringLiteral("Kész!"));
            const QString szoveg =
                u->szoveg + QStringLiteral("\n\nIdőtartam: ") + idotartam_szoveg(_munka_ora.elapsed()) + u'.';
            _log(szoveg);
            vissza(QStringLiteral("Bezárás"));
            if (!_nevjegyek.isEmpty())
                _nevjegy_gomb();
            _ebren(true);
            uzenet_doboz(false, QStringLiteral("Kész"), szoveg);
            return;
        } else if (u->tipus == QLatin1String("hiba")) {
            megallit();
            _log(QStringLiteral("HIBA: ") + u->szoveg);
            vissza(QStringLiteral("Vissza"));
            if (!_nevjegyek.isEmpty())
                _nevjegy_gomb(); // a run that failed may still have brought the contacts
            _ebren(true);
            uzenet_doboz(true, QStringLiteral("Hiba"), u->szoveg);
            return;
        }
        // Any other kind is not the job's and is dropped.
    }

    hatralevo();
    if (_bezarul)
        p_szazalek->setText(QStringLiteral("Befejezés folyamatban, a program mindjárt kilép..."));
    if (szal_vege) {
        // An aborted job ends without a final message; without this the screen would wait forever.
        if (pb->maximum() == 0) {
            pb->setRange(0, 1);
            pb->setValue(0);
        }
        p_szazalek->setText(QStringLiteral("Megszakítva."));
        vissza(QStringLiteral("Vissza"));
        _ebren(true);
        return;
    }

    const int gen = _folyamat_gen;
    QTimer::singleShot(POLL_MS, this, [this, gen] {
        if (gen == _folyamat_gen)
            _varj_folyamat();
    });
}

} // namespace varkonda
