// The archive's file on Windows: wide-character paths with the long-path prefix, positional
// writes through one handle, FlushFileBuffers for the sync and MoveFileExW for taking the final
// name. A virus scanner or an indexer that opens a finished file for a moment makes a rename or
// a create fail with a sharing violation; those get retried for a while instead of failing a
// complete archive.
#include "jobs/zip_iro.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <windows.h>

#include <algorithm>
#include <exception>
#include <vector>

#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L // missing from MinGW's winerror.h
#endif

namespace varkonda {

namespace {

QString rendszer_szoveg(DWORD hibakod)
{
    wchar_t* p = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, hibakod, 0, reinterpret_cast<wchar_t*>(&p), 0, nullptr);
    QString s = n && p ? QString::fromWCharArray(p, int(n)).trimmed() : QStringLiteral("hibakód %1").arg(hibakod);
    LocalFree(p);
    return s;
}

// The system's own text stays in the description; the Hungarian part tells the user what to do
// about the usual cases.
QString windows_leiras(DWORD hibakod)
{
    QString hu;
    switch (hibakod) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: hu = QStringLiteral("Nincs elég szabad hely a lemezen."); break;
    case ERROR_DISK_QUOTA_EXCEEDED: hu = QStringLiteral("Elfogyott a lemezkvóta."); break;
    case ERROR_ACCESS_DENIED: hu = QStringLiteral("Nincs jogosultság ide írni (vagy egy másik program, például egy víruskereső fogja a fájlt)."); break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: hu = QStringLiteral("A fájlt egy másik program használja (például egy víruskereső); zárja be, és próbálja újra."); break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: hu = QStringLiteral("A megadott mappa nem létezik."); break;
    case ERROR_DIRECTORY: hu = QStringLiteral("Az útvonal egyik tagja nem mappa."); break;
    case ERROR_WRITE_PROTECT: hu = QStringLiteral("A lemez csak olvasható."); break;
    case ERROR_FILE_TOO_LARGE: hu = QStringLiteral("A fájl túl nagy ehhez a lemezhez (a FAT32 lemezeken legfeljebb 4 GB lehet)."); break;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: hu = QStringLiteral("Túl hosszú a fájl neve vagy az útvonala."); break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: hu = QStringLiteral("A fájl neve a Windowsban nem megengedett."); break;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST: hu = QStringLiteral("A lemez vagy a hálózati meghajtó nem érhető el."); break;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_WRITE_FAULT: hu = QStringLiteral("Írási hiba a lemezen."); break;
    default: break;
    }
    const QString rendszer = rendszer_szoveg(hibakod);
    return hu.isEmpty() ? rendszer : hu + QStringLiteral(" (") + rendszer + QLatin1Char(')');
}

[[noreturn]] void dob(DWORD hibakod)
{
    throw ZipHiba(windows_leiras(hibakod).toStdString());
}

// The long-path form: with "\\?\" neither CreateFileW nor MoveFileExW stops at MAX_PATH (260),
// whether or not long paths are switched on in the system.
std::wstring hosszu_ut(const QString& ut)
{
    QString a = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(ut).absoluteFilePath()));
    if (a.startsWith(QLatin1String("\\\\?\\")))
        ; // already in that form
    else if (a.startsWith(QLatin1String("\\\\")))
        a = QStringLiteral("\\\\?\\UNC\\") + a.mid(2);
    else
        a = QStringLiteral("\\\\?\\") + a;
    return a.toStdWString();
}

bool atmeneti_foglalt(DWORD hibakod)
{
    return hibakod == ERROR_SHARING_VIOLATION || hibakod == ERROR_LOCK_VIOLATION || hibakod == ERROR_ACCESS_DENIED;
}

// Runs f until it succeeds or fails for good; a file held open elsewhere gets about ten seconds.
template <typename F>
DWORD ujraprobal(F f)
{
    for (int probak = 0;; ++probak) {
        if (f())
            return ERROR_SUCCESS;
        const DWORD hibakod = GetLastError();
        if (!atmeneti_foglalt(hibakod) || probak >= 50)
            return hibakod;
        Sleep(200);
    }
}

