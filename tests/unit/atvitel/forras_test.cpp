// What both sources keep alike: the progress count, and a message that did not come reported
// after every message handed on before it, with the progress line left on the last one that
// came. Against a target that reports a message only once the next one reaches it, as an IMAP
// target does with the uploads on their way.
#include "atvitel/atvitel.h"
#include "atvitel/forras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

using namespace varkonda;

namespace {

// A source that hands on a set sequence: a message at every position, a failure where asked.
class Sorozat final : public AtvitelForras {
public:
    Sorozat(UzenetSor& q, std::vector<ForrasMappa> m, std::vector<std::pair<qsizetype, qsizetype>> hibak)
        : AtvitelForras(q), m(std::move(m)), hibak(std::move(hibak))
    {
    }
    void terkepez(NevMod, const Cel*) override {}
    const std::vector<ForrasMappa>& mappak() const override { return m; }
    qint64 ossz() const override { return 0; }
    qsizetype kihagyott() const override { return 0; }
    QString kihagyott_szoveg() const override { return {}; }
    QString ures_szoveg() const override { return {}; }
    void indit(Cel* c) override { cel = c; }
    void megall() override {}
    void atvisz(const std::function<void(Beerkezett&)>& f) override
    {
        for (qsizetype mappa = 0; mappa < qsizetype(m.size()); ++mappa)
            for (qsizetype i = 0; i < m[std::size_t(mappa)].uidok.size(); ++i) {
                Beerkezett b;
                b.mappa = mappa;
                b.i = i;
                if (std::find(hibak.begin(), hibak.end(), std::pair{mappa, i}) != hibak.end())
                    hianyzik(cel, QStringLiteral("HIBA: ") + hol(b));
                else
                    f(b);
            }
    }
    Nevjegyek nevjegyek() override { return {}; }

private:
    std::vector<ForrasMappa> m;
    std::vector<std::pair<qsizetype, qsizetype>> hibak;
    Cel* cel = nullptr;
};

// Reports a message when the next one comes, or when asked to empty itself.
struct Visszatarto : Cel {
    std::optional<QString> varo;
    AtvitelForras* forras = nullptr;
    NevMod nev_mod() const override { return NevMod::Zip; }
    void elokeszit(const std::vector<ForrasMappa>&) override {}
    void atvesz(Beerkezett& b, AtvitelForras& f) override
    {
        forras = &f;
        kiurit();
        varo = f.helyzet(b);
    }
    void kiurit() override
    {
        if (varo && forras)
            forras->jelent(*std::exchange(varo, std::nullopt));
    }
    std::optional<Uzenet> levelek_utan(const AtvitelForras&) override { return std::nullopt; }
    void nevjegyek(const Nevjegyek&) override {}
    QString lezar(bool) override { return {}; }
    QString megszakitva_nevjegyeknel() override { return {}; }
    QString megallt() override { return {}; }
    QString ujrainditas() const override { return {}; }
    Uzenet vegso(const AtvitelForras&, const Nevjegyek&) override { return Uzenet::status({}); }
};

ForrasMappa mappa(const char* id, const char* nev, std::initializer_list<const char*> uidok)
{
    ForrasMappa m{QString::fromUtf8(id), QString::fromUtf8(nev), {}};
    for (const char* u : uidok)
        m.uidok.hozzaad(QString::fromLatin1(u));
    return m;
}

TEST(AtvitelForras, MissingMessageReportedInProcessingOrder)
{
    struct Eset {
        const char* mi;
        std::vector<std::pair<qsizetype, qsizetype>> hibak;
        std::vector<QString> sorok; // "progress|count|text" or "status|text"
        qint64 hibas;
    };
    const std::vector<Eset> esetek = {
        {"none missing",
         {},
         {"progress|1|Bejövő: 1/3", "progress|2|Bejövő: 2/3", "progress|3|Bejövő: 3/3", "progress|4|Küldött: 1/1"},
         0},
        {"one in the middle",
         {{0, 1}},
         {"progress|1|Bejövő: 1/3", "status|HIBA: Bejövő/12", "progress|2|Bejövő: 1/3", "progress|3|Bejövő: 3/3",
          "progress|4|Küldött: 1/1"},
         1},
        {"the last of a folder, then the first of the next",
         {{0, 2}, {1, 0}},
         {"progress|1|Bejövő: 1/3", "progress|2|Bejövő: 2/3", "status|HIBA: Bejövő/13", "progress|3|Bejövő: 2/3",
          "status|HIBA: Küldött/7", "progress|4|Bejövő: 2/3"},
         2},
        // Nothing came yet: the progress line has no message to name.
        {"the very first",
         {{0, 0}},
         {"status|HIBA: Bejövő/11", "progress|1|", "progress|2|Bejövő: 2/3", "progress|3|Bejövő: 3/3",
          "progress|4|Küldött: 1/1"},
         1},
    };
    for (const Eset& e : esetek) {
        UzenetSor q;
        Sorozat f(q, {mappa("INBOX", "Bejövő", {"11", "12", "13"}), mappa("Sent", "Küldött", {"7"})}, e.hibak);
        Visszatarto cel;
        f.indit(&cel);
        f.atvisz([&](Beerkezett& b) { cel.atvesz(b, f); });
        cel.kiurit();
        std::vector<QString> sorok;
        while (const std::optional<Uzenet> u = q.vesz())
            sorok.push_back(u->nev() + u'|' +
                            (u->fajta == Uzenet::Fajta::Progress ? QString::number(u->szam) + u'|' : QString()) +
                            u->szoveg);
        EXPECT_EQ(sorok, e.sorok) << e.mi;
        EXPECT_EQ(f.hibas(), e.hibas) << e.mi;
        EXPECT_EQ(f.feldolgozott(), 4) << e.mi;
    }
}

} // namespace
