#include "ui/folyamat.h"

#include "ui/mappa_valasztas.h"
#include "ui/stilus.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace varkonda {

namespace {

const QString BEFEJEZES = QStringLiteral("Befejezés folyamatban, a program mindjárt kilép...");

// The log box asks for twelve lines of its font; the layout gives it whatever height is left.
class NaploDoboz : public QPlainTextEdit {
  public:
    QSize sizeHint() const override {
        const QSize s = QPlainTextEdit::sizeHint();
        const int sorok = QFontMetrics(font()).lineSpacing() * 12;
        const int keret = 2 * frameWidth() + 2 * int(document()->documentMargin()) + contentsMargins().top() +
                          contentsMargins().bottom();
        return {s.width(), sorok + keret};
    }
};

} // namespace

FolyamatKepernyo::FolyamatKepernyo(const QString& cim, const QString& alcim, std::shared_ptr<MappaValaszto> v,
                                   const QHash<QString, qint64>& zb, QWidget* szulo)
    : Kepernyo(cim, alcim, szulo), valaszto(std::move(v)), zipben(zb) {
    QVBoxLayout* l = oszlop();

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

    log = new NaploDoboz;
    log->setObjectName(QStringLiteral("log"));
    log->setReadOnly(true);
    log->setFont(betu(QStringLiteral("Consolas"), 9));
    log->setStyleSheet(
        QStringLiteral("QPlainTextEdit#log { background-color: white; border: 1px solid #999; }"));
    log->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    l->addSpacing(10);
    l->addWidget(log, 1);
    l->addSpacing(4);

    // Usable at any moment: the log is what the user may need to keep, and while the job runs
    // a copy of it so far is as good as any.
    b_naplo = new QPushButton(QStringLiteral("Napló mentése…"));
    b_naplo->setObjectName(QStringLiteral("b_naplo"));
    connect(b_naplo, &QPushButton::clicked, this, &FolyamatKepernyo::naploMentesKert);
    l->addWidget(b_naplo, 0, Qt::AlignRight);
    l->addSpacing(8);

    b_megszakit = new QPushButton(QStringLiteral("Megszakítás"));
    b_megszakit->setObjectName(QStringLiteral("b_megszakit"));
    connect(b_megszakit, &QPushButton::clicked, this, [this] { megszakit(); });
    elhelyez(l, b_megszakit, 0, 0, false);

    munka_ora.start();
}

void FolyamatKepernyo::megszakit() {
    if (veget_ert_) {
        // The way back comes once the job's thread has ended, so that nothing of the job (a
        // download, its memory, a message) outlives its screen.
        if (szal_vege) {
            emit visszaKert();
        } else {
            b_megszakit->setEnabled(false);
            vissza_var = true;
        }
        return;
    }
    b_megszakit->setEnabled(false);
    // An abort while the choice is shown ends the job where it waits; the log comes back for
    // what the screen says then.
    mappa_valasztas_vege();
    emit megszakitKert();
}

