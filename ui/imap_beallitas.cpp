// The setup screen of the copy into another mailbox: the server, the port and the kind of
// encryption, the user name and the password; a sign-in test before anything is downloaded.
#include "ui/imap_beallitas.h"

#include "ui/cim_masolo.h"
#include "ui/stilus.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace varkonda {

namespace {

// Builds the form around a list of known providers, ismertek, in the same order as the entries of
// the provider box; the index just past its end is the entry for typed-in settings. A choice there
// runs szolgaltato_valt, which fills in the server and switches between a password and the
// Microsoft sign-in. indit checks the fields, locks the start button and emits one of two signals;
// proba_hiba unlocks the form and tells the reason of a failure. Changing the encryption can
// rewrite the port, so the order of assignments matters wherever code fills the fields.
const QString MAGYARAZAT = QStringLiteral(
    "Az adatokat a leveleződ súgójában találod („IMAP-beállítások”). A kiszolgáló többnyire imap. és a "
    "levelező "
    "domainje, a felhasználónév a teljes e-mail-címed; kétlépcsős azonosításnál alkalmazásjelszó kell.\n"
    "Az Outlook.com / Hotmail csak a Microsoft saját bejelentkezését (OAuth) fogadja el, ezt a program még "
    "nem "
    "tudja.");
const QString MAGYARAZAT_MICROSOFT = QStringLiteral(
    "Válaszd ki a leveleződet, vagy az „Egyéb” pontnál add meg az adatait: ezeket a leveleződ súgójában "
    "találod („IMAP-beállítások”). A felhasználónév többnyire a teljes e-mail-címed; kétlépcsős azonosításnál "
    "alkalmazásjelszó kell.");
const QString EGYEB = QStringLiteral("Egyéb");

const QString TLS_IMPLICIT = QStringLiteral("SSL/TLS (993)");
const QString TLS_STARTTLS = QStringLiteral("STARTTLS (143)");

} // namespace

