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
    QSize sizeHint() const override
    {
        const QSize s = QPlainTextEdit::sizeHint();
        const int sorok = QFontMetrics(font()).lineSpacing() * 12;
        const int keret = 2 * frameWidth() + 2 * int(document()->documentMargin()) + contentsMargins().top() +
                          contentsMargins().bottom();
        return {s.width(), sorok + keret};
    }
};

} // namespace

FolyamatKepernyo::FolyamatKepernyo(const QString& cim, const QString& alcim, const QHash<QString, qint64>& zb,
                                   QWidget* szulo)
    : Kepernyo(cim, alcim, szulo), zipben(zb)
{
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
    log->setStyleSheet(QStringLiteral("QPlainTextEdit#log { background-color: white; border: 1px solid #999; }"));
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

    // Shown while the job waits for the webmail to come back: the log line says since when and
    // when it asks next; this asks now.
    b_ujra_most = new QPushButton(QStringLiteral("Újra most"));
    b_ujra_most->setObjectName(QStringLiteral("b_ujra_most"));
    b_ujra_most->setVisible(false);
    connect(b_ujra_most, &QPushButton::clicked, this, [this] {
        b_ujra_most->setEnabled(false);
        emit ujraMostKert();
    });
    elhelyez(l, b_ujra_most, 0, 4, false);

    b_megszakit = new QPushButton(QStringLiteral("Megszakítás"));
    b_megszakit->setObjectName(QStringLiteral("b_megszakit"));
    connect(b_megszakit, &QPushButton::clicked, this, [this] { megszakit(); });
    elhelyez(l, b_megszakit, 0, 0, false);

    munka_ora.start();
    talca_.allapot = TalcaAllapot::Foglalt; // told by talca_ujra once someone listens
}

void FolyamatKepernyo::talca(TalcaAllapot a, qint64 kesz, qint64 osszes)
{
    if (a != TalcaAllapot::Halad)
        kesz = osszes = 0;
    if (talca_.allapot == a && talca_.kesz == kesz && talca_.osszes == osszes)
        return;
    talca_ = {a, kesz, osszes};
    emit talcaValtozott(a, kesz, osszes);
}

void FolyamatKepernyo::talca_ujra()
{
    talca_.kesz = talca_.osszes = -1;
    if (fut())
        talca_fut();
    else
        talca(talca_.allapot);
}

void FolyamatKepernyo::talca_fut()
{
    if (valasztas_panel || varakozik)
        talca(TalcaAllapot::Var);
    else if (maxdb)
        talca(TalcaAllapot::Halad, std::max(pb->value(), 0), *maxdb);
    else
        talca(TalcaAllapot::Foglalt);
}

bool FolyamatKepernyo::fut() const
{
    return allapot == Allapot::Fut || allapot == Allapot::Megszakitas || allapot == Allapot::Bezarul;
}

void FolyamatKepernyo::megszakit()
{
    switch (allapot) {
    case Allapot::Fut:
        allapot = Allapot::Megszakitas;
        b_megszakit->setEnabled(false);
        // An abort while the choice is shown ends the job where it waits; the log comes back
        // for what the screen says then.
        mappa_valasztas_vege();
        emit megszakitKert();
        return;
    case Allapot::Vegzett:
        // The way back comes once the job's thread has ended, so that nothing of the job (a
        // download, its memory, a message) outlives its screen.
        allapot = Allapot::VisszaVar;
        b_megszakit->setEnabled(false);
        return;
    case Allapot::Lezarult:
        emit visszaKert();
        return;
    case Allapot::Megszakitas:
    case Allapot::Bezarul:
    case Allapot::VisszaVar:
        return; // the button is disabled in these
    }
}

void FolyamatKepernyo::naplo(const QString& sor)
{
    QTextCursor c = log->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(sor + u'\n');
    log->setTextCursor(c);
    log->ensureCursorVisible();
    log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
}

