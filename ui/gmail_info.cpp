// The Gmail setup screen: how to get an app password, the two fields, and the start of the import.
#include "ui/gmail_info.h"

#include "ui/cim_masolo.h"
#include "ui/program_adatok.h"
#include "ui/stilus.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace varkonda {

namespace {

// Lays out the form once, in the constructor, in one of two arrangements, and afterwards reaches
// its surroundings through signals. The start buttons check the typed text and emit it only when
// it passes; results come back as calls that set the status lines. While a Google sign-in is
// waited for, google_var locks the address, and the visible "Mégse" marks that state. The widgets
// of that sign-in exist only when the screen was built with google_is, so google_var and
// google_hiba belong to that arrangement alone.
const QString LEPESEK = QStringLiteral(
    "1.  Kattints lentre: „Kétlépcsős azonosítás megnyitása”, és kapcsold be (ha már be van kapcsolva, ugorj a 2. "
    "pontra).\n\n"
    "2.  Kattints: „App-jelszó létrehozása”. Írj be egy nevet (pl. Citromail), és a Google ad egy 16 karakteres "
    "jelszót.\n\n"
    "3.  Ezt a 16 karaktert írd be lent az „App-jelszó” mezőbe, a Gmail-címeddel együtt.");

} // namespace

// Both arrangements end in the same app password part; google_is decides what stands above it.
// With it the address comes first, then the Google button, its status line and the copy row;
// without it the steps come first and the address stands just above the app password. Either way
// e_gmail is created and masolo placed exactly once, which the code after the branches relies on.
GmailKepernyo::GmailKepernyo(bool google_is, QWidget* szulo)
    : Kepernyo(QStringLiteral("Költöztetés Gmailbe — előkészület"),
               google_is ? QStringLiteral("A legegyszerűbb: add meg a Gmail-címed, és jelentkezz be a Google-fiókoddal "
                                          "a böngészőben. A jelszavad a Google oldalán marad, a program nem látja.")
                         : QStringLiteral("A Gmail biztonsági okból nem a sima jelszavadat kéri, hanem egy külön "
                                          "„App-jelszót”. Ezt pár perc létrehozni — vezetlek:"),
               szulo)
{
    QVBoxLayout* l = oszlop();
    const QFont f10 = betu(QStringLiteral("Segoe UI"), 10);
    // A page the browser would not open is offered to copy next to what opened it.
    masolo = new CimMasolo;

    if (google_is) {
        // The address first: the Google page is asked to offer that account, and IMAP signs in
        // with it.
        elhelyez(l, felirat(QStringLiteral("Gmail-cím:"), f10, QString(), QLatin1String(SZIN_HATTER)), 0, 0, true);
        e_gmail = mezo(l, QStringLiteral("e_gmail"), 10);
        QHBoxLayout* sor = nullptr;
        auto* r = gombsor(sor, QLatin1String(SZIN_HATTER));
        b_google = new QPushButton(QStringLiteral("Bejelentkezés Google-fiókkal  →"));
        b_google->setObjectName(QStringLiteral("b_google"));
        connect(b_google, &QPushButton::clicked, this, [this] { google(); });
        b_megse = new QPushButton(QStringLiteral("Mégse"));
        b_megse->setObjectName(QStringLiteral("b_megse"));
        // Hidden by an explicit call, it stays hidden when the screen itself is shown, until
        // google_var(true) brings it out.
        b_megse->hide();
        connect(b_megse, &QPushButton::clicked, this, &GmailKepernyo::megseKert);
        sor->addWidget(b_google);
        sor->addSpacing(8);
        sor->addWidget(b_megse);
        sor->addStretch(1);
        elhelyez(l, r, 0, 6, true);
        google_allapot = felirat(QString(), f10, QStringLiteral("#333"), QLatin1String(SZIN_HATTER), 560);
        google_allapot->setObjectName(QStringLiteral("google_allapot"));
        google_allapot->setWordWrap(true);
        elhelyez(l, google_allapot, 0, 14, true);
        elhelyez(l, masolo, 0, 10, true);
        elhelyez(l,
                 felirat(QStringLiteral("Vagy app-jelszóval, ha a fiókodban kétlépcsős azonosítás van bekapcsolva:"),
                         betu(QStringLiteral("Segoe UI"), 10, true), QString(), QLatin1String(SZIN_HATTER)),
                 0, 8, true);
    }

    auto* lepesek = felirat(LEPESEK, f10, QStringLiteral("#333"), QLatin1String(SZIN_HATTER), 560);
    lepesek->setObjectName(QStringLiteral("lepesek"));
    elhelyez(l, lepesek, 0, 10, true);

    QHBoxLayout* sor2 = nullptr;
    auto* r2 = gombsor(sor2, QLatin1String(SZIN_HATTER));
    auto* b_ketlepcsos = new QPushButton(QStringLiteral("🔒 Kétlépcsős azonosítás megnyitása"));
    b_ketlepcsos->setObjectName(QStringLiteral("b_ketlepcsos"));
    // Only a request goes out: the screen opens no browser itself, and a page that did not open
    // comes back through bongeszo_nem_nyilt.
    connect(b_ketlepcsos, &QPushButton::clicked, this,
            [this] { emit bongeszoKert(QUrl(QString::fromLatin1(KETLEPCSOS_URL))); });
    auto* b_appjelszo = new QPushButton(QStringLiteral("🔑 App-jelszó létrehozása"));
    b_appjelszo->setObjectName(QStringLiteral("b_appjelszo"));
    connect(b_appjelszo, &QPushButton::clicked, this,
            [this] { emit bongeszoKert(QUrl(QString::fromLatin1(APPJELSZO_URL))); });
    sor2->addWidget(b_ketlepcsos);
    sor2->addSpacing(8);
    sor2->addWidget(b_appjelszo);
    sor2->addStretch(1);
    elhelyez(l, r2, 0, 14, true);
    if (!google_is)
        elhelyez(l, masolo, 0, 10, true);

    if (!google_is) {
        elhelyez(l, felirat(QStringLiteral("Gmail-cím:"), f10, QString(), QLatin1String(SZIN_HATTER)), 0, 0, true);
        e_gmail = mezo(l, QStringLiteral("e_gmail"), 10);
    }

    elhelyez(l, felirat(QStringLiteral("App-jelszó (16 karakter):"), f10, QString(), QLatin1String(SZIN_HATTER)), 0, 0,
             true);
    e_appjelszo = mezo(l, QStringLiteral("e_appjelszo"), 16);
    e_appjelszo->setEchoMode(QLineEdit::Password);
    e_appjelszo->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 9679; }")); // "●"

    QHBoxLayout* sor7 = nullptr;
    auto* r7 = gombsor(sor7, QLatin1String(SZIN_HATTER));
    auto* b_vissza = new QPushButton(QStringLiteral("←  Vissza"));
    b_vissza->setObjectName(QStringLiteral("b_vissza"));
    connect(b_vissza, &QPushButton::clicked, this, &GmailKepernyo::visszaKert);
    auto* b_indit = new QPushButton(QStringLiteral("Költöztetés indítása  →"));
    b_indit->setObjectName(QStringLiteral("b_indit"));
    connect(b_indit, &QPushButton::clicked, this, [this] { indit(); });
    sor7->addWidget(b_vissza);
    sor7->addStretch(1);
    sor7->addWidget(b_indit);
    elhelyez(l, r7, 0, 0, true);
    // With the Google sign-in offered, Enter in the address signs in there; in the app
    // password it starts the import.
    billentyuk(e_gmail, b_indit, b_vissza);
    if (b_google)
        enter_gomb(e_gmail, b_google);

    // The message is one line, centred in the screen's width.
    allapot2 = felirat(QString(), f10, QStringLiteral("#b00020"), QLatin1String(SZIN_HATTER));
    allapot2->setObjectName(QStringLiteral("allapot2"));
    allapot2->setWordWrap(true);
    allapot2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    elhelyez(l, allapot2, 12, 0, true);
    l->addStretch(1);
}

