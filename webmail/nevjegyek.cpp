#include "webmail/nevjegyek.h"

#include "webmail/citromail_kliens.h"

namespace varkonda {

namespace {

// Lines that open and close a card; property names are case-insensitive in vCard.
int sorok(const QByteArray& vcf, QByteArrayView mit)
{
    int n = 0;
    qsizetype i = 0;
    while (i < vcf.size()) {
        qsizetype j = vcf.indexOf('\n', i);
        if (j < 0)
            j = vcf.size();
        const QByteArrayView sor = QByteArrayView(vcf).sliced(i, j - i).trimmed();
        if (sor.compare(mit, Qt::CaseInsensitive) == 0)
            ++n;
        i = j + 1;
    }
    return n;
}

} // namespace

Nevjegyek nevjegy_ertekel(const HttpValasz& v)
{
    if (login_oldal(v.body))
        throw MunkamenetLejart();
    Nevjegyek ki;
    if (v.status != 200) {
        ki.hiba = QStringLiteral("a citromail %1 állapotkóddal válaszolt").arg(v.status);
        return ki;
    }
    const QByteArray tipus = v.mediaType();
    if (tipus != "text/vcard" && tipus != "text/x-vcard" && tipus != "text/directory") {
        ki.hiba = QStringLiteral("vCard-fájl helyett más jött (%1)")
                      .arg(tipus.isEmpty() ? QStringLiteral("típus nélkül") : QString::fromLatin1(tipus));
        return ki;
    }
    // An address book without contacts is exported as nothing at all.
    if (v.body.trimmed().isEmpty())
        return ki;
    const int kezdet = sorok(v.body, "BEGIN:VCARD");
    const int veg = sorok(v.body, "END:VCARD");
    if (kezdet == 0 || kezdet != veg) {
        // A cut answer would be saved as if it held every contact.
        ki.hiba = QStringLiteral("a névjegyfájl hiányos (%1 névjegy kezdődik, %2 zárul le)").arg(kezdet).arg(veg);
        return ki;
    }
    ki.vcf = v.body;
    ki.db = kezdet;
    return ki;
}

Nevjegyek CitromailKliens::nevjegyek()
{
    Nevjegyek ki;
    if (!s || !token) {
        ki.hiba = QStringLiteral("a citromail nem adta meg a letöltéshez szükséges azonosítót");
        return ki;
    }
    // The request token guards the export as it guards every download.
    const QString url = b.base + QStringLiteral("?_task=addressbook&_action=export") + token_param();
    QString ok;
    const bool megjott = probalkozik(ok, [&](QString& ok) {
        const HttpValasz v = s->get(url, 60);
        if (szerver_hiba(v.status)) {
            ok = QStringLiteral("a citromail %1 állapotkóddal válaszolt").arg(v.status);
            return false;
        }
        ki = nevjegy_ertekel(v);
        return true;
    });
    if (!megjott)
        ki = Nevjegyek{{}, 0, ok};
    return ki;
}

} // namespace varkonda