QString FolyamatKepernyo::naplo_szoveg() const
{
    return log->toPlainText();
}

void FolyamatKepernyo::veget_ert(const QString& felirat)
{
    // "Do not close the window until it is done" belongs to the running job.
    if (auto* a = findChild<QLabel*>(QStringLiteral("alcim")))
        a->hide();
    allapot = Allapot::Vegzett;
    b_megszakit->setText(felirat);
    b_megszakit->setEnabled(true);
}

void FolyamatKepernyo::megallit()
{
    if (pb->maximum() == 0)
        pb->setRange(0, 1);
    pb->setValue(0);
}

void FolyamatKepernyo::uzenetek(const std::vector<Uzenet>& uj)
{
    if (!fut())
        return;
    qint64 utolso_kesz = -1;
    for (const Uzenet& u : uj)
        if (!uzenet(u, utolso_kesz))
            return;
    // The time left is worked out once per batch, from everything that arrived since the last.
    if (utolso_kesz >= 0 && atvitel_kezdete >= 0 && maxdb) {
        hatralevo.meres(utolso_kesz, munka_ora.elapsed() - atvitel_kezdete);
        if (const auto hatra = hatralevo.hatra(*maxdb))
            p_szazalek->setText(p_szazalek->text() + QStringLiteral("  –  ") + hatralevo_szoveg(*hatra));
    }
    if (allapot == Allapot::Bezarul)
        p_szazalek->setText(BEFEJEZES);
    talca_fut();
}

