/*
 * Gives tests a client with a ready session and reads one folder's list through it. lista_olvas
 * asks for a page, waits for its answer, has the client evaluate it and passes it to ListaOlvaso,
 * which says which page comes next and when the list is done.
 */
#include "support/kliens_teszt.h"

#include "support/teszt_ca.h"
#include "alap/proba.h"

namespace varkonda {

void KliensTeszt::munkamenet(CitromailKliens& k, std::optional<QString> token)
{
    k.s = std::make_unique<HttpMunkamenet>(teszt::teszt_ca().ca);
    k.token = std::move(token);
}

namespace teszt {

UidLista lista_olvas(CitromailKliens& k, const QString& mbox, QString* megjegyzes)
{
    HttpMunkamenet& s = k.munkamenet();
    ListaOlvaso o(mbox);
    while (!o.vege()) {
        const int oldal = o.oldal();
        QString miert;
        bool json_hiba = false;
        // Probak is new for each page, so failures on one page do not use up the attempts of the
        // next.
        for (Probak p;;) {
            const HttpMunkamenet::KeresId id = k.lista_oldal_indit(mbox, oldal);
            std::optional<HttpMunkamenet::Befejezett> jott;
            while (!jott)
                for (HttpMunkamenet::Befejezett& b : s.halad(100))
                    if (b.id == id)
                        jott = std::move(b);
            std::optional<QJsonObject> lap;
            if (jott->valasz)
                lap = CitromailKliens::lista_ertekel(mbox, *jott->valasz, miert, json_hiba);
            else
                miert = jott->hiba;
            if (lap) {
                o.oldal_jott(*lap);
                break;
            }
            if (p.elbukott())
                throw CitromailKliens::lista_feladva(mbox, oldal, miert, json_hiba);
            k.szunet(p.szunet_ms());
        }
    }
    if (megjegyzes)
        *megjegyzes = o.megjegyzes();
    return o.eredmeny();
}

HttpValasz http_valasz(long status, const QByteArray& tipus, const QByteArray& body)
{
    HttpValasz v;
    v.status = status;
    v.contentType = tipus;
    v.body = body;
    return v;
}

} // namespace teszt
} // namespace varkonda