// microsoft.elerheto() decides both the explaining text and whether the two Microsoft entries are
// listed. The form opens on the typed-in entry with port 993 and SSL/TLS, which already agree, so
// szolgaltato_valt need not run at the start.
ImapKepernyo::ImapKepernyo(const OAuthSzolgaltato& microsoft, QWidget* szulo)
    : Kepernyo(QStringLiteral("Költöztetés másik levelezőbe — beállítás"),
               QStringLiteral("A program előbb belép az új postafiókodba, és csak utána kezd átmásolni."), szulo)
{
    QVBoxLayout* l = oszlop();
    const QFont f10 = betu(QStringLiteral("Segoe UI"), 10);
    const QLatin1String hatter(SZIN_HATTER);

    auto* magyarazat =
        felirat(microsoft.elerheto() ? MAGYARAZAT_MICROSOFT : MAGYARAZAT, f10, QStringLiteral("#333"), hatter, 560);
    magyarazat->setObjectName(QStringLiteral("magyarazat"));
    elhelyez(l, magyarazat, 0, 10, true);

    // Providers whose settings are published and stable; the rest are typed in under "Egyéb".
    if (microsoft.elerheto()) {
        const QString ms = QStringLiteral("A Microsoft saját oldalán jelentkezel be a böngészőben; jelszót itt nem "
                                          "kell megadnod.");
        ismertek.push_back({QStringLiteral("Outlook.com / Hotmail / Live"), microsoft.imap_host, microsoft.imap_port,
                            ImapTls::Implicit, true, ms});
        ismertek.push_back({QStringLiteral("Microsoft 365 (munkahelyi vagy iskolai fiók)"), microsoft.imap_host,
                            microsoft.imap_port, ImapTls::Implicit, true, ms});
    }
    ismertek.push_back({QStringLiteral("Yahoo Mail"), QStringLiteral("imap.mail.yahoo.com"), 993, ImapTls::Implicit,
                        false,
                        QStringLiteral("A Yahoo a fiókbiztonsági beállításokban létrehozott alkalmazásjelszót kéri, "
                                       "nem a sima jelszót.")});
    ismertek.push_back({QStringLiteral("iCloud Mail"), QStringLiteral("imap.mail.me.com"), 993, ImapTls::Implicit,
                        false,
                        QStringLiteral("Az Apple az Apple ID beállításaiban létrehozott, alkalmazásspecifikus jelszót "
                                       "kéri.")});
    ismertek.push_back({QStringLiteral("GMX"), QStringLiteral("imap.gmx.net"), 993, ImapTls::Implicit, false,
                        QStringLiteral("A GMX-ben előbb be kell kapcsolni az IMAP-hozzáférést a beállításokban.")});
    elhelyez(l, felirat(QStringLiteral("Levelező:"), f10, QString(), hatter), 0, 0, true);
    szolgaltato = new QComboBox;
    szolgaltato->setObjectName(QStringLiteral("imap_szolgaltato"));
    // Entry i of the box is ismertek[i], and EGYEB follows at the index equal to the list's size:
    // 5 with the Microsoft entries, 3 without. Sorting the box, or adding an entry to one and not
    // the other, would pair a name with another provider's server.
    for (const Ismert& i : ismertek)
        szolgaltato->addItem(i.nev);
    szolgaltato->addItem(EGYEB);
    szolgaltato->setCurrentIndex(szolgaltato->count() - 1);
    elhelyez(l, szolgaltato, 0, 2, true);
    megjegyzes = felirat(QString(), f10, QStringLiteral("#333"), hatter, 560);
    megjegyzes->setObjectName(QStringLiteral("szolgaltato_megjegyzes"));
    megjegyzes->setWordWrap(true);
    elhelyez(l, megjegyzes, 0, 6, true);

    elhelyez(l, felirat(QStringLiteral("IMAP-kiszolgáló:"), f10, QString(), hatter), 0, 0, true);
    e_imap_host = mezo(l, QStringLiteral("e_imap_host"), 6);

    elhelyez(l, felirat(QStringLiteral("Port és titkosítás:"), f10, QString(), hatter), 0, 0, true);
    QHBoxLayout* sor = nullptr;
    auto* r = gombsor(sor, hatter);
    e_imap_port = new QLineEdit(QStringLiteral("993"));
    e_imap_port->setObjectName(QStringLiteral("e_imap_port"));
    e_imap_port->setFont(betu(QStringLiteral("Segoe UI"), 11));
    e_imap_port->setMaximumWidth(90);
    magasit(e_imap_port, 3, 3);
    imap_tls = new QComboBox;
    imap_tls->setObjectName(QStringLiteral("imap_tls"));
    // The positions carry meaning: 0 is SSL/TLS and 1 is STARTTLS in the port handler,
    // szolgaltato_valt and indit, and the index is what mezok saves.
    imap_tls->addItems({TLS_IMPLICIT, TLS_STARTTLS});
    // The usual port follows the kind of encryption, unless the user typed another one.
    connect(imap_tls, &QComboBox::currentIndexChanged, this, [this](int i) {
        const QString p = e_imap_port->text().trimmed();
        // Just an empty port or one of the two usual ones is replaced: 993 becomes 143 on the
        // change to STARTTLS, while 1993 stays as typed.
        if (p.isEmpty() || p == QLatin1String("993") || p == QLatin1String("143"))
            e_imap_port->setText(i == 0 ? QStringLiteral("993") : QStringLiteral("143"));
    });
    sor->addWidget(e_imap_port);
    sor->addSpacing(8);
    sor->addWidget(imap_tls);
    sor->addStretch(1);
    elhelyez(l, r, 2, 8, true);

    elhelyez(l, felirat(QStringLiteral("Felhasználónév (általában az e-mail-címed):"), f10, QString(), hatter), 0, 0,
             true);
    e_imap_user = mezo(l, QStringLiteral("e_imap_user"), 6);

    jelszo_felirat = felirat(QStringLiteral("Jelszó:"), f10, QString(), hatter);
    elhelyez(l, jelszo_felirat, 0, 0, true);
    e_imap_jelszo = mezo(l, QStringLiteral("e_imap_jelszo"), 12);
    e_imap_jelszo->setEchoMode(QLineEdit::Password);
    e_imap_jelszo->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 9679; }")); // "●"

    QHBoxLayout* gombok = nullptr;
    auto* rg = gombsor(gombok, hatter);
    auto* b_vissza = new QPushButton(QStringLiteral("←  Vissza"));
    b_vissza->setObjectName(QStringLiteral("b_vissza"));
    connect(b_vissza, &QPushButton::clicked, this, &ImapKepernyo::visszaKert);
    b_imap_indit = new QPushButton(QStringLiteral("Kapcsolódás és átmásolás  →"));
    b_imap_indit->setObjectName(QStringLiteral("b_indit"));
    connect(b_imap_indit, &QPushButton::clicked, this, [this] { indit(); });
    b_megse = new QPushButton(QStringLiteral("Mégse"));
    b_megse->setObjectName(QStringLiteral("b_megse"));
    b_megse->hide();
    connect(b_megse, &QPushButton::clicked, this, &ImapKepernyo::megseKert);
    gombok->addWidget(b_vissza);
    gombok->addStretch(1);
    gombok->addWidget(b_megse);
    gombok->addSpacing(8);
    gombok->addWidget(b_imap_indit);
    elhelyez(l, rg, 0, 0, true);
    billentyuk(szolgaltato, b_imap_indit, b_vissza);

    allapot3 = felirat(QString(), f10, QStringLiteral("#b00020"), hatter);
    allapot3->setObjectName(QStringLiteral("allapot3"));
    allapot3->setWordWrap(true);
    allapot3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    elhelyez(l, allapot3, 12, 0, true);
    masolo = new CimMasolo;
    elhelyez(l, masolo, 6, 0, true);
    l->addStretch(1);
    // Connected only now, because szolgaltato_valt uses the password row, the start button and
    // allapot3, which did not exist yet when the box got its first selection above.
    connect(szolgaltato, &QComboBox::currentIndexChanged, this, [this](int i) { szolgaltato_valt(i); });
}