bool FolyamatKepernyo::uzenet(const Uzenet& u, qint64& utolso_kesz)
{
    if (!u.folytathato.isEmpty()) {
        folytathato = u.folytathato;
        folytathato_szoveg = u.szoveg;
        folytathato_hiba = u.fajta == Uzenet::Fajta::Hiba;
    }
    // A wait shows "Újra most" until the next message says the job goes on (or ends).
    const bool var = u.fajta == Uzenet::Fajta::Status && u.szoveg.startsWith(QStringLiteral("Várakozás: "));
    varakozik = var;
    b_ujra_most->setVisible(var && allapot == Allapot::Fut);
    b_ujra_most->setEnabled(var);
    switch (u.fajta) {
    case Uzenet::Fajta::Status:
        naplo(u.szoveg);
        return true;
    case Uzenet::Fajta::Max:
        maxdb = u.szam;
        atvitel_kezdete = munka_ora.elapsed();
        pb->setRange(0, int(std::clamp<qint64>(u.szam, 1, INT_MAX)));
        pb->setValue(0);
        naplo(QStringLiteral("Összesen %1 levél. Letöltés indul...").arg(u.szam));
        return true;
    case Uzenet::Fajta::Progress:
        pb->setValue(int(std::min<qint64>(u.szam, INT_MAX)));
        if (maxdb && *maxdb != 0) {
            // Before any message has made it there is no "where" to name, only the count.
            p_szazalek->setText(QStringLiteral("%1 / %2  (%3%)").arg(u.szam).arg(*maxdb).arg(u.szam * 100 / *maxdb) +
                                (u.szoveg.isEmpty() ? QString() : QStringLiteral("  –  ") + u.szoveg));
            utolso_kesz = u.szam;
        } else {
            p_szazalek->setText(u.szoveg);
        }
        return true;
    case Uzenet::Fajta::Mappak:
        return true; // the controller answers it with the folders (mappa_valasztas)
    case Uzenet::Fajta::Nevjegyek:
        nevjegyek_ = u.adat;
        nevjegy_db_ = u.szam;
        return true;
    case Uzenet::Fajta::Kesz: {
        megallit();
        if (maxdb && *maxdb != 0)
            pb->setValue(int(std::clamp<qint64>(*maxdb, 0, pb->maximum())));
        p_szazalek->setText(QStringLiteral("Kész!"));
        const QString szoveg =
            u.szoveg + QStringLiteral("\n\nIdőtartam: ") + idotartam_szoveg(munka_ora.elapsed()) + u'.';
        naplo(szoveg);
        veget_ert(QStringLiteral("Bezárás"));
        if (!nevjegyek_.isEmpty())
            nevjegy_gomb();
        talca(TalcaAllapot::Nincs);
        emit figyelemKert();
        emit dobozKert(false, QStringLiteral("Kész"), szoveg);
        return false;
    }
    case Uzenet::Fajta::Hianyos: {
        // It got to its end, but it is no success: the bar is full, the words are not.
        megallit();
        if (maxdb && *maxdb != 0)
            pb->setValue(int(std::clamp<qint64>(*maxdb, 0, pb->maximum())));
        p_szazalek->setText(u.szam > 0 ? QStringLiteral("Kész, de %1 levél hiányzik.").arg(u.szam)
                                       : QStringLiteral("Kész, de a névjegyek hiányoznak."));
        const QString szoveg =
            u.szoveg + QStringLiteral("\n\nIdőtartam: ") + idotartam_szoveg(munka_ora.elapsed()) + u'.';
        naplo(szoveg);
        veget_ert(QStringLiteral("Bezárás"));
        if (!nevjegyek_.isEmpty())
            nevjegy_gomb();
        // Red: the run is not what it should have been, and the log says what is missing.
        talca(TalcaAllapot::Hiba);
        emit figyelemKert();
        emit hianyosDobozKert(
            QStringLiteral("Hiányos"),
            szoveg + (u.szam > 0 ? QStringLiteral("\n\nA napló, benne a hiányzó levelek listájával, a „Napló "
                                                  "mentése…” gombbal menthető el szövegfájlba.")
                                 : QStringLiteral("\n\nA napló a „Napló mentése…” gombbal menthető el "
                                                  "szövegfájlba.")));
        return false;
    }
    case Uzenet::Fajta::Hiba: {
        // The bar stops where the run got to: a failed run keeps its count.
        const int ertek = pb->maximum() > 0 ? pb->value() : 0;
        megallit();
        pb->setValue(std::max(ertek, 0));
        naplo(QStringLiteral("HIBA: ") + u.szoveg);
        veget_ert(QStringLiteral("Vissza"));
        if (!nevjegyek_.isEmpty())
            nevjegy_gomb(); // a run that failed may still have brought the contacts
        talca(TalcaAllapot::Hiba);
        emit figyelemKert();
        if (folytathato.isEmpty())
            emit dobozKert(true, QStringLiteral("Hiba"), u.szoveg);
        return false;
    }
    }
    return true;
}

void FolyamatKepernyo::reszleges_doboz()
{
    if (folytathato.isEmpty())
        return;
    emit reszlegesDobozKert(folytathato_hiba, folytathato_hiba ? QStringLiteral("Hiba") : QStringLiteral("Megszakítva"),
                            folytathato_szoveg, folytathato);
    folytathato.clear();
}

void FolyamatKepernyo::vege()
{
    if (allapot == Allapot::VisszaVar) {
        allapot = Allapot::Lezarult;
        reszleges_doboz();
        emit visszaKert();
        return;
    }
    if (allapot == Allapot::Vegzett) {
        allapot = Allapot::Lezarult;
        reszleges_doboz();
        return;
    }
    // An aborted job ends without a final message; without this the screen would wait forever.
    if (pb->maximum() == 0) {
        pb->setRange(0, 1);
        pb->setValue(0);
    }
    p_szazalek->setText(QStringLiteral("Megszakítva."));
    veget_ert(QStringLiteral("Vissza"));
    // A window that closes asks nothing more; the log has said where the archive is.
    const bool bezarul = allapot == Allapot::Bezarul;
    allapot = Allapot::Lezarult;
    talca(TalcaAllapot::Nincs);
    if (!bezarul) {
        emit figyelemKert();
        reszleges_doboz();
    }
}

