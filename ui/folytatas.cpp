/*
 * Asks the user how to go on with archives that already exist, and returns the answer as a plain
 * value. Each function builds its dialog on the stack and blocks in exec(), so the dialog and its
 * children are gone by the time the caller has the answer. Nothing here reads or changes an
 * archive; acting on the choice is the caller's part. Backing out has a value of its own in each:
 * an empty path, an untouched FolytatasValasz, false, or Megse.
 */
#include "ui/folytatas.h"

#include "ui/stilus.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace varkonda {

QString folytatas_parbeszed(QWidget* szulo, const QString& alap)
{
    QFileDialog d(szulo, QStringLiteral("Melyik mentést folytassuk?"), alap);
    // A temporary file left by a killed export has no ".zip" at its end.
    d.setNameFilters({QStringLiteral("Varkonda-mentés (*.zip *.reszleges-*)"), QStringLiteral("Minden fájl (*)")});
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    if (d.exec() != QDialog::Accepted)
        return {};
    // value(0) gives an empty string for an empty list, where indexing would be out of range. The
    // caller then sees the same result as after a cancel.
    return d.selectedFiles().value(0);
}

// Needs at least one entry in mentesek: the answer refers to the list by index, and a single entry
// is taken to be index 0. One entry is shown as plain text, several as radio buttons.
FolytatasValasz folytatas_kerdes(QWidget* szulo, const QStringList& mentesek)
{
    QDialog d(szulo);
    d.setObjectName(QStringLiteral("folytatas_kerdes"));
    d.setWindowTitle(QStringLiteral("Korábbi mentés folytatása"));
    d.setStyleSheet(QStringLiteral("QDialog#folytatas_kerdes { background-color: white; }"));
    auto* l = new QVBoxLayout(&d);
    l->setContentsMargins(20, 16, 20, 14);
    l->setSpacing(0);

    const QString feher = QStringLiteral("white");
    const bool tobb = mentesek.size() > 1;
    auto* kerdes = felirat(tobb ? QStringLiteral("A választott helyen korábbi mentések állnak, amelyek folytathatók. "
                                                 "Melyiket folytassuk?")
                                : QStringLiteral("A választott helyen egy korábbi mentés áll, amely folytatható:"),
                           betu(QStringLiteral("Segoe UI"), 11, true), QStringLiteral("#1a1a2e"), feher, 460);
    kerdes->setObjectName(QStringLiteral("folytatas_szoveg"));
    // Wrapped labels keep the height of their lines at their width, whatever the rows beside ask.
    kerdes->setMinimumHeight(kerdes->heightForWidth(460));
    elhelyez(l, kerdes, 0, 10, true);

    // The group is owned by the dialog and draws nothing; it only ties the radio buttons to their
    // numbers.
    auto* csoport = new QButtonGroup(&d);
    for (int i = 0; i < mentesek.size(); ++i) {
        if (tobb) {
            auto* r = new QRadioButton(mentesek[i]);
            r->setObjectName(QStringLiteral("folytatas_%1").arg(i));
            r->setFont(betu(QStringLiteral("Segoe UI"), 10));
            // The first one is chosen from the start, and an exclusive group cannot be emptied by
            // clicking, so checkedId() is not -1 when there are several entries.
            r->setChecked(i == 0);
            // The id is the index in mentesek: with three archives, choosing the second makes
            // checkedId() 1, which goes into melyik unchanged.
            csoport->addButton(r, i);
            elhelyez(l, r, 0, 4, true, 8);
        } else {
            auto* m = felirat(mentesek[i], betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#1a1a2e"), feher, 460);
            // Has the object name that the first radio button would have, so the first row is
            // found by the same name in both forms.
            m->setObjectName(QStringLiteral("folytatas_0"));
            m->setMinimumHeight(m->heightForWidth(460));
            elhelyez(l, m, 0, 4, true, 8);
        }
    }

    auto* magyaraz = felirat(
        QStringLiteral("Folytatáskor a program csak azokat a leveleket tölti le, amelyek még nincsenek benne (az azóta "
                       "érkezetteket is), és a meglévők után írja őket. Új mentésnél mindent elölről letölt; a korábbi "
                       "fájl addig érintetlen marad, amíg az új mentés teljesen el nem készül."),
        betu(QStringLiteral("Segoe UI"), 10), QStringLiteral("#555"), feher, 460);
    magyaraz->setObjectName(QStringLiteral("folytatas_magyarazat"));
    magyaraz->setMinimumHeight(magyaraz->heightForWidth(460));
    elhelyez(l, magyaraz, 8, 16, true);

    auto* sor = new QHBoxLayout;
    sor->setSpacing(8);
    auto* b_folytat = new QPushButton(QStringLiteral("Folytatás"));
    b_folytat->setObjectName(QStringLiteral("b_folytatas"));
    b_folytat->setDefault(true);
    auto* b_uj = new QPushButton(QStringLiteral("Új mentés"));
    b_uj->setObjectName(QStringLiteral("b_uj_mentes"));
    auto* b_megse = new QPushButton(QStringLiteral("Mégse"));
    b_megse->setObjectName(QStringLiteral("b_megse"));
    sor->addStretch(1);
    sor->addWidget(b_folytat);
    sor->addWidget(b_uj);
    sor->addWidget(b_megse);
    l->addLayout(sor);

    // The handlers capture this and the other locals by reference. That holds because they can run
    // only while exec() below is running.
    FolytatasValasz v;
    QObject::connect(b_folytat, &QPushButton::clicked, &d, [&] {
        v.mit = FolytatasValasz::Folytatas;
        v.melyik = tobb ? csoport->checkedId() : 0;
        d.accept();
    });
    QObject::connect(b_uj, &QPushButton::clicked, &d, [&] {
        // melyik is not set here, so it means something only together with Folytatas.
        v.mit = FolytatasValasz::UjMentes;
        d.accept();
    });
    QObject::connect(b_megse, &QPushButton::clicked, &d, &QDialog::reject);
    // The result code is not needed: "Mégse", Escape and closing the window leave v as it was
    // constructed, and only the two accepting buttons write to it.
    d.exec();
    return v;
}

// True only when "Lecserélés" was pressed; any other way of closing the box counts as a no.
bool csere_kerdes(QWidget* szulo, const QString& ut)
{
    QMessageBox m(QMessageBox::Question, QStringLiteral("A fájl már létezik"),
                  QStringLiteral("A választott néven már áll egy fájl:\n%1\n\nLecseréled az új mentéssel? A program "
                                 "csak akkor teszi a helyére az új ZIP-fájlt, ha minden levél és a névjegyek is "
                                 "bekerültek; addig a régi fájl érintetlen marad.")
                      .arg(QDir::toNativeSeparators(ut)),
                  QMessageBox::NoButton, szulo);
    m.setObjectName(QStringLiteral("csere_kerdes"));
    QPushButton* csere = m.addButton(QStringLiteral("Lecserélés"), QMessageBox::AcceptRole);
    csere->setObjectName(QStringLiteral("b_csere"));
    QPushButton* megse = m.addButton(QStringLiteral("Mégse"), QMessageBox::RejectRole);
    megse->setObjectName(QStringLiteral("b_megse"));
    // Enter falls on "Mégse", so a key pressed in haste does not agree to the replacement.
    m.setDefaultButton(megse);
    m.exec();
    // With buttons added by addButton() and a text, the return value of exec() is no standard
    // button, so the pressed one is compared by pointer.
    return m.clickedButton() == csere;
}

FolytatasHibaValasz folytatas_hiba(QWidget* szulo, const QString& szoveg)
{
    QMessageBox m(QMessageBox::Warning, QStringLiteral("Nem folytatható"), szoveg, QMessageBox::NoButton, szulo);
    m.setObjectName(QStringLiteral("folytatas_hiba"));
    QPushButton* masik = m.addButton(QStringLiteral("Másik fájl…"), QMessageBox::ActionRole);
    masik->setObjectName(QStringLiteral("b_masik_fajl"));
    QPushButton* uj = m.addButton(QStringLiteral("Új mentés…"), QMessageBox::ActionRole);
    uj->setObjectName(QStringLiteral("b_uj_mentes"));
    // As the only button with the reject role, it is also what Escape and closing the box stand
    // for.
    QPushButton* megse = m.addButton(QStringLiteral("Mégse"), QMessageBox::RejectRole);
    megse->setObjectName(QStringLiteral("b_megse"));
    // Enter leads to choosing another file, which keeps to the user's wish to continue an archive.
    m.setDefaultButton(masik);
    m.exec();
    if (m.clickedButton() == masik)
        return FolytatasHibaValasz::MasikFajl;
    if (m.clickedButton() == uj)
        return FolytatasHibaValasz::UjMentes;
    // Whatever is neither of the two action buttons ends up here, so a dismissed box starts
    // nothing.
    return FolytatasHibaValasz::Megse;
}

} // namespace varkonda