// Runs only from b_google, which is built together with google_allapot, so the status line needs
// no null check. The "@" test catches an empty field and a bare name: " valaki " is trimmed and
// refused. The waiting state is not set here but by google_var.
void GmailKepernyo::google()
{
    const QString cim = e_gmail->text().trimmed();
    if (!cim.contains(u'@')) {
        google_allapot->setText(QStringLiteral("Add meg a Gmail-címet, amellyel bejelentkezel."));
        return;
    }
    emit googleKert(cim);
}

GmailKepernyo::Mezok GmailKepernyo::mezok() const
{
    return {e_gmail->text(), e_appjelszo->text()};
}

void GmailKepernyo::kitolt(const Mezok& m)
{
    e_gmail->setText(m.cim);
    e_appjelszo->setText(m.jelszo);
}

void GmailKepernyo::elutasitva()
{
    e_appjelszo->clear();
    allapot2->setText(QStringLiteral("A Gmail nem fogadta el a címet vagy az app-jelszót, ezért az app-jelszót "
                                     "töröltem: nézd meg a címet, és írd be újra az app-jelszót."));
}

// The page may be a setup page as well as the sign-in, so the status line changes only while
// "Mégse" is visible; otherwise the address to copy is enough. During a sign-in this has to come
// after google_var(true), which hides the copy row and writes its own text.
void GmailKepernyo::bongeszo_nem_nyilt(const QUrl& url)
{
    masolo->mutat(url);
    if (b_megse && b_megse->isVisible())
        google_allapot->setText(QStringLiteral("A program a Google bejelentkezésére vár: nyisd meg a lenti címet a "
                                               "böngésződben, jelentkezz be, és engedélyezd a hozzáférést."));
}