void FolyamatKepernyo::bezarul()
{
    if (allapot == Allapot::Lezarult)
        return;
    // A job that has told its end may still be logging out: the button waits with the rest.
    if (fut())
        allapot = Allapot::Bezarul;
    b_megszakit->setEnabled(false);
    p_szazalek->setText(BEFEJEZES);
    naplo(QStringLiteral("Kilépés: a program lezárja a munkát, aztán kilép."));
}

void FolyamatKepernyo::zaro_lepes(const QString& miert)
{
    naplo(miert);
}

void FolyamatKepernyo::mappa_valasztas(const std::vector<AjanlottMappa>& mappak)
{
    if (valasztas_panel || allapot != Allapot::Fut)
        return;
    auto* panel = new MappaValasztas(mappak, zipben, keret);
    valasztas_panel = panel;
    connect(panel, &MappaValasztas::inditasKert, this, [this](const std::vector<bool>& be) {
        emit mappakValasztva(be);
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
    talca_fut();
    emit figyelemKert();
}

void FolyamatKepernyo::mappa_valasztas_vege()
{
    if (!valasztas_panel)
        return;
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
    if (fut())
        talca_fut();
}

// Gmail's IMAP carries no contacts: the final screen offers the webmail's vCard export as a file
// that Google Contacts can import.
void FolyamatKepernyo::mappa_gomb()
{
    auto* l = oszlop();
    const int hol = l->indexOf(b_megszakit);
    if (hol < 0 || findChild<QPushButton*>(QStringLiteral("b_mappa")))
        return;
    auto* b_mappa = new QPushButton(QStringLiteral("📂 Mappa megnyitása"));
    b_mappa->setObjectName(QStringLiteral("b_mappa"));
    connect(b_mappa, &QPushButton::clicked, this, &FolyamatKepernyo::mappaMegnyitasKert);
    l->insertSpacing(hol, 8);
    l->insertWidget(hol, b_mappa, 0, Qt::AlignLeft);
}

void FolyamatKepernyo::sugo_gomb()
{
    auto* l = oszlop();
    const int hol = l->indexOf(b_megszakit);
    if (hol < 0 || findChild<QPushButton*>(QStringLiteral("b_sugo_zip")))
        return;
    auto* b = new QPushButton(QStringLiteral("❓ Hogyan nyisd meg?"));
    b->setObjectName(QStringLiteral("b_sugo_zip"));
    connect(b, &QPushButton::clicked, this, &FolyamatKepernyo::sugoKert);
    l->insertSpacing(hol, 8);
    l->insertWidget(hol, b, 0, Qt::AlignLeft);
}

void FolyamatKepernyo::nevjegy_gomb()
{
    auto* l = oszlop();
    const int hol = l->indexOf(b_megszakit);
    if (hol < 0)
        return;

    auto* b_nevjegyek = new QPushButton(QStringLiteral("Névjegyek mentése…"));
    b_nevjegyek->setObjectName(QStringLiteral("b_nevjegyek"));
    connect(b_nevjegyek, &QPushButton::clicked, this, &FolyamatKepernyo::nevjegyMentesKert);

    auto* sugo = felirat(QStringLiteral("A citromailes címjegyzék %1 névjegye. A Google Névjegyekbe a "
                                        "contacts.google.com oldal Importálás pontjával töltheted be a mentett "
                                        "fájlt.")
                             .arg(nevjegy_db_),
                         betu(QStringLiteral("Segoe UI"), 9), QStringLiteral("#333"), QLatin1String(SZIN_HATTER));
    sugo->setObjectName(QStringLiteral("nevjegy_sugo"));
    sugo->setWordWrap(true);

    // Above the button that leaves the screen: saving is the last thing to do here.
    l->insertWidget(hol, sugo);
    l->insertSpacing(hol, 4);
    l->insertWidget(hol, b_nevjegyek, 0, Qt::AlignLeft);
    l->insertSpacing(hol + 3, 10);
}

} // namespace varkonda
