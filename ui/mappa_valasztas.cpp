/*
 * Shows one checkbox per offered folder, keeps a running total of what is ticked, and reports the
 * choice as flags when the start button is clicked. The constructor builds the whole panel; after
 * that its lambdas do the work. Each change of a checkbox runs frissit, which recounts everything
 * from the boxes and rewrites the summary, the estimate in days and the state of the start button.
 * Box i belongs to mappak[i] throughout, and the emitted flags keep that order.
 */
#include "ui/mappa_valasztas.h"

#include "ui/stilus.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace varkonda {

namespace {

// "640 B", "12 KB", "3,4 MB", "1,2 GB": the figures are estimates, so one decimal is enough.
QString meret_szoveg(qint64 b)
{
    // The Hungarian locale gives the decimal comma whatever the system's language is: 1572864
    // bytes become "1,5 MB". Kilobytes are rounded to whole numbers by adding half a unit first,
    // so 1536 bytes give (1536 + 512) / 1024 = "2 KB".
    const QLocale hu(QLocale::Hungarian, QLocale::Hungary);
    if (b < 1024)
        return QStringLiteral("%1 B").arg(b);
    if (b < 1024 * 1024)
        return QStringLiteral("%1 KB").arg((b + 512) / 1024);
    if (b < qint64(1024) * 1024 * 1024)
        return hu.toString(double(b) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    return hu.toString(double(b) / (1024.0 * 1024.0 * 1024.0), 'f', 1) + QStringLiteral(" GB");
}

QString mappa_szoveg(const AjanlottMappa& m)
{
    QString t = m.nev + QStringLiteral("  —  ");
    t += m.db ? QStringLiteral("%1 levél").arg(*m.db) : QStringLiteral("ismeretlen számú levél");
    // A folder known to be empty shows no size; one whose count is unknown still shows its size if
    // there is one.
    if (m.meret && (!m.db || *m.db > 0))
        t += QStringLiteral(", kb. ") + meret_szoveg(*m.meret);
    return t;
}

// The note of a folder in a continued archive. "Whole" is told by the count alone: the choice
// comes after the first page of each list, before every uid is known; the job downloads
// whatever the folder still lacks all the same.
QString zip_megjegyzes(const AjanlottMappa& m, qint64 zipben)
{
    // With 120 messages in the folder, 120 or more in the ZIP reads as whole and 40 gives "ebből
    // 40". A folder of unknown count is never called whole.
    if (m.db && *m.db > 0 && zipben >= *m.db)
        return QStringLiteral("  (már teljes)");
    if (zipben > 0)
        return QStringLiteral("  (ebből %1 már a ZIP-ben)").arg(zipben);
    return {};
}

// How long the chosen bytes take at the target's daily cap, and that the wait needs no one:
// whole days, rounded up, since the cap lifts a day after it was reached.
QString napok_szoveg(qint64 bajt, qint64 keret_bajt)
{
    // A round figure says it plainly: "500 MB", not "500,0 MB".
    QString keret = meret_szoveg(keret_bajt);
    keret.replace(QStringLiteral(",0 "), QStringLiteral(" "));
    QString t;
    // keret_bajt must be above zero, as it is the divisor below; the constructor makes the label
    // only for such a cap. With a cap of 500 MB, 300 MB is "less than a day", exactly 500 MB is 1
    // day and 501 MB is 2, because adding the cap less one byte rounds the division up.
    if (bajt <= 0)
        t = QStringLiteral("A Gmail naponta kb. %1-ot fogad.").arg(keret);
    else if (bajt < keret_bajt)
        t = QStringLiteral("A Gmail napi kerete (kb. %1) mellett ez kevesebb mint egy nap.").arg(keret);
    else
        t = QStringLiteral("A Gmail napi kerete (kb. %1) mellett ez kb. %2 nap.")
                .arg(keret)
                .arg((bajt + keret_bajt - 1) / keret_bajt);
    return t + QStringLiteral(" Ha betelik a keret, a program kivár, és magától folytatja: csak hagyd nyitva.");
}

} // namespace

MappaValasztas::MappaValasztas(const std::vector<AjanlottMappa>& mappak, const QHash<QString, qint64>& zipben,
                               std::optional<qint64> napi_keret, QWidget* szulo)
    : QFrame(szulo)
{
    // An empty hash means a fresh archive, and then no text mentions the ZIP. In a continued one,
    // a folder id missing from the hash counts as 0 messages held.
    const bool folytatas = !zipben.isEmpty();
    auto* panel = this;
    panel->setObjectName(QStringLiteral("mappa_valasztas"));
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    QString magyar = QStringLiteral("Válaszd ki, mely mappák kerüljenek sorra. A kihagyott mappák leveleit "
                                    "a program nem tölti le és nem viszi át.");
    if (folytatas)
        magyar += QStringLiteral(" A ZIP-ben már meglévő leveleket nem tölti le újra: a már teljes mappák is "
                                 "maradhatnak kijelölve, így az azóta érkezett leveleik is bekerülnek.");
    auto* magyarazat =
        felirat(magyar, betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#333"), QLatin1String(SZIN_HATTER), 560);
    elhelyez(pl, magyarazat, 0, 6, true);

    auto* lista = new QWidget;
    lista->setObjectName(QStringLiteral("mappa_lista"));
    lista->setStyleSheet(QStringLiteral("#mappa_lista { background-color: white; }"));
    auto* ll = new QVBoxLayout(lista);
    ll->setContentsMargins(8, 6, 8, 6);
    ll->setSpacing(2);
    // The lambdas below share this one list, which has to outlive the constructor. It holds plain
    // pointers: the boxes themselves belong to the list widget through its layout. They must be
    // added in the order of mappak, since the index is the only link between a box and its folder.
    auto dobozok = std::make_shared<std::vector<QCheckBox*>>();
    for (std::size_t i = 0; i < mappak.size(); ++i) {
        auto* c = new QCheckBox(mappa_szoveg(mappak[i]) +
                                (folytatas ? zip_megjegyzes(mappak[i], zipben.value(mappak[i].id)) : QString()));
        c->setObjectName(QStringLiteral("mappa_%1").arg(i));
        c->setFont(betu(QStringLiteral("Segoe UI"), 10));
        c->setChecked(true); // Junk and Trash too: the user decides
        ll->addWidget(c);
        dobozok->push_back(c);
    }
    ll->addStretch(1);
    auto* gorgeto = new QScrollArea;
    gorgeto->setWidget(lista);
    gorgeto->setWidgetResizable(true);
    gorgeto->setStyleSheet(QStringLiteral("QScrollArea { border: 1px solid #999; background-color: white; }"));
    pl->addWidget(gorgeto, 1);

    auto* sor = new QHBoxLayout;
    sor->setContentsMargins(0, 6, 0, 0);
    auto* b_mind = new QPushButton(QStringLiteral("Mind"));
    b_mind->setObjectName(QStringLiteral("b_mind"));
    auto* b_egyik_sem = new QPushButton(QStringLiteral("Egyik sem"));
    b_egyik_sem->setObjectName(QStringLiteral("b_egyik_sem"));
    auto* osszegzes =
        felirat(QString(), betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#333"), QLatin1String(SZIN_HATTER));
    osszegzes->setObjectName(QStringLiteral("valasztas_osszeg"));
    sor->addWidget(b_mind);
    sor->addWidget(b_egyik_sem);
    sor->addSpacing(12);
    sor->addWidget(osszegzes, 1);
    pl->addLayout(sor);

    // Stays null without a positive cap. frissit checks this pointer before it reads *napi_keret,
    // so the optional is dereferenced only when it holds a value.
    QLabel* napok = nullptr;
    if (napi_keret && *napi_keret > 0) {
        napok = felirat(QString(), betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#333"),
                        QLatin1String(SZIN_HATTER), 560);
        napok->setObjectName(QStringLiteral("valasztas_napok"));
        elhelyez(pl, napok, 6, 0, true);
    }

    auto* b_inditas = new QPushButton(QStringLiteral("Indítás"));
    b_inditas->setObjectName(QStringLiteral("b_inditas"));
    elhelyez(pl, b_inditas, 10, 0, false);

    // Captured by value, because the slots run long after the constructor's reference arguments
    // may be gone. The sums start from zero at every call, so no running count can drift from the
    // boxes.
    const auto frissit = [dobozok, mappak, zipben, folytatas, osszegzes, napok, napi_keret, b_inditas] {
        qsizetype db = 0;
        qint64 levelek = 0, bajt = 0, megvan = 0;
        bool ismeretlen = false;
        for (std::size_t i = 0; i < dobozok->size(); ++i) {
            if (!(*dobozok)[i]->isChecked())
                continue;
            ++db;
            // An unknown count adds 0 and turns the total into a lower bound: ticking a folder of
            // 120 messages and one of unknown count, out of five, gives "2 / 5 mappa, legalább 120
            // levél". An unknown size also adds 0, but without such a word.
            levelek += mappak[i].db.value_or(0);
            bajt += mappak[i].meret.value_or(0);
            ismeretlen = ismeretlen || !mappak[i].db;
            megvan += zipben.value(mappak[i].id);
        }
        QString t = QStringLiteral("Kijelölve: %1 / %2 mappa, %3%4 levél")
                        .arg(db)
                        .arg(dobozok->size())
                        .arg(ismeretlen ? QStringLiteral("legalább ") : QString(), QString::number(levelek));
        if (bajt > 0)
            t += QStringLiteral(", kb. ") + meret_szoveg(bajt);
        if (folytatas && megvan > 0)
            t += QStringLiteral(", ebből %1 már a ZIP-ben").arg(megvan);
        osszegzes->setText(t);
        if (napok)
            napok->setText(napok_szoveg(bajt, *napi_keret));
        // This keeps the signal's promise that at least one flag is set: with no box ticked, or no
        // folder offered, the start button cannot be clicked.
        b_inditas->setEnabled(db > 0);
    };
    for (QCheckBox* c : *dobozok)
        connect(c, &QCheckBox::toggled, panel, frissit);
    // setChecked emits toggled only for a box that really changes, and each of those runs frissit;
    // the last one leaves the summary right for all of them.
    const auto mindet = [dobozok](bool be) {
        for (QCheckBox* c : *dobozok)
            c->setChecked(be);
    };
    connect(b_mind, &QPushButton::clicked, panel, [mindet] { mindet(true); });
    connect(b_egyik_sem, &QPushButton::clicked, panel, [mindet] { mindet(false); });
    // The flags are read from the boxes at the click, one for each folder in the order of mappak,
    // unticked ones included, so the receiver can match them by index.
    connect(b_inditas, &QPushButton::clicked, panel, [this, dobozok] {
        std::vector<bool> be;
        for (QCheckBox* c : *dobozok)
            be.push_back(c->isChecked());
        emit inditasKert(be);
    });
    // The boxes were ticked before their signals were connected, so nothing has filled the labels
    // yet; this first call does.
    frissit();
}

} // namespace varkonda
