// The walk through the states of the window that the layout test checks and the pictures in
// docs/kepernyok/ show, in one place so that both see the same screens with the same texts:
// a scripted webmail with a login and three folders for the real export, stand-in jobs for
// the progress screen, and the clicks from one state to the next. Each state is handed to a
// looker under the name of its picture; a state that does not come throws.
#pragma once

#include "app/app.h"
#include "support/alkalmazas.h"
#include "support/http_szkript.h"
#include "support/imap_szkript.h"
#include "support/imap_tarhely.h"
#include "support/teszt_ca.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace varkonda::teszt::bejaras {

// Looks at the window (or a dialog of it) in the state named as its picture is.
using Nezo = std::function<void(QWidget*, const char*)>;

inline QByteArray ertek(const Keres& r, const char* kulcs)
{
    return QUrlQuery(QString::fromLatin1(r.cel.mid(r.cel.indexOf('?') + 1)))
        .queryItemValue(QString::fromLatin1(kulcs), QUrl::FullyDecoded)
        .toUtf8();
}

// A webmail with a login ("anna" / "jo jelszo", a slow answer so that the attempt can be seen)
// and three folders for the real export; meretes: its list rows tell sizes, 1,2 GB in all (12 of
// 90 MB, 5 of 30 MB), for Gmail's days.
inline Valasz webmail_mint(const Keres& r, bool meretes)
{
    if (r.modszer == "POST") {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const QUrlQuery q(QString::fromUtf8(r.body));
        if (q.queryItemValue("_user") == "anna" && q.queryItemValue("_pass") == "jo+jelszo")
            return Valasz::atiranyit(302, "/?_task=mail&_token=tok");
        return Valasz::szoveg("<html>login</html>", "text/html", 200);
    }
    if (r.cel == "/")
        return Valasz::szoveg("<input type=\"hidden\" name=\"_token\" value=\"abc\">");
    const QByteArray task = ertek(r, "_task"), action = ertek(r, "_action"), mbox = ertek(r, "_mbox");
    if (task == "settings")
        return Valasz::szoveg(
            R"(<script>rcmail.set_env({"task":"settings","subscriptionrows":{"INBOX":["INBOX","INBOX",true],"Sent":["Sent","Elküldött",true],"Junk":["Junk","Levélszemét",true]}});</script>)");
    if (action.isEmpty())
        return Valasz::szoveg(
            R"(<script>rcmail.set_env({"task":"mail","request_token":"tok","mailboxes_list":["INBOX","Sent","Junk"]});</script>)");
    if (action == "list") {
        const int n = mbox == "INBOX" ? 12 : mbox == "Sent" ? 5 : 0;
        QByteArray exec;
        const QByteArray oszlopok = !meretes          ? "{}"
                                    : mbox == "INBOX" ? R"({\"size\":\"90 MB\"})"
                                                      : R"({\"size\":\"30 MB\"})";
        for (int i = n; i >= 1; --i)
            exec += "this.add_message_row(" + QByteArray::number(i) + "," + oszlopok + ",{},false);";
        return Valasz::szoveg(R"({"env":{"pagecount":1,"messagecount":)" + QByteArray::number(n) + R"(},"exec":")" +
                                  exec + "\"}",
                              "application/json");
    }
    return Valasz::szoveg("Subject: " + ertek(r, "_uid") + "\r\n\r\nlevel\r\n", "text/plain");
}

inline Valasz webmail(const Keres& r)
{
    return webmail_mint(r, false);
}

inline Valasz meretes_webmail(const Keres& r)
{
    return webmail_mint(r, true);
}

// The window's settings for that webmail, saving the export to zip; message boxes answered.
inline AppBeallitas alap(const HttpSzkript& srv, const QString& zip)
{
    AppBeallitas b;
    b.kliens.base = srv.base();
    b.kliens.ca_fajl = teszt_ca().ca;
    b.kliens.email_domain = QStringLiteral("citromail.hu");
    b.mentes = [zip](QWidget*, const QString&) { return zip; };
    b.uzenet_doboz = [](QWidget*, bool, const QString&, const QString&) {};
    b.bongeszo = [](const QUrl&) { return true; };
    return b;
}

// The widget of that object name once it shows.
template <class T> T* elem(QWidget* w, const char* nev)
{
    T* t = nullptr;
    if (!varj([&] { return (t = w->findChild<T*>(QLatin1String(nev))) != nullptr && t->isVisible(); }))
        throw std::runtime_error(std::string("nincs ilyen: ") + nev);
    return t;
}

inline QString cim(QWidget* w)
{
    auto* c = w->findChild<QLabel*>(QStringLiteral("cim"));
    return c && c->isVisible() ? c->text() : QString();
}

inline void cimre_var(QWidget* w, const QString& szoveg)
{
    if (!varj([&] { return cim(w) == szoveg; }))
        throw std::runtime_error("a cím nem ez lett: " + szoveg.toStdString() + " (hanem " + cim(w).toStdString() +
                                 ")");
}

inline const QString VALASZTAS = QStringLiteral("2. lépés — Mit szeretnél?");