// False for the typed-in entry and for no selection (-1): the range is checked before the element
// is read.
bool ImapKepernyo::oauth() const
{
    const int i = szolgaltato->currentIndex();
    return i >= 0 && std::size_t(i) < ismertek.size() && ismertek[std::size_t(i)].oauth;
}

// A provider chosen: its server filled in (still open to change); with Microsoft's sign-in
// no password is asked for.
void ImapKepernyo::szolgaltato_valt(int i)
{
    const bool ismert = i >= 0 && std::size_t(i) < ismertek.size();
    if (ismert) {
        const Ismert& sz = ismertek[std::size_t(i)];
        e_imap_host->setText(sz.host);
        // The encryption goes before the port, since its change runs the port handler. If STARTTLS
        // and a typed 1143 stood there, choosing GMX makes the handler leave 1143 alone, and the
        // next line then sets 993.
        imap_tls->setCurrentIndex(sz.tls == ImapTls::Starttls ? 1 : 0);
        e_imap_port->setText(QString::number(sz.port));
        megjegyzes->setText(sz.megjegyzes);
    } else {
        megjegyzes->clear();
    }
    const bool o = oauth();
    // Hiding keeps the typed text: the password is there again when a provider that needs one is
    // chosen, and indit leaves it out of the Microsoft signal.
    jelszo_felirat->setVisible(!o);
    e_imap_jelszo->setVisible(!o);
    b_imap_indit->setText(o ? QStringLiteral("Bejelentkezés Microsoft-fiókkal  →")
                            : QStringLiteral("Kapcsolódás és átmásolás  →"));
    allapot3->clear();
}

