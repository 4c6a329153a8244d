// The messages of an archive this program made, as a source of the transfer: the webmail is not
// asked for anything. Its folders are the webmail's, named from the folder ids the entries
// carry as a direct import names them, so that what an import from the archive and a direct
// import bring recognise each other at the target.
#pragma once

#include "atvitel/forras.h"
#include "atvitel/mappa_valaszto.h"
#include "atvitel/uzenet.h"

#include <QString>
#include <memory>

namespace varkonda {

class ZipForras final : public AtvitelForras {
public:
    // valaszto, when given, offers the archive's folders with their counts and sizes.
    ZipForras(const QString& utvonal, UzenetSor& q, const Esemeny& leallit,
              std::shared_ptr<MappaValaszto> valaszto = {});
    ~ZipForras() override;
    ZipForras(const ZipForras&) = delete;
    ZipForras& operator=(const ZipForras&) = delete;

    // Reads the archive's directory (or, for one cut short, its whole entries). Throws the
    // text for the user when it cannot be read, and Megszakitva.
    void terkepez(NevMod mod, const Cel* cel = nullptr) override;
    const std::vector<ForrasMappa>& mappak() const override;
    qint64 ossz() const override;
    qsizetype kihagyott() const override;
    QString kihagyott_szoveg() const override;
    QString ures_szoveg() const override;

    void indit(Cel* cel = nullptr) override;
    void megall() override {}
    // Every message inflated in turn and checked against the size and digest its entry
    // carries; one that does not check out is reported as missing ("HIBA: ...").
    void atvisz(const std::function<void(Beerkezett&)>& f) override;
    // The archive's address book entry.
    Nevjegyek nevjegyek() override;

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

} // namespace varkonda