// Signs in as the webmail above lets in.
inline void belep(App& a)
{
    elem<QLineEdit>(&a, "e_user")->setText(QStringLiteral("anna"));
    elem<QLineEdit>(&a, "e_pass")->setText(QStringLiteral("jo jelszo"));
    elem<QPushButton>(&a, "b_belep")->click();
    cimre_var(&a, VALASZTAS);
}

// The login screen: as it opens, a wrong password under way and refused, the password
// missing, then the sign-in to the choice screen.
inline void belepes(App& a, const Nezo& nezd)
{
    nezd(&a, "01_belepes");
    elem<QLineEdit>(&a, "e_user")->setText(QStringLiteral("anna"));
    elem<QLineEdit>(&a, "e_pass")->setText(QStringLiteral("rossz"));
    elem<QPushButton>(&a, "b_belep")->click();
    varj([&] { return !elem<QPushButton>(&a, "b_belep")->isEnabled(); });
    nezd(&a, "02_belepes_folyamatban");
    varj([&] { return elem<QPushButton>(&a, "b_belep")->isEnabled(); });
    nezd(&a, "03_belepes_hiba");
    elem<QLineEdit>(&a, "e_pass")->clear();
    elem<QPushButton>(&a, "b_belep")->click();
    nezd(&a, "04_belepes_hianyos");

    elem<QLineEdit>(&a, "e_pass")->setText(QStringLiteral("jo jelszo"));
    elem<QPushButton>(&a, "b_belep")->click();
    cimre_var(&a, VALASZTAS);
    nezd(&a, "05_valasztas");
}

// From the choice screen: the Gmail and the other mailbox's setup screens, each empty and
// started without what it needs, the support window and the help; back on the choice.
inline void beallitok(App& a, const Nezo& nezd)
{
    elem<QPushButton>(&a, "b_gmail")->click();
    elem<QLineEdit>(&a, "e_gmail");
    nezd(&a, "06_gmail_info");
    elem<QPushButton>(&a, "b_indit")->click();
    nezd(&a, "07_gmail_info_hianyos");
    elem<QPushButton>(&a, "b_vissza")->click();
    cimre_var(&a, VALASZTAS);

    elem<QPushButton>(&a, "b_imap")->click();
    elem<QLineEdit>(&a, "e_imap_host");
    nezd(&a, "08_imap_beallitas");
    elem<QPushButton>(&a, "b_indit")->click();
    nezd(&a, "09_imap_beallitas_hianyos");
    elem<QPushButton>(&a, "b_vissza")->click();
    cimre_var(&a, VALASZTAS);

    elem<QPushButton>(&a, "b_tamogatas")->click();
    auto* t = elem<QDialog>(&a, "tamogatas_ablak");
    nezd(t, "10_tamogatas");
    t->close();
    varj([&] { return !a.findChild<QDialog*>(QStringLiteral("tamogatas_ablak")); });

    elem<QPushButton>(&a, "b_sugo")->click();
    auto* s = elem<QDialog>(&a, "sugo_ablak");
    nezd(s, "22_sugo");
    s->close();
    varj([&] { return !a.findChild<QDialog*>(QStringLiteral("sugo_ablak")); });
}

// The real export up to its folder choice, all folders and none chosen, then its abort; back
// on the choice.
inline void mappa_valasztas(App& a, const Nezo& nezd)
{
    elem<QPushButton>(&a, "b_zip")->click();
    elem<QPushButton>(&a, "b_inditas");
    nezd(&a, "11_mappa_valasztas");
    elem<QPushButton>(&a, "b_egyik_sem")->click();
    nezd(&a, "12_mappa_valasztas_ures");
    elem<QPushButton>(&a, "b_megszakit")->click();
    varj([&] { return elem<QLabel>(&a, "p_szazalek")->text() == QStringLiteral("Megszakítva."); });
    nezd(&a, "13_folyamat_megszakitva");
    elem<QPushButton>(&a, "b_megszakit")->click();
    cimre_var(&a, VALASZTAS);
}

// A scripted IMAP server in Gmail's place, and the window's settings for it beside the webmail.
struct GmailHelyett {
    ImapTarhely tarhely;
    ImapSzkript imap{tarhely.kezelo()};
    GmailHelyett() { tarhely.kiszolgal(imap); }
    AppBeallitas beallitas(const HttpSzkript& srv, const QString& zip) const
    {
        AppBeallitas b = alap(srv, zip);
        b.gmail.host = QStringLiteral("localhost");
        b.gmail.port = imap.port();
        b.gmail.ca_fajl = teszt_ca().ca;
        return b;
    }
};

