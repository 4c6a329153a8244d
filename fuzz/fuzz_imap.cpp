// IMAP responses as a server may send them: lines, literals announced with {n}, untagged and
// tagged answers, and the header sections that a label's FETCH returns.
#include "atvitel/gmail_cimke.h"
#include "imap/imap_kapcsolat.h"

#include <cstdint>
#include <cstdlib>

using namespace varkonda;

namespace {

// The bytes of one input as all the server ever sends; its end is the server hanging up.
class Memoria : public ImapBemenet {
public:
    explicit Memoria(QByteArray b) : bajtok(std::move(b)) {}
    bool van_sor() override { return bajtok.indexOf('\n', hol) >= 0; }
    qint64 varakozo() override { return bajtok.size() - hol; }
    QByteArray sort_olvas() override
    {
        const qsizetype v = bajtok.indexOf('\n', hol);
        const qsizetype vege = v < 0 ? bajtok.size() : v + 1;
        const QByteArray l = bajtok.mid(hol, vege - hol);
        hol = vege;
        return l;
    }
    QByteArray olvas(qint64 max) override
    {
        const QByteArray d = bajtok.mid(hol, qsizetype(std::min<qint64>(max, varakozo())));
        hol += d.size();
        return d;
    }
    qint64 atugor(qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, varakozo());
        hol += qsizetype(n);
        return n;
    }
    void tobbre_var() override { throw ImapHiba(QStringLiteral("vége"), true); }

private:
    QByteArray bajtok;
    qsizetype hol = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: whether the literals are kept (a FETCH of headers) or dropped.
    const bool literalokkal = data[0] & 1;
    Memoria be(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    QByteArrayList nem_cimkezett;
    std::vector<QByteArrayList> literalok;
    try {
        for (;;) {
            QByteArrayList tartalom;
            const QByteArray v = imap_valasz(be, literalokkal ? &tartalom : nullptr);
            if (v.contains('\n'))
                std::abort(); // a line end inside a response would hide the next one
            if (v.startsWith("* ")) {
                nem_cimkezett << v.mid(2);
                literalok.push_back(std::move(tartalom));
                continue;
            }
            if (v == "+" || v.startsWith("+ "))
                continue;
            if (const auto e = imap_cimkezett(v, "V0001")) {
                if (e->allapot != "OK" && e->allapot != "NO" && e->allapot != "BAD")
                    std::abort();
                (void)kepessegek(nem_cimkezett, *e);
            }
        }
    } catch (const ImapHiba&) {
        // the end of the input, or a line too long to be IMAP
    }
    for (const QByteArrayList& l : literalok)
        for (const QByteArray& fej : l)
            (void)level_kulcs(fej);
    return 0;
}
