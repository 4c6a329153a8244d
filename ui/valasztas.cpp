// The mode choice after the login, and the save dialog that starts the ZIP export.
#include "ui/valasztas.h"

#include "ui/stilus.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace varkonda {

namespace {

// One card of the choice screen: heading, description and the button that leads on, with the
// widgets of mellette (when given) in the same row after it, so that the card keeps its height.
QPushButton* kartya(QVBoxLayout* l, const QString& nev, const QString& cim, const QString& leiras,
                    const QString& gomb_szoveg, const QList<QWidget*>& mellette = {})
{
    auto* k = new QFrame;
    k->setObjectName(nev);
    k->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: white; border: 1px solid #ddd; }").arg(nev));
    // Every widget of the card keeps 16 px from its sides, inside the 1 px border. Placed straight
    // in the column, a label narrower than the card stays at the left instead of being centred.
    auto* kl = new QVBoxLayout(k);
    kl->setContentsMargins(1 + 16, 1, 1 + 16, 1);
    kl->setSpacing(0);

    auto* c = felirat(cim, betu(QStringLiteral("Segoe UI"), 13, true), QString(), QStringLiteral("white"));
    elhelyez(kl, c, 14, 2, true);
    auto* d =
        felirat(leiras, betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#555"), QStringLiteral("white"), 520);
    // Its lines keep their height when three cards share the window.
    d->setMinimumHeight(d->heightForWidth(520));
    elhelyez(kl, d, 0, 0, true);
    auto* b = new QPushButton(gomb_szoveg);
    if (mellette.isEmpty()) {
        elhelyez(kl, b, 14, 14, false);
    } else {
        kl->addSpacing(14);
        auto* sor = new QHBoxLayout;
        sor->setContentsMargins(0, 0, 0, 0);
        sor->setSpacing(8);
        sor->addWidget(b);
        for (QWidget* w : mellette)
            sor->addWidget(w);
        sor->addStretch(1);
        kl->addLayout(sor);
        kl->addSpacing(14);
    }

    elhelyez(l, k, 8, 8, true);
    return b;
}

} // namespace

QString mentes_parbeszed(QWidget* szulo, const QString& alap)
{
    QFileDialog d(szulo, QStringLiteral("Hova mentsük a ZIP-et?"), alap, QStringLiteral("ZIP fájl (*.zip)"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setDefaultSuffix(QStringLiteral("zip"));
    d.selectFile(QStringLiteral("citromail_levelek.zip"));
    // The dialog asks nothing of its own: a file that stands there gets the program's question
    // (continue an archive of its own, or replace another file only once the new one is whole).
    d.setOption(QFileDialog::DontConfirmOverwrite);
    if (d.exec() != QDialog::Accepted)
        return {};
    return d.selectedFiles().value(0);
}

ValasztasKepernyo::ValasztasKepernyo(const QString& email, QWidget* szulo, const QString& archivum)
    : Kepernyo(archivum.isEmpty() ? QStringLiteral("2. lépés — Mit szeretnél?")
                                  : QStringLiteral("2. lépés — Hova másoljuk a ZIP-mentést?"),
               archivum.isEmpty() ? QStringLiteral("Bejelentkezve mint: ") + email
                                  : QStringLiteral("ZIP-mentés: ") + archivum,
               szulo)
{
    QVBoxLayout* l = oszlop();

    // A stopped export is continued from the same card: the archive it left is picked here, or
    // found beside the path the save dialog gives.
    auto* b_folytat = new QPushButton(QStringLiteral("Félbehagyott mentés folytatása…"));
    b_folytat->setObjectName(QStringLiteral("b_zip_folytat"));
    connect(b_folytat, &QPushButton::clicked, this, &ValasztasKepernyo::folytatasKert);
    allapot = felirat(QString(), betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#555"), QStringLiteral("white"));
    allapot->setObjectName(QStringLiteral("zip_allapot"));
    allapot->hide();
    auto* b_zip = kartya(l, QStringLiteral("kartya1"), QStringLiteral("📦  Letöltés ZIP fájlba"),
                         QStringLiteral("Az összes leveledet lementi a saját gépedre egy ZIP fájlba (.eml formátum, "
                                        "mappánként rendezve). Bármelyik levelezőben megnyitható."),
                         QStringLiteral("Letöltés ZIP-be  →"), {b_folytat, allapot});
    b_zip->setObjectName(QStringLiteral("b_zip"));
    connect(b_zip, &QPushButton::clicked, this, &ValasztasKepernyo::zipKert);
    if (!archivum.isEmpty()) {
        // The messages come from the archive: only the mailboxes are left to choose.
        delete findChild<QFrame*>(QStringLiteral("kartya1"));
        allapot = nullptr;
        b_zip = nullptr; // went with its card
    }

    auto* b_gmail = kartya(l, QStringLiteral("kartya2"), QStringLiteral("✉️  Átköltöztetés Gmailbe"),
                           QStringLiteral("Az összes leveledet átmásolja egy Gmail-fiók „Citromail” címkéje alá. "
                                          "A program végigvezet a szükséges Gmail-beállításon."),
                           QStringLiteral("Költöztetés Gmailbe  →"));
    b_gmail->setObjectName(QStringLiteral("b_gmail"));
    connect(b_gmail, &QPushButton::clicked, this, &ValasztasKepernyo::gmailKert);

    auto* b_imap = kartya(l, QStringLiteral("kartya3"), QStringLiteral("📨  Másik levelezőbe (IMAP)"),
                          QStringLiteral("Bármelyik IMAP-postafiókba átmásol, egy „Citromail” mappa alá."),
                          QStringLiteral("Költöztetés másik levelezőbe  →"));
    b_imap->setObjectName(QStringLiteral("b_imap"));
    connect(b_imap, &QPushButton::clicked, this, &ValasztasKepernyo::imapKert);

    auto* b_vissza = new QPushButton(QStringLiteral("←  Vissza"));
    b_vissza->setObjectName(QStringLiteral("b_vissza"));
    connect(b_vissza, &QPushButton::clicked, this, &ValasztasKepernyo::visszaKert);
    elhelyez(l, b_vissza, 16, 0, false);
    billentyuk(b_zip ? b_zip : b_gmail, nullptr, b_vissza);
    l->addStretch(1);
}

void ValasztasKepernyo::olvasas(const QString& szoveg)
{
    const bool fut = !szoveg.isEmpty();
    // Nothing else starts while an archive is read: its answer leads on from here.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setEnabled(!fut);
    if (allapot) {
        allapot->setText(szoveg);
        allapot->setVisible(fut);
    }
    if (fut)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

} // namespace varkonda