// The real Gmail import up to its folder choice, which tells the days at Gmail's daily cap, with
// every folder chosen and with none; then its abort.
inline void gmail_mappa_valasztas(App& a, const Nezo& nezd)
{
    elem<QPushButton>(&a, "b_gmail")->click();
    elem<QLineEdit>(&a, "e_gmail")->setText(QStringLiteral("anna@gmail.com"));
    elem<QLineEdit>(&a, "e_appjelszo")->setText(QStringLiteral("abcd efgh ijkl mnop"));
    elem<QPushButton>(&a, "b_indit")->click();
    elem<QPushButton>(&a, "b_inditas");
    nezd(&a, "23_mappa_valasztas_gmail");
    elem<QPushButton>(&a, "b_egyik_sem")->click();
    nezd(&a, "23_mappa_valasztas_gmail_ures");
    elem<QPushButton>(&a, "b_megszakit")->click();
    varj([&] { return elem<QLabel>(&a, "p_szazalek")->text() == QStringLiteral("Megszakítva."); });
}

// A stand-in for the Gmail job that plays the progress screen's states, one a run: running
// until stopped, finished with the contacts, failed, finished with a message missing.
inline decltype(AppBeallitas::gmail_munka) allapot_munka()
{
    auto futas = std::make_shared<std::atomic<int>>(0);
    return [futas](CitromailKliens&, const QString&, const QString&, UzenetSor& q, const Esemeny& stop) {
        const int n = ++*futas;
        q.tesz(Uzenet::status(QStringLiteral("Bejelentkezés a Gmailbe...")));
        q.tesz(Uzenet::status(QStringLiteral("Mappa feltérképezve: Beérkezett (120 levél)")));
        if (n == 1) {
            q.tesz(Uzenet::max(120));
            q.tesz(Uzenet::progress(45, QStringLiteral("Beérkezett/45")));
            while (!stop.is_set())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            q.tesz(Uzenet::status(QStringLiteral("Megszakítva. Az eddig átmásolt 45 levél a Gmailben van.")));
        } else if (n == 2) {
            q.tesz(Uzenet::max(3));
            q.tesz(Uzenet::progress(3, QStringLiteral("Beérkezett/3")));
            q.tesz(Uzenet::nevjegyek(7, QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n")));
            q.tesz(Uzenet::kesz(QStringLiteral("Kész! 3 levél átmásolva a Gmailbe.")));
        } else if (n == 3) {
            q.tesz(Uzenet::hiba(QStringLiteral("A Gmail nem fogadta el a bejelentkezést.")));
        } else {
            q.tesz(Uzenet::max(3));
            q.tesz(Uzenet::progress(1, QStringLiteral("Beérkezett/1")));
            q.tesz(Uzenet::status(
                QStringLiteral("Sikertelen letöltés (3 próba után): Beérkezett/2 — „Számla 2026. március”")));
            q.tesz(Uzenet::progress(3, QStringLiteral("Beérkezett/3")));
            q.tesz(Uzenet::hianyos(
                1, QStringLiteral("Az átmásolás nem teljes: 1 levél hiányzik a Gmailből. 2 levél átmásolva a Gmail "
                                  "„Citromail” címkéje alá.\n\n1 levelet nem sikerült átmásolni. A listájuk a "
                                  "naplóban található.")));
        }
    };
}

// The progress screen, with allapot_munka() as the Gmail job, from the choice screen: running
// (fut_kozben looks at it further while it runs), stopped, finished with the contacts, failed,
// finished with a message missing; back on the choice after each.
inline void folyamat(App& a, const Nezo& nezd, const std::function<void()>& fut_kozben = {})
{
    const auto gmail = [&] {
        elem<QPushButton>(&a, "b_gmail")->click();
        elem<QLineEdit>(&a, "e_gmail")->setText(QStringLiteral("anna@gmail.com"));
        elem<QLineEdit>(&a, "e_appjelszo")->setText(QStringLiteral("abcd efgh ijkl mnop"));
        elem<QPushButton>(&a, "b_indit")->click();
    };
    const auto vissza = [&] {
        elem<QPushButton>(&a, "b_megszakit")->click();
        cimre_var(&a, VALASZTAS);
    };
    const auto gomb_szoveg = [&](const QString& szoveg) {
        if (!varj([&] { return elem<QPushButton>(&a, "b_megszakit")->text() == szoveg; }))
            throw std::runtime_error("a gomb nem ez lett: " + szoveg.toStdString());
    };
    gmail();
    if (!varj([&] { return elem<QLabel>(&a, "p_szazalek")->text().startsWith(QStringLiteral("45 / 120")); }))
        throw std::runtime_error("nem áll 45 / 120-on");
    nezd(&a, "14_folyamat_fut");
    if (fut_kozben)
        fut_kozben();
    elem<QPushButton>(&a, "b_megszakit")->click();
    varj([&] { return elem<QLabel>(&a, "p_szazalek")->text() == QStringLiteral("Megszakítva."); });
    nezd(&a, "13_folyamat_megszakitva");
    vissza();

    gmail();
    elem<QPushButton>(&a, "b_nevjegyek");
    nezd(&a, "16_folyamat_kesz_nevjegyek");
    vissza();

    gmail();
    gomb_szoveg(QStringLiteral("Vissza"));
    nezd(&a, "17_folyamat_hiba");
    vissza();

    gmail();
    gomb_szoveg(QStringLiteral("Bezárás"));
    nezd(&a, "18_folyamat_hianyos");
    vissza();
}

} // namespace varkonda::teszt::bejaras