HANDLE megnyit(const std::wstring& ut, DWORD letrehozas)
{
    return CreateFileW(ut.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, letrehozas,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

OVERLAPPED hely_itt(std::uint64_t hely)
{
    OVERLAPPED o{};
    o.Offset = DWORD(hely & 0xFFFFFFFFu);
    o.OffsetHigh = DWORD(hely >> 32);
    return o;
}

// A file written through one block of buffer. Positions are explicit, so patching a header
// never disturbs where the next append goes.
class FajlKimenet final : public Kimenet {
public:
    explicit FajlKimenet(HANDLE h) : h(h) { puffer.reserve(PUFFER); }
    ~FajlKimenet() override
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }

    void irj(const char* adat, size_t n) override
    {
        if (puffer.size() + n > PUFFER)
            urit();
        if (n >= PUFFER) {
            ir_ide(eleje, adat, n);
            eleje += n;
            lepcsoben();
            return;
        }
        puffer.insert(puffer.end(), adat, adat + n);
    }

    void irj_ide(std::uint64_t hely, const char* adat, size_t n) override
    {
        urit();
        ir_ide(hely, adat, n);
    }

    void csonkit(std::uint64_t hely) override
    {
        if (hely >= eleje) {
            puffer.resize(std::min<std::uint64_t>(puffer.size(), hely - eleje));
            urit();
        } else {
            puffer.clear();
        }
        eleje = hely;
        FILE_END_OF_FILE_INFO vege{};
        vege.EndOfFile.QuadPart = LONGLONG(hely);
        if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &vege, sizeof vege))
            dob(GetLastError());
    }

    bool visszaolvashato() const override { return true; }
    void visszaolvas(std::uint64_t hely, char* ide, size_t n) override
    {
        if (hely + n > eleje)
            urit(); // what is asked for is still in the buffer
        size_t olvasva = 0;
        while (olvasva < n) {
            OVERLAPPED o = hely_itt(hely + olvasva);
            DWORD r = 0;
            const DWORD kell = DWORD(std::min<size_t>(n - olvasva, 1u << 30));
            if (!ReadFile(h, ide + olvasva, kell, &r, &o))
                dob(GetLastError());
            if (r == 0)
                dob(ERROR_HANDLE_EOF);
            olvasva += r;
        }
    }

    void zar() override
    {
        if (h == INVALID_HANDLE_VALUE)
            return;
        std::exception_ptr hiba;
        try {
            urit();
        } catch (...) {
            hiba = std::current_exception();
        }
        // The bytes must be on the disk before the file takes its final name.
        DWORD hibakod = ERROR_SUCCESS;
        if (!hiba && !FlushFileBuffers(h)) {
            hibakod = GetLastError();
            if (hibakod == ERROR_INVALID_FUNCTION || hibakod == ERROR_NOT_SUPPORTED)
                hibakod = ERROR_SUCCESS; // a medium that cannot sync (some network shares)
        }
        if (!CloseHandle(h) && hibakod == ERROR_SUCCESS)
            hibakod = GetLastError();
        h = INVALID_HANDLE_VALUE;
        if (hiba)
            std::rethrow_exception(hiba);
        if (hibakod != ERROR_SUCCESS)
            dob(hibakod);
    }

