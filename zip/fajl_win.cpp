// The archive's file on Windows: wide-character paths with the long-path prefix, positional
// writes through one handle, FlushFileBuffers for the sync and MoveFileExW for taking the final
// name. A virus scanner or an indexer that opens a finished file for a moment makes a rename or
// a create fail with a sharing violation; those get retried for a while instead of failing a
// complete archive.
#include "zip/puffer_kimenet.h"
#include "zip/zip_iro.h"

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
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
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
    case ERROR_HANDLE_DISK_FULL:
        hu = QStringLiteral("Nincs elég szabad hely a lemezen.");
        break;
    case ERROR_DISK_QUOTA_EXCEEDED:
        hu = QStringLiteral("Elfogyott a lemezkvóta.");
        break;
    case ERROR_ACCESS_DENIED:
        hu = QStringLiteral(
            "Nincs jogosultság ide írni (vagy egy másik program, például egy víruskereső fogja a fájlt).");
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        hu = QStringLiteral(
            "A fájlt egy másik program használja (például egy víruskereső); zárja be, és próbálja újra.");
        break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        hu = QStringLiteral("A megadott mappa nem létezik.");
        break;
    case ERROR_DIRECTORY:
        hu = QStringLiteral("Az útvonal egyik tagja nem mappa.");
        break;
    case ERROR_WRITE_PROTECT:
        hu = QStringLiteral("A lemez csak olvasható.");
        break;
    case ERROR_FILE_TOO_LARGE:
        hu = QStringLiteral("A fájl túl nagy ehhez a lemezhez (a FAT32 lemezeken legfeljebb 4 GB lehet).");
        break;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        hu = QStringLiteral("Túl hosszú a fájl neve vagy az útvonala.");
        break;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        hu = QStringLiteral("A fájl neve a Windowsban nem megengedett.");
        break;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        hu = QStringLiteral("A lemez vagy a hálózati meghajtó nem érhető el.");
        break;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_WRITE_FAULT:
        hu = QStringLiteral("Írási hiba a lemezen.");
        break;
    default:
        break;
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

// Windows refuses a folder standing at the chosen name with "access denied", which would read as
// a rights problem and be waited on like a file held by a scanner; it is named for what it is.
void mappa_ellenoriz(const std::wstring& ut)
{
    const DWORD a = GetFileAttributesW(ut.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
        throw ZipHiba(QStringLiteral("Ezen a néven egy mappa van.").toStdString());
}

bool atmeneti_foglalt(DWORD hibakod)
{
    return hibakod == ERROR_SHARING_VIOLATION || hibakod == ERROR_LOCK_VIOLATION || hibakod == ERROR_ACCESS_DENIED;
}

// Runs f until it succeeds or fails for good; a file held open elsewhere gets about ten seconds.
template <typename F> DWORD ujraprobal(F f)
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

// The archive's file through the Windows API; the buffering is PufferKimenet's.
class FajlKimenet final : public PufferKimenet {
public:
    explicit FajlKimenet(HANDLE h) : h(h) {}
    ~FajlKimenet() override
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }

protected:
    void ir(std::uint64_t hely, const char* adat, size_t n, size_t& irva) override
    {
        irva = 0;
        while (irva < n) {
            OVERLAPPED o = hely_itt(hely + irva);
            DWORD r = 0;
            const DWORD kell = DWORD(std::min<size_t>(n - irva, 1u << 30));
            const bool jo = WriteFile(h, adat + irva, kell, &r, &o);
            if (!jo || r == 0)
                dob(jo ? ERROR_DISK_FULL : GetLastError());
            irva += r;
        }
    }

    void olvas(std::uint64_t hely, char* ide, size_t n) override
    {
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

    void levag(std::uint64_t hely) override
    {
        FILE_END_OF_FILE_INFO vege{};
        vege.EndOfFile.QuadPart = LONGLONG(hely);
        if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &vege, sizeof vege))
            dob(GetLastError());
    }

    // Windows has no ranged flush: the whole file goes to the disk at each step.
    bool lepes_lemezre(std::uint64_t, std::uint64_t) override
    {
        if (FlushFileBuffers(h))
            return true;
        const DWORD hibakod = GetLastError();
        if (hibakod != ERROR_INVALID_FUNCTION && hibakod != ERROR_NOT_SUPPORTED)
            dob(hibakod);
        return false;
    }

    void lezar(bool szinkron) override
    {
        DWORD hibakod = ERROR_SUCCESS;
        if (szinkron && !FlushFileBuffers(h)) {
            hibakod = GetLastError();
            if (hibakod == ERROR_INVALID_FUNCTION || hibakod == ERROR_NOT_SUPPORTED)
                hibakod = ERROR_SUCCESS; // a medium that cannot sync (some network shares)
        }
        if (!CloseHandle(h) && hibakod == ERROR_SUCCESS)
            hibakod = GetLastError();
        h = INVALID_HANDLE_VALUE;
        if (hibakod != ERROR_SUCCESS)
            dob(hibakod);
    }

    bool nyitva() const override { return h != INVALID_HANDLE_VALUE; }

private:
    HANDLE h;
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

bool klonoz(const QString&, const QString&)
{
    // ReFS block cloning needs a volume of its own kind and a handle dance; NTFS has none: the
    // bytes are copied.
    return false;
}

void veglegesit(const QString& atmeneti, const QString& cel)
{
    const std::wstring honnan = hosszu_ut(atmeneti), hova = hosszu_ut(cel);
    mappa_ellenoriz(hova);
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
    const DWORD hibakod =
        ujraprobal([&] { return MoveFileExW(honnan.c_str(), hova.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
    if (hibakod == ERROR_ALREADY_EXISTS || hibakod == ERROR_FILE_EXISTS)
        return false;
    if (hibakod != ERROR_SUCCESS)
        dob(hibakod);
    return true;
}

std::unique_ptr<Kimenet> fajl_kimenet_folytat(const QString& utvonal)
{
    const std::wstring ut = hosszu_ut(utvonal);
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD hibakod = ujraprobal([&] { return (h = megnyit(ut, OPEN_EXISTING)) != INVALID_HANDLE_VALUE; });
    if (h == INVALID_HANDLE_VALUE)
        dob(hibakod);
    return std::make_unique<FajlKimenet>(h);
}

std::unique_ptr<Kimenet> fajl_kimenet(const QString& utvonal)
{
    // Replacing a file that a scanner has open waits for it like a rename does.
    const std::wstring ut = hosszu_ut(utvonal);
    mappa_ellenoriz(ut);
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD hibakod = ujraprobal([&] { return (h = megnyit(ut, CREATE_ALWAYS)) != INVALID_HANDLE_VALUE; });
    if (h == INVALID_HANDLE_VALUE)
        dob(hibakod);
    return std::make_unique<FajlKimenet>(h);
}

} // namespace varkonda
