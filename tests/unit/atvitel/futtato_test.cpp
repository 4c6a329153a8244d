/*
 * Runs small jobs through biztonsagos and checks what the queue holds afterwards, whether the job
 * returns, posts its own error or throws. Each case pairs a job with the message kinds expected in
 * order and, where given, the last message's text. The queue is read only after biztonsagos has
 * returned, so the job's messages and whatever was added after them are compared together. A
 * separate test checks the text URES_UZENET builds from a webmail address.
 */
#include "atvitel/futtato.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace varkonda;

namespace {

std::vector<Uzenet> mind(UzenetSor& q)
{
    std::vector<Uzenet> v;
    while (auto u = q.vesz())
        v.push_back(*u);
    return v;
}

// Sits in the unnamed namespace, whose spelling in a type name differs between compilers, so its
// case fixes only the start and the "::UresLeirasu" end.
struct UresLeirasu : std::exception {
    const char* what() const noexcept override { return ""; }
};

// What the runner adds after the job's own messages: exactly one "hiba", or nothing.
TEST(Biztonsagos, EgyetlenHibaVagySemmi)
{
    struct Eset {
        const char* mi;
        std::function<void(UzenetSor&)> munka;
        std::vector<QString> tipusok;
        QString utolso;     // the last message's text, or its beginning when `fajta` is set
        QString fajta = {}; // the error kind's name, which the last text must end with
    };
    const std::vector<Eset> esetek = {
        {"returns", [](UzenetSor& q) { q.tesz(Uzenet::max(3)); }, {"max"}, ""},
        {"posts its own hiba and returns",
         [](UzenetSor& q) {
             q.tesz(Uzenet::status("a"));
             q.tesz(Uzenet::hiba("sajat"));
         },
         {"status", "hiba"},
         "sajat"},
        {"error with a description",
         [](UzenetSor& q) {
             q.tesz(Uzenet::status("a"));
             throw std::runtime_error("A(z) „INBOX” mappa levéllistáját nem sikerült lekérdezni.");
         },
         {"status", "hiba"},
         QString::fromUtf8("A(z) „INBOX” mappa levéllistáját nem sikerült lekérdezni.")},
        {"error with an empty description",
         [](UzenetSor&) { throw std::runtime_error(""); },
         {"hiba"},
         QString::fromUtf8("Váratlan hiba: std::runtime_error")},
        {"own error kind without description",
         [](UzenetSor&) { throw UresLeirasu(); },
         {"hiba"},
         QString::fromUtf8("Váratlan hiba: "),
         "::UresLeirasu"},
        {"something that is no std::exception",
         [](UzenetSor&) { throw 42; },
         {"hiba"},
         QString::fromUtf8("Váratlan hiba: int")},
    };
    for (const Eset& e : esetek) {
        SCOPED_TRACE(e.mi);
        UzenetSor q;
        EXPECT_NO_THROW(biztonsagos([&] { e.munka(q); }, q));
        const std::vector<Uzenet> v = mind(q);
        std::vector<QString> tipusok;
        for (const Uzenet& u : v)
            tipusok.push_back(u.nev());
        // Comparing the whole list also catches a second "hiba" added after the job's own.
        EXPECT_EQ(tipusok, e.tipusok);
        // An empty utolso leaves the text unchecked, as in "returns"; the v.empty() test protects
        // v.back(), since a failed EXPECT_EQ does not end the test.
        if (e.utolso.isEmpty() || v.empty())
            continue;
        if (!e.fajta.isEmpty()) {
            EXPECT_TRUE(v.back().szoveg.startsWith(e.utolso)) << v.back().szoveg.toStdString();
            EXPECT_TRUE(v.back().szoveg.endsWith(e.fajta)) << v.back().szoveg.toStdString();
        } else {
            EXPECT_EQ(v.back().szoveg, e.utolso);
        }
    }
}

TEST(UresUzenet, AWebmailHostjatNevezi)
{
    // Only the host reaches the text: the scheme, port 8443 and the closing slash are dropped.
    EXPECT_EQ(URES_UZENET("https://posta.citromail.hu:8443/"),
              QString::fromUtf8("Egyetlen mappában sem található levél.\n\nHa a webes felületen (posta.citromail.hu) "
                                "látod a leveleidet, akkor valószínűleg megváltozott a citromail felülete, és az "
                                "alkalmazás frissítésre szorul. Kérlek jelezd a készítőnek."));
}

} // namespace
