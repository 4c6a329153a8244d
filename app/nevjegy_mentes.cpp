// The contacts after a Gmail import: Gmail's IMAP carries none, so the final screen offers the
// webmail's vCard export as a file that Google Contacts can import; this saves it.
#include "app/app.h"
#include "ui/folyamat.h"
#include "webmail/nevjegyek.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>

namespace varkonda {

QString nevjegy_parbeszed(QWidget* szulo, const QString& alap)
{
    QFileDialog d(szulo, QStringLiteral("Hova mentsük a névjegyeket?"), alap, QStringLiteral("vCard-fájl (*.vcf)"));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setDefaultSuffix(QStringLiteral("vcf"));
    d.selectFile(QString::fromUtf8(NEVJEGY_FAJL));
    if (d.exec() != QDialog::Accepted)
        return {};
    return d.selectedFiles().value(0);
}

void App::nevjegyek_ment(FolyamatKepernyo* k)
{
    const QByteArray& vcf = k->nevjegyek();
    const qint64 db = k->nevjegy_db();
    const QString alap = QDir(kezdo_mappa()).filePath(QString::fromUtf8(NEVJEGY_FAJL));
    const QString cel = beallitas.nevjegy_mentes ? beallitas.nevjegy_mentes(this, alap) : nevjegy_parbeszed(this, alap);
    if (cel.isEmpty())
        return;
    mappat_jegyez(cel);
    // Written whole or not at all: a half file would lose contacts without a word.
    QSaveFile f(cel);
    if (!f.open(QIODevice::WriteOnly) || f.write(vcf) != vcf.size() || !f.commit()) {
        uzenet_doboz(true, QStringLiteral("Hiba"),
                     QStringLiteral("Nem sikerült menteni a névjegyeket:\n%1\n\n%2").arg(cel, f.errorString()));
        return;
    }
    k->naplo(QStringLiteral("%1 névjegy mentve ide: %2").arg(db).arg(cel));
    uzenet_doboz(false, QStringLiteral("Kész"),
                 QStringLiteral("%1 névjegy mentve ide:\n%2\n\nA Google Névjegyekbe a contacts.google.com oldal "
                                "Importálás pontjával töltheted be.")
                     .arg(db)
                     .arg(cel));
}

} // namespace varkonda
