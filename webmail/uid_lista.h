// The uids of one folder in listing order, kept in one buffer: a few bytes per message,
// however large the account.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <limits>
#include <vector>

namespace varkonda {

// A message's size as the webmail's list shows it ("640 B", "4 KB", "1,2 MB"): the range of
// byte counts that the rounded figure stands for. Unknown: the whole range.
struct MeretBecsles {
    std::uint32_t min = 0;
    std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    bool ismert() const { return min != 0 || max != std::numeric_limits<std::uint32_t>::max(); }
    bool tartalmaz(std::uint64_t meret) const { return meret >= min && meret <= max; }
};

// "4 KB" and the like; unknown when the text is not such a figure.
MeretBecsles meret_becsles(const QString& szoveg);

class UidLista {
public:
    void hozzaad(QStringView uid, MeretBecsles meret = {});
    qsizetype size() const { return qsizetype(vegek.size()); }
    bool isEmpty() const { return vegek.empty(); }
    QString operator[](qsizetype i) const;
    MeretBecsles meret(qsizetype i) const;
    // Releases the room that growing left over.
    void tomorit();
    QStringList lista() const;
    operator QStringList() const { return lista(); }
    friend bool operator==(const UidLista& a, const QStringList& b) { return a.lista() == b; }
    friend bool operator==(const UidLista& a, const UidLista& b) { return a.adat == b.adat && a.vegek == b.vegek; }

private:
    std::string adat;                 // the digits, one uid after the other
    std::vector<std::uint32_t> vegek; // where each uid ends in adat
    std::vector<MeretBecsles> meretek;
};

} // namespace varkonda
