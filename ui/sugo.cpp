/*
 * Shows the built-in guide in a dialog of its own: szoveg supplies the HTML as one constant
 * string, and the constructor puts it into a scrolling text view above a close button. The dialog
 * keeps no state and reports nothing back.
 */
#include "ui/sugo.h"

#include "ui/stilus.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace varkonda {

// Static, so the text can be had without opening a window. It quotes the program's „Átköltöztetés
// Gmailbe” entry and the „Citromail” label by name, so a change to either has to be repeated here.
QString SugoAblak::szoveg()
{
    return QStringLiteral(
        "<h3>Mi van a ZIP-fájlban?</h3>"
        "<p>Minden mappád egy külön könyvtár benne, és minden levél egy külön <b>.eml</b> fájl: ezt a formát "
        "minden levelezőprogram ismeri. Előbb bontsd ki a ZIP-et: Windowsban kattints rá a jobb egérgombbal, és "
        "válaszd az „Összes kibontása…” pontot.</p>"
        "<h3>Megnyitás a Windows saját levelezőjével</h3>"
        "<p>Kattints duplán egy .eml fájlra: a Windows a beállított levelezőprogrammal (például a Posta vagy az "
        "Outlook alkalmazással) nyitja meg, mellékletestül. Ha más program nyílna meg, kattints a fájlra a jobb "
        "egérgombbal, és válaszd a „Társítás” pontot.</p>"
        "<h3>Thunderbird</h3>"
        "<p>Hozz létre egy mappát a „Helyi mappák” alatt (jobb egérgomb → „Új mappa…”). Jelöld ki a kibontott "
        "könyvtárban a .eml fájlokat, és húzd őket a Thunderbird ablakában az új mappára: ott úgy maradnak, mint "
        "bármely más levél, és kereshetsz is bennük.</p>"
        "<h3>Outlook</h3>"
        "<p>Egy .eml fájlt dupla kattintással megnyithatsz. Ha sok levelet szeretnél egy helyen, hozz létre egy "
        "mappát az Outlookban, és húzd rá a .eml fájlokat a Fájlkezelőből.</p>"
        "<h3>A levelek a Gmailbe</h3>"
        "<p>A legegyszerűbb, ha nem a ZIP-ből, hanem közvetlenül a citromailből viszed át őket: a program "
        "„Átköltöztetés Gmailbe” pontja minden mappát átmásol a Gmail „Citromail” címkéje alá. A ZIP-ből a "
        "Thunderbirddel is átvihetők: add hozzá a Gmail-fiókodat a Thunderbirdhöz, és húzd a leveleket a Helyi "
        "mappákból a Gmail egyik mappájába.</p>"
        "<h3>Mi az az app-jelszó?</h3>"
        "<p>Egy 16 karakteres jelszó, amelyet a Google egyetlen programnak ad, ha a fiókodban be van kapcsolva a "
        "kétlépcsős azonosítás. Ezzel a program be tud lépni a Gmailbe, a rendes jelszavad pedig nálad marad. "
        "Ha már nincs rá szükséged, a Google-fiókod biztonsági beállításaiban bármikor törölheted.</p>");
}

SugoAblak::SugoAblak(QWidget* szulo) : QDialog(szulo)
{
    setObjectName(QStringLiteral("sugo_ablak"));
    setWindowTitle(QStringLiteral("Súgó"));
    // The dialog deletes itself once closed, by the button, Esc or the title bar. It must
    // therefore be created with new, and a caller that keeps a pointer to it needs one that
    // notices the deletion, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* l = new QVBoxLayout(this);
    // A long text scrolls here rather than being cut.
    auto* t = new QTextBrowser;
    t->setObjectName(QStringLiteral("sugo_szoveg"));
    // With this off, clicking a link would neither load another page in place of the guide nor
    // open a browser, even if the text were given one.
    t->setOpenLinks(false);
    t->setFont(betu(QStringLiteral("Segoe UI"), 10));
    t->setHtml(szoveg());
    // The stretch factor gives the text all the extra height when the window is enlarged; the
    // button row keeps its own.
    l->addWidget(t, 1);
    auto* sor = new QHBoxLayout;
    sor->addStretch(1);
    auto* b = new QPushButton(QStringLiteral("Bezárás"));
    b->setObjectName(QStringLiteral("b_sugo_bezar"));
    connect(b, &QPushButton::clicked, this, &QDialog::accept);
    sor->addWidget(b);
    l->addLayout(sor);
    resize(560, 520);
}

} // namespace varkonda
