#include "zip/puffer_kimenet.h"

#include <algorithm>
#include <exception>

namespace varkonda {

PufferKimenet::PufferKimenet()
{
    puffer.reserve(PUFFER);
}

void PufferKimenet::irj(const char* adat, size_t n)
{
    if (puffer.size() + n > PUFFER)
        urit();
    if (n >= PUFFER) {
        size_t irva = 0;
        try {
            ir(eleje, adat, n, irva);
        } catch (...) {
            eleje += irva;
            throw;
        }
        eleje += n;
        lepcsoben();
        return;
    }
    puffer.insert(puffer.end(), adat, adat + n);
}

void PufferKimenet::irj_ide(std::uint64_t hely, const char* adat, size_t n)
{
    urit();
    size_t irva = 0;
    ir(hely, adat, n, irva);
}

void PufferKimenet::csonkit(std::uint64_t hely)
{
    if (hely >= eleje) {
        puffer.resize(std::min<std::uint64_t>(puffer.size(), hely - eleje));
        urit();
    } else {
        puffer.clear();
    }
    eleje = hely;
    inditva = std::min(inditva, hely);
    levag(hely);
}

void PufferKimenet::visszaolvas(std::uint64_t hely, char* ide, size_t n)
{
    if (hely + n > eleje)
        urit(); // what is asked for is still in the buffer
    olvas(hely, ide, n);
}

void PufferKimenet::zar()
{
    if (!nyitva())
        return;
    std::exception_ptr hiba;
    try {
        urit();
    } catch (...) {
        hiba = std::current_exception();
    }
    // The bytes must be on the disk before the file takes its final name. Most of them are
    // there already (lepcsoben), so this wait stays short even on a slow disk.
    try {
        lezar(!hiba);
    } catch (...) {
        if (!hiba)
            throw;
    }
    if (hiba)
        std::rethrow_exception(hiba);
}

void PufferKimenet::urit()
{
    if (puffer.empty())
        return;
    // Bytes that reached the file leave the buffer even when the rest fails, so a later
    // csonkit() knows what is where.
    size_t irva = 0;
    try {
        ir(eleje, puffer.data(), puffer.size(), irva);
    } catch (...) {
        puffer.erase(puffer.begin(), puffer.begin() + ptrdiff_t(irva));
        eleje += irva;
        throw;
    }
    eleje += puffer.size();
    puffer.clear();
    lepcsoben();
}

// Starts writing the step just completed and waits for the ones before it: the disk is kept
// busy, and what waits in memory for the disk stays bounded.
void PufferKimenet::lepcsoben()
{
    if (eleje < inditva + SZINKRON_LEPES || !lepcsoz)
        return;
    lepcsoz = lepes_lemezre(inditva, eleje);
    inditva = eleje;
}

} // namespace varkonda