void FolyamatKepernyo::naplo(const QString& sor) {
    QTextCursor c = log->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(sor + u'\n');
    log->setTextCursor(c);
    log->ensureCursorVisible();
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

QString FolyamatKepernyo::naplo_szoveg() const {
    return log->toPlainText();
}

void FolyamatKepernyo::veget_ert(const QString& felirat) {
    veget_ert_ = true;
    b_megszakit->setText(felirat);
    b_megszakit->setEnabled(true);
}

void FolyamatKepernyo::megallit() {
    if (pb->maximum() == 0) pb->setRange(0, 1);
    pb->setValue(0);
}

void FolyamatKepernyo::uzenetek(const std::vector<Uzenet>& uj) {
    if (veget_ert_) return;
    qint64 utolso_kesz = -1;
    for (const Uzenet& u : uj)
        if (!uzenet(u, utolso_kesz)) return;
    // The time left is worked out once per batch, from everything that arrived since the last.
    if (utolso_kesz >= 0 && atvitel_kezdete >= 0 && maxdb) {
        hatralevo.meres(utolso_kesz, munka_ora.elapsed() - atvitel_kezdete);
        if (const auto hatra = hatralevo.hatra(*maxdb))
            p_szazalek->setText(p_szazalek->text() + QStringLiteral("  –  ") + hatralevo_szoveg(*hatra));
    }
    if (_bezarul) p_szazalek->setText(BEFEJEZES);
}

bool FolyamatKepernyo::uzenet(const Uzenet& u, qint64& utolso_kesz) {
    if (u.tipus == QLatin1String("status")) {
        naplo(u.szoveg);
    } else if (u.tipus == QLatin1String("max")) {
        maxdb = u.szam;
        atvitel_kezdete = munka_ora.elapsed();
        pb->setRange(0, int(std::clamp<qint64>(u.szam, 1, INT_MAX)));
        pb->setValue(0);
        naplo(QStringLiteral("Összesen %1 levél. Letöltés indul...").arg(u.szam));
    } else if (u.tipus == QLatin1String("progress")) {
        pb->setValue(int(std::min<qint64>(u.szam, INT_MAX)));
        if (maxdb && *maxdb != 0) {
            p_szazalek->setText(QStringLiteral("%1 / %2  (%3%)  –  %4")
                                    .arg(u.szam)
                                    .arg(*maxdb)
                                    .arg(u.szam * 100 / *maxdb)
                                    .arg(u.szoveg));
            utolso_kesz = u.szam;
        } else {
            p_szazalek->setText(u.szoveg);
        }
    } else if (u.tipus == QLatin1String("mappak")) {
        mappa_valasztas();
    } else if (u.tipus == QLatin1String("nevjegyek")) {
        _nevjegyek = u.adat;
        _nevjegy_db = u.szam;
    } else if (u.tipus == QLatin1String("kesz")) {
        megallit();
        if (maxdb && *maxdb != 0) pb->setValue(int(std::clamp<qint64>(*maxdb, 0, pb->maximum())));
        p_szazalek->setText(QStringLiteral("Kész!"));
        const QString szoveg =
            u.szoveg + QStringLiteral("\n\nIdőtartam: ") + idotartam_szoveg(munka_ora.elapsed()) + u'.';
        naplo(szoveg);
        veget_ert(QStringLiteral("Bezárás"));
        if (!_nevjegyek.isEmpty()) nevjegy_gomb();
        emit dobozKert(false, QStringLiteral("Kész"), szoveg);
        return false;
    } else if (u.tipus == QLatin1String("hianyos")) {
        // It got to its end, but it is no success: the bar is full, the words are not.
        megallit();
        if (maxdb && *maxdb != 0) pb->setValue(int(std::clamp<qint64>(*maxdb, 0, pb->maximum())));
        p_szazalek->setText(u.szam > 0 ? QStringLiteral("Kész, de %1 levél hiányzik.").arg(u.szam)
                                       : QStringLiteral("Kész, de a névjegyek hiányoznak."));
        const QString szoveg =
            u.szoveg + QStringLiteral("\n\nIdőtartam: ") + idotartam_szoveg(munka_ora.elapsed()) + u'.';
        naplo(szoveg);
        veget_ert(QStringLiteral("Bezárás"));
        if (!_nevjegyek.isEmpty()) nevjegy_gomb();
        emit hianyosDobozKert(
            QStringLiteral("Hiányos"),
            szoveg + (u.szam > 0 ? QStringLiteral("\n\nA napló, benne a hiányzó levelek listájával, a „Napló "
                                                  "mentése…” gombbal menthető el szövegfájlba.")
                                 : QStringLiteral("\n\nA napló a „Napló mentése…” gombbal menthető el "
                                                  "szövegfájlba.")));
        return false;
    } else if (u.tipus == QLatin1String("hiba")) {
        megallit();
        naplo(QStringLiteral("HIBA: ") + u.szoveg);
        veget_ert(QStringLiteral("Vissza"));
        if (!_nevjegyek.isEmpty()) nevjegy_gomb(); // a run that failed may still have brought the contacts
        emit dobozKert(true, QStringLiteral("Hiba"), u.szoveg);
        return false;
    }
    // Any other kind is not the job's and is dropped.
    return true;
}

void FolyamatKepernyo::vege() {
    szal_vege = true;
    if (vissza_var) {
        emit visszaKert();
        return;
    }
    if (veget_ert_) return;
    // An aborted job ends without a final message; without this the screen would wait forever.
    if (pb->maximum() == 0) {
        pb->setRange(0, 1);
        pb->setValue(0);
    }
    p_szazalek->setText(QStringLiteral("Megszakítva."));
    veget_ert(QStringLiteral("Vissza"));
}

void FolyamatKepernyo::bezarul() {
    _bezarul = true;
    b_megszakit->setEnabled(false);
    p_szazalek->setText(BEFEJEZES);
    naplo(QStringLiteral("Kilépés: a program lezárja a munkát, aztán kilép."));
}

void FolyamatKepernyo::zaro_lepes(const QString& miert) {
    naplo(miert);
}

void FolyamatKepernyo::mappa_valasztas() {
    if (!valaszto || valasztas_panel || veget_ert_) return;
    auto* panel = new MappaValasztas(valaszto->ajanlat(), zipben);
    valasztas_panel = panel;
    connect(panel, &MappaValasztas::inditasKert, this, [this](const std::vector<bool>& be) {
        valaszto->valaszt(be);
        mappa_valasztas_vege();
    });
    // The panel stands where the log stood and grows with the window as the log did. The
    // abort button below it stays, so that aborting and closing the window work as at any
    // other moment.
    auto* l = oszlop();
    log->hide();
    b_naplo->hide(); // the log it saves is not on the screen
    l->insertWidget(l->indexOf(log), panel, 1);
    pb->setRange(0, 1);
    pb->setValue(0);
    p_szazalek->setText(QStringLiteral("Mappák kiválasztása..."));
}

void FolyamatKepernyo::mappa_valasztas_vege() {
    if (!valasztas_panel) return;
    // Out of the window at once; deleted once the click that may have led here is over.
    valasztas_panel->hide();
    valasztas_panel->setParent(nullptr);
    valasztas_panel->deleteLater();
    valasztas_panel = nullptr;
    log->show();
    b_naplo->show();
    if (pb->maximum() == 1 && pb->value() == 0)
        pb->setRange(0, 0); // busy again while the chosen folders are listed
    p_szazalek->setText(QStringLiteral("Feltérképezés..."));
}

} // namespace varkonda
