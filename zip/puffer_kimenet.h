// The buffered file output of the archive, the same on every system: one block of buffer,
// explicit positions (patching a header never disturbs where the next append goes), and the
// data sent to the disk in steps while the archive grows. The system's file calls are left to
// the subclass (zip_iro.cpp for POSIX, fajl_win.cpp for Windows).
#pragma once

#include "zip/zip_iro.h"

#include <cstdint>
#include <vector>

namespace varkonda {

class PufferKimenet : public Kimenet {
public:
    PufferKimenet();

    void irj(const char* adat, size_t n) override;
    void irj_ide(std::uint64_t hely, const char* adat, size_t n) override;
    void csonkit(std::uint64_t hely) override;
    bool visszaolvashato() const override { return true; }
    void visszaolvas(std::uint64_t hely, char* ide, size_t n) override;
    void zar() override;

    static constexpr size_t PUFFER = size_t(1) << 20;
    // Written data goes to the disk in steps of this size, so that closing has at most two
    // steps left to write whatever the archive's size.
    static constexpr std::uint64_t SZINKRON_LEPES = std::uint64_t(32) << 20;

protected:
    // The system's part. Each throws ZipHiba with the system's reason.
    // Writes n bytes at hely; on a failure irva tells how many reached the file.
    virtual void ir(std::uint64_t hely, const char* adat, size_t n, size_t& irva) = 0;
    virtual void olvas(std::uint64_t hely, char* ide, size_t n) = 0;
    // Cuts the file at hely.
    virtual void levag(std::uint64_t hely) = 0;
    // Starts writing [tol, ig) and waits for the bytes before tol. False: the medium cannot,
    // and everything waits for the close.
    virtual bool lepes_lemezre(std::uint64_t tol, std::uint64_t ig) = 0;
    // Puts everything on the medium (when szinkron) and releases the file, even when that fails.
    virtual void lezar(bool szinkron) = 0;
    virtual bool nyitva() const = 0;

private:
    void urit();
    void lepcsoben();

    std::vector<char> puffer;
    std::uint64_t eleje = 0;   // file offset of the buffer's first byte
    std::uint64_t inditva = 0; // the bytes before this are on their way to the disk
    bool lepcsoz = true;
};

} // namespace varkonda