void GmailKepernyo::google_var(bool var)
{
    // Hidden at the start and at the end of the wait, so that an address offered for an earlier
    // page does not stay beside a new sign-in or a finished one.
    masolo->elrejt();
    b_google->setEnabled(!var);
    b_megse->setVisible(var);
    e_gmail->setEnabled(!var);
    // Ending the wait leaves the old text in place, so the caller sets the closing one, as
    // google_hiba does.
    if (var)
        google_allapot->setText(QStringLiteral("A Google bejelentkezési oldala a böngésződben nyílik meg: jelentkezz "
                                               "be, és engedélyezd a hozzáférést. A program addig vár."));
}

void GmailKepernyo::google_hiba(const QString& szoveg)
{
    google_var(false);
    google_allapot->setText(szoveg.isEmpty() ? QStringLiteral("A bejelentkezés megszakítva.") : szoveg);
}

void GmailKepernyo::indit()
{
    const QString cim = e_gmail->text().trimmed();
    // Trimmed at the ends only: inner spaces stay in what is emitted and are left out just for the
    // count.
    const QString jelszo = e_appjelszo->text().trimmed();
    // Only the spaces that the Google page shows between the groups are left out of the count.
    const qsizetype hossz = QString(jelszo).remove(u' ').toUcs4().size();
    // "abcd efgh ijkl mnop" has 19 characters and counts as 16; "abcd efgh ijk" counts as 11 and
    // is refused. toUcs4 makes a character of two UTF-16 units count once. The length has a lower
    // bound of 12 and no upper one.
    if (!cim.contains(u'@') || hossz < 12) {
        allapot2->setText(QStringLiteral("Add meg a Gmail-címet és a 16 karakteres app-jelszót."));
        return;
    }
    emit inditasKert(cim, jelszo);
}

} // namespace varkonda
