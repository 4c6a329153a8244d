/*
 * Turns bytes into a QString through ICU. One shared routine opens a converter for the named
 * charset and feeds it the whole input in a single call; the strict and lenient functions differ
 * in whether an invalid sequence ends the conversion or is replaced. The guessing function tries
 * strict UTF-8 first, then decodes leniently with the charset that ICU's detector names.
 */
#include "alap/karakterkeszlet.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>

#include <memory>

namespace varkonda {

namespace {

struct ConvZaro {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Conv = std::unique_ptr<UConverter, ConvZaro>;

// Every byte sequence that does not decode becomes one U+FFFD, whatever the converter's own
// substitution character would be.
void csere_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason ok,
                UErrorCode* err)
{
    // Reasons above UCNV_IRREGULAR are reset, close and clone notices, which bring no bytes to
    // replace.
    if (ok > UCNV_IRREGULAR)
        return;
    // ICU calls with err set to the failure; unless it is cleared, the conversion stops here.
    static const UChar fffd = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

std::optional<QString> dekodol(const QByteArray& bytes, const QByteArray& charset, bool szigoru)
{
    UErrorCode e = U_ZERO_ERROR;
    Conv c(ucnv_open(charset.constData(), &e));
    if (U_FAILURE(e) || !c)
        return std::nullopt;
    if (szigoru)
        ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    else
        ucnv_setToUCallBack(c.get(), csere_fffd, nullptr, nullptr, nullptr, &e);
    if (U_FAILURE(e))
        return std::nullopt;
    QString ki;
    // Two UTF-16 units per byte plus 16 spare: 3 bytes get 22. Output that did not fit would set
    // an error and give no value.
    ki.resize(bytes.size() * 2 + 16);
    const char* be = bytes.constData();
    const char* be_vege = be + bytes.size();
    UChar* cel = reinterpret_cast<UChar*>(ki.data());
    UChar* cel_vege = cel + ki.size();
    ucnv_toUnicode(c.get(), &cel, cel_vege, &be, be_vege, nullptr, true, &e);
    if (U_FAILURE(e))
        return std::nullopt;
    ki.truncate(cel - reinterpret_cast<UChar*>(ki.data()));
    return ki;
}

} // namespace

std::optional<QString> dekodol_szigoru(const QByteArray& bytes, const QByteArray& charset)
{
    return dekodol(bytes, charset, true);
}

std::optional<QString> dekodol_engedekeny(const QByteArray& bytes, const QByteArray& charset)
{
    return dekodol(bytes, charset, false);
}

QString dekodol_felismert(const QByteArray& bytes)
{
    if (auto u = dekodol(bytes, "UTF-8", true))
        return *u;
    UErrorCode e = U_ZERO_ERROR;
    UCharsetDetector* d = ucsdet_open(&e);
    QByteArray nev = "windows-1252";
    if (U_SUCCESS(e)) {
        ucsdet_setText(d, bytes.constData(), int32_t(bytes.size()), &e);
        const UCharsetMatch* m = ucsdet_detect(d, &e);
        if (U_SUCCESS(e) && m) {
            // The name belongs to the detector, so it is copied into nev before ucsdet_close.
            const char* n = ucsdet_getName(m, &e);
            if (U_SUCCESS(e) && n)
                nev = n;
        }
        ucsdet_close(d);
    }
    if (auto s = dekodol(bytes, nev, false))
        return *s;
    return *dekodol(bytes, "windows-1252", false);
}

} // namespace varkonda