private:
    static constexpr size_t PUFFER = size_t(1) << 20;
    // Written data goes to the disk in steps of this size while the archive grows, so that the
    // flush at the close is short however large the archive is.
    static constexpr std::uint64_t SZINKRON_LEPES = std::uint64_t(32) << 20;

    void lepcsoben()
    {
        if (eleje < inditva + SZINKRON_LEPES || !lepcsoz)
            return;
        if (!FlushFileBuffers(h)) {
            const DWORD hibakod = GetLastError();
            if (hibakod != ERROR_INVALID_FUNCTION && hibakod != ERROR_NOT_SUPPORTED)
                dob(hibakod);
            lepcsoz = false; // a medium that cannot: everything waits for the close
        }
        inditva = eleje;
    }

    void urit()
    {
        if (puffer.empty())
            return;
        // Bytes that reached the file leave the buffer even when the rest fails, so a later
        // csonkit() knows what is where.
        size_t kesz = 0;
        try {
            ir_ide(eleje, puffer.data(), puffer.size(), &kesz);
        } catch (...) {
            puffer.erase(puffer.begin(), puffer.begin() + ptrdiff_t(kesz));
            eleje += kesz;
            throw;
        }
        eleje += puffer.size();
        puffer.clear();
        lepcsoben();
    }

    void ir_ide(std::uint64_t hely, const char* adat, size_t n, size_t* kesz = nullptr)
    {
        size_t irva = 0;
        while (irva < n) {
            OVERLAPPED o = hely_itt(hely + irva);
            DWORD r = 0;
            const DWORD kell = DWORD(std::min<size_t>(n - irva, 1u << 30));
            const bool jo = WriteFile(h, adat + irva, kell, &r, &o);
            if (!jo || r == 0) {
                const DWORD hibakod = jo ? ERROR_DISK_FULL : GetLastError();
                if (kesz)
                    *kesz = irva;
                dob(hibakod);
            }
            irva += r;
        }
        if (kesz)
            *kesz = irva;
    }

    HANDLE h;
    std::vector<char> puffer;
    std::uint64_t inditva = 0; // where the step not yet flushed begins
    bool lepcsoz = true;
    std::uint64_t eleje = 0; // file offset of the buffer's first byte
};

} // namespace

AtmenetiFajl atmeneti_fajl(const QString& cel)
{
    // Beside the chosen file, so that taking its name is one rename on one volume.
    static const char betuk[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int probak = 0;; ++probak) {
        QString ut = cel + QStringLiteral(".reszleges-");
        for (int i = 0; i < 6; ++i)
            ut += QLatin1Char(betuk[QRandomGenerator::global()->bounded(int(sizeof betuk - 1))]);
        const HANDLE h = megnyit(hosszu_ut(ut), CREATE_NEW);
        if (h != INVALID_HANDLE_VALUE)
            return {std::make_unique<FajlKimenet>(h), ut};
        const DWORD hibakod = GetLastError();
        if ((hibakod != ERROR_FILE_EXISTS && hibakod != ERROR_ALREADY_EXISTS) || probak >= 100)
            dob(hibakod);
    }
}

void veglegesit(const QString& atmeneti, const QString& cel)
{
    const std::wstring honnan = hosszu_ut(atmeneti), hova = hosszu_ut(cel);
    // Write-through: the new name is on the disk when the call returns.
    const DWORD hibakod = ujraprobal([&] {
        return MoveFileExW(honnan.c_str(), hova.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
    if (hibakod != ERROR_SUCCESS)
        dob(hibakod);
}

bool veglegesit_ha_szabad(const QString& atmeneti, const QString& cel)
{
    const std::wstring honnan = hosszu_ut(atmeneti), hova = hosszu_ut(cel);
    // Without MOVEFILE_REPLACE_EXISTING the move itself refuses a name that is taken.
    const DWORD hibakod = ujraprobal(
        [&] { return MoveFileExW(honnan.c_str(), hova.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
    if (hibakod == ERROR_ALREADY_EXISTS || hibakod == ERROR_FILE_EXISTS)
        return false;
    if (hibakod != ERROR_SUCCESS)
        dob(hibakod);
    return true;
}

std::unique_ptr<Kimenet> fajl_kimenet(const QString& utvonal)
{
    // Replacing a file that a scanner has open waits for it like a rename does.
    const std::wstring ut = hosszu_ut(utvonal);
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD hibakod = ujraprobal([&] { return (h = megnyit(ut, CREATE_ALWAYS)) != INVALID_HANDLE_VALUE; });
    if (h == INVALID_HANDLE_VALUE)
        dob(hibakod);
    return std::make_unique<FajlKimenet>(h);
}

} // namespace varkonda