void ImapKepernyo::indit()
{
    const QString host = e_imap_host->text().trimmed();
    bool jo_port = false;
    const uint port = e_imap_port->text().trimmed().toUInt(&jo_port);
    const QString felh = e_imap_user->text().trimmed();
    // A password may begin or end with a space: it goes as it was typed.
    const QString jelszo = e_imap_jelszo->text();
    const ImapTls tls = imap_tls->currentIndex() == 1 ? ImapTls::Starttls : ImapTls::Implicit;
    if (oauth()) {
        // The range is checked while the port is still a uint, as the cast to quint16 below would
        // wrap: 70000 would turn into 4464. The user name must hold an "@" here, while the
        // password branch takes any that is not empty.
        if (host.isEmpty() || host.contains(u' ') || !jo_port || port == 0 || port > 65535 || !felh.contains(u'@')) {
            allapot3->setText(QStringLiteral("Add meg az e-mail-címedet felhasználónévként."));
            return;
        }
        b_imap_indit->setEnabled(false);
        // The provider is locked too: proba_hiba reads the box again through oauth(), and another
        // choice would rename the button and clear the message of the running sign-in.
        szolgaltato->setEnabled(false);
        b_megse->show();
        allapot3->setText(QStringLiteral("A Microsoft bejelentkezési oldala a böngésződben nyílik meg: jelentkezz be, "
                                         "és engedélyezd a hozzáférést. A program addig vár."));
        // Emitted last, after the buttons and the text are set: a directly connected slot may call
        // proba_hiba or bongeszo_nem_nyilt before this returns, and their changes must not be
        // overwritten.
        emit microsoftKert(host, quint16(port), tls, felh);
        return;
    }
    if (host.isEmpty() || host.contains(u' ') || !jo_port || port == 0 || port > 65535 || felh.isEmpty() ||
        jelszo.isEmpty()) {
        allapot3->setText(QStringLiteral("Add meg a kiszolgáló címét, a portot (1–65535), a felhasználónevet és a "
                                         "jelszót."));
        return;
    }
    // The sign-in first, on this screen: a wrong password, an unreachable server or a
    // certificate that does not check out is told here, before anything is downloaded.
    b_imap_indit->setEnabled(false);
    allapot3->setText(QStringLiteral("Kapcsolódás a levelezőhöz..."));
    emit kapcsolodasKert(host, quint16(port), tls, felh, jelszo);
}

ImapKepernyo::Mezok ImapKepernyo::mezok() const
{
    // Filled by position, so the order must match the struct's. The provider is kept by name
    // because its index depends on the list: Yahoo Mail is entry 2 with the Microsoft entries and
    // 0 without them.
    return {szolgaltato->currentText(), e_imap_host->text(),   e_imap_port->text(),
            e_imap_user->text(),        e_imap_jelszo->text(), imap_tls->currentIndex()};
}

void ImapKepernyo::kitolt(const Mezok& m)
{
    // The provider first: choosing it fills the server, which the typed values then replace.
    const int i = szolgaltato->findText(m.szolgaltato);
    // A name that the list does not hold gives -1 and leaves the selection alone, for example a
    // saved Microsoft entry on a screen built without that sign-in.
    if (i >= 0)
        szolgaltato->setCurrentIndex(i);
    // Before the port here as well: for saved values of STARTTLS with 993, the change from SSL/TLS
    // makes the handler write 143 over a 993, and the saved port is put back after it.
    imap_tls->setCurrentIndex(m.tls);
    e_imap_host->setText(m.host);
    e_imap_port->setText(m.port);
    e_imap_user->setText(m.felh);
    e_imap_jelszo->setText(m.jelszo);
}

void ImapKepernyo::bongeszo_nem_nyilt(const QUrl& url)
{
    masolo->mutat(url);
    allapot3->setText(QStringLiteral("A program a Microsoft bejelentkezésére vár: nyisd meg a lenti címet a "
                                     "böngésződben, jelentkezz be, és engedélyezd a hozzáférést."));
}

void ImapKepernyo::proba_hiba(const QString& szoveg, bool elutasitva)
{
    masolo->elrejt();
    // The password is thrown away only when it was refused and was in use: with the Microsoft
    // sign-in, or after another kind of failure, the field keeps its text. The other branch takes
    // an empty text as a cancelled sign-in.
    if (elutasitva && !oauth() && !e_imap_jelszo->text().isEmpty()) {
        e_imap_jelszo->clear();
        allapot3->setText(szoveg + QStringLiteral("\n\nA jelszót töröltem: írd be újra."));
    } else {
        allapot3->setText(szoveg.isEmpty() ? QStringLiteral("A bejelentkezés megszakítva.") : szoveg);
    }
    // Undoes the locks of both branches of indit: after a password attempt the provider was not
    // disabled and "Mégse" not shown by it, so the next two lines then change nothing.
    b_imap_indit->setEnabled(true);
    szolgaltato->setEnabled(true);
    b_megse->hide();
}

} // namespace varkonda
