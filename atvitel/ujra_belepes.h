// One silent sign-in to the webmail when its session ends mid-run, with the credentials given
// at login; the next only once something has worked since. The mapping, the fetching and the
// address book of one run share it, one after the other.
#pragma once

#include "atvitel/uzenet.h"
#include "alap/proba.h"
#include "webmail/citromail_kliens.h"

#include <QString>

namespace varkonda {

class UjraBelepes {
public:
    UjraBelepes(CitromailKliens& k, UzenetSor& q) : k(k), q(q) {}

    // Signs in again and says so in the log. Throws MunkamenetLejart when no sign-in is allowed
    // now or it failed.
    void belep()
    {
        if (!egy.felhasznal() || !k.ujra_belepes())
            throw MunkamenetLejart();
        q.tesz(Uzenet::status(QStringLiteral("A citromailes munkamenet lejárt; a program újra bejelentkezett, és "
                                             "folytatja.")));
    }

    // The new session once the old one has ended and nothing is in flight on it, ready for
    // parh requests at a time.
    HttpMunkamenet* uj_munkamenet(int parh)
    {
        belep();
        HttpMunkamenet* s = &k.munkamenet();
        s->kapcsolatok(parh);
        return s;
    }

    // Runs f; when the session has ended, signs in again once and runs it again.
    template <class F> auto belepve(F&& f)
    {
        for (;;) {
            try {
                auto r = f();
                sikerult();
                return r;
            } catch (const MunkamenetLejart&) {
                belep();
            }
        }
    }

    // Something worked at the webmail: the next end of the session may be signed in to again.
    void sikerult() { egy.sikerult(); }

private:
    CitromailKliens& k;
    UzenetSor& q;
    EgyUjra egy;
};

} // namespace varkonda
