// The list action's answer: JSON around a script of calls whose arguments are string literals
// and JSON; the search for every folder's newest message and the header view's answer, read the
// same way.
#include "webmail/citromail_kliens.h"
#include "webmail/js_parancsok.h"
#include "webmail/legujabb.h"
#include "webmail/lista.h"
#include "webmail/uid_lista.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace varkonda;

namespace {

// What the list reader does with each call of the script.
void parancsok(const QString& script)
{
    for (const JsParancs& c : js_parancsok(script)) {
        if (c.nev.isEmpty())
            std::abort();
        for (const QString& a : c.args) {
            if (const auto s = js_sztring(a))
                (void)html_szoveg(*s);
            if (const auto e = js_ertek(a); e && e->isObject())
                (void)meret_becsles(e->toObject().value(QLatin1String("size")).toString());
            if (const auto tagok = json_tagok(a))
                for (const auto& [kulcs, ertek] : *tagok)
                    (void)js_ertek(ertek);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bajtok(reinterpret_cast<const char*>(data), qsizetype(size));

    // The bytes as the script itself, so that the calls are reached without valid JSON.
    const QString szoveg = QString::fromUtf8(bajtok);
    parancsok(szoveg);
    (void)env_ertek(szoveg, QStringLiteral("pagecount"));
    (void)json_vege(szoveg, 0);

    // The bytes as the whole answer: the page count, the message count and the script.
    HttpValasz v;
    v.status = 200;
    v.body = bajtok;
    v.contentType = "application/json; charset=UTF-8";
    QJsonParseError hiba;
    const QJsonDocument d = QJsonDocument::fromJson("[" + v.szoveg().toUtf8() + "]", &hiba);
    if (hiba.error == QJsonParseError::NoError && d.isArray() && d.array().size() == 1 &&
        d.array().first().isObject()) {
        const QJsonObject oldal = d.array().first().toObject();
        const QJsonObject env = oldal.value(QLatin1String("env")).toObject();
        (void)lista_oldalszam(env);
        (void)lista_uzenetszam(env);
        parancsok(oldal.value(QLatin1String("exec")).toString());
    }

    // As the search for every folder's newest message.
    if (const auto l = legujabbak(v))
        for (auto it = l->cbegin(); it != l->cend(); ++it)
            if (it.key().isEmpty() || it->uid.isEmpty())
                std::abort();

    // And as the header view's answer.
    try {
        (void)CitromailKliens::fejlec_ertekel(v);
    } catch (const MunkamenetLejart&) {
    }
    return 0;
}
