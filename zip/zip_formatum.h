#pragma once
// What the writer and the readers of the ZIP format share (APPNOTE 6.3): its numbers, its
// little-endian fields, the Zip64 extra field, and this program's private field that names the
// message an entry holds.

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace varkonda {

namespace zip {

constexpr std::uint32_t HELYI_SIG = 0x04034b50;
constexpr std::uint32_t KOZPONTI_SIG = 0x02014b50;
constexpr std::uint32_t VEG_SIG = 0x06054b50;
constexpr std::uint32_t ZIP64_VEG_SIG = 0x06064b50;
constexpr std::uint32_t ZIP64_MUTATO_SIG = 0x07064b50;
constexpr std::uint32_t LEIRO_SIG = 0x08074b50;
constexpr std::uint32_t TELE32 = 0xFFFFFFFF; // the field's value lives in the Zip64 extra field
constexpr unsigned ZIP64_EXTRA = 0x0001;
constexpr unsigned DEFLATE = 8;
constexpr unsigned NYELV_BIT = 0x0800; // names in UTF-8
constexpr unsigned LEIRO_BIT = 0x0008; // sizes in a data descriptor after the data

// The little-endian field at i of b; b holds it whole.
inline unsigned u16(const QByteArray& b, int i)
{
    return unsigned(uchar(b[i])) | unsigned(uchar(b[i + 1])) << 8;
}
inline std::uint32_t u32(const QByteArray& b, int i)
{
    return std::uint32_t(u16(b, i)) | std::uint32_t(u16(b, i + 2)) << 16;
}
inline std::uint64_t u64(const QByteArray& b, int i)
{
    return std::uint64_t(u32(b, i)) | std::uint64_t(u32(b, i + 4)) << 32;
}

// Little-endian fields of the ZIP records, as they are written.
class Rekord {
public:
    Rekord& u16(unsigned v)
    {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
        return *this;
    }
    Rekord& u32(std::uint64_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Rekord& u64(std::uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Rekord& bajtok(const QByteArray& a)
    {
        b.append(a);
        return *this;
    }
    QByteArray b;
};

// The sizes and offset that the Zip64 field among the extra fields carries, where the fixed
// fields say they live there (TELE32), in the field's order; hely may be null (a local header
// has no offset).
void zip64_mezok(const QByteArray& extra, std::uint64_t& meret, std::uint64_t& tomor, std::uint64_t* hely);

} // namespace zip

// Which message an entry holds, written into the entry's local and central headers as a
// private extra field, so that a stopped export can be continued: folder id and uid name the
// message at the webmail, size and digest tell that the entry's bytes are that message.
//
// Extra field 0x6B56 (the bytes "Vk"; no header ID registered in the ZIP application note or
// used by a known tool), little-endian like every ZIP field:
//   u8  version (1)
//   u64 uncompressed size of the message
//   16  the first 16 bytes of the SHA-256 of the message
//   u16 length, then the folder id in UTF-8 (empty for the address book)
//   u16 length, then the uid in ASCII (empty for the address book)
//   u8  flags, only when one is set: bit 0, every message of the folder's list was in the
//       archive once this entry was (archives written before the flags have no such byte);
//       bit 1, the account follows
//   u16 length, then the webmail account the archive was made from (its e-mail address,
//       lower case, UTF-8), only with flag bit 1
// The digest is cut to 128 bits: it guards against damage and mix-ups, not against an
// attacker, and 128 bits leave no practical chance of two different messages matching while
// halving what the field costs twice per entry. Readers skip extra fields they do not know.
struct Azonosito {
    QByteArray mappa; // the webmail's folder id, UTF-8
    QByteArray uid;
    std::uint64_t meret = 0;
    QByteArray kivonat; // SAJAT_KIVONAT bytes
    // With this entry the archive held every message of the folder's list as the run mapped
    // it: a continuation need not list the folder again when nothing came to it since.
    bool mappa_teljes = false;
    // The webmail account the archive is made from; empty in archives written before it was
    // recorded (and by runs that do not know it).
    QByteArray fiok;
};
constexpr unsigned SAJAT_EXTRA = 0x6B56;
constexpr int SAJAT_KIVONAT = 16;
// The identity of content as one entry carries it.
Azonosito azonosito(const QByteArray& mappa, const QByteArray& uid, const QByteArray& tartalom);
// The whole extra field (header ID and length included).
QByteArray sajat_extra(const Azonosito& a);
// The private field among the extra fields of a header, where it is there and well-formed;
// hol is set to its offset inside extra.
std::optional<Azonosito> sajat_extra_keres(const QByteArray& extra, int* hol = nullptr, int* hossz = nullptr);

// One whole entry of an archive that is continued: what its central record needs.
struct MeglevoBejegyzes {
    QByteArray nev;
    bool utf8 = false;
    std::uint16_t ora = 0, datum = 0;
    std::uint32_t crc = 0;
    std::uint64_t tomor = 0, meret = 0, hely = 0;
    bool zip64_helyi = false;     // the local header carries Zip64 sizes
    std::uint16_t sajat_hely = 0; // the private field's offset in the local extra
    QByteArray sajat;             // the private field, whole
    Azonosito az;
};

} // namespace varkonda
