// The fetching of a run: every message of the mapped folders in processing order, several in
// flight on a thread of its own and a few ahead of the reader, each with its attempts and
// pauses; one request at a time while the webmail is gone and waited for; one silent sign-in
// when its session ends; the stop when it keeps failing; nothing more fetched after the abort.
#pragma once

#include "atvitel/forras.h"
#include "atvitel/level_forras.h"
#include "atvitel/ujra_belepes.h"
#include "atvitel/uzenet.h"
#include "webmail/citromail_kliens.h"

#include <memory>
#include <optional>
#include <vector>

namespace varkonda {

class Letolto {
public:
    // mappak are the folders to fetch in processing order; they stay where they are, unchanged,
    // from indit() on. belepes signs in again when the session ends meanwhile.
    Letolto(CitromailKliens& k, UzenetSor& q, const Esemeny& leallit, ForrasBeallitas b, UjraBelepes& belepes,
            const std::vector<ForrasMappa>& mappak);
    ~Letolto();
    Letolto(const Letolto&) = delete;
    Letolto& operator=(const Letolto&) = delete;

    // Starts fetching on a thread of its own; cel, when given, is asked before each message
    // whether it holds it already.
    void indit(Cel* cel = nullptr);
    // The next message in processing order; no value after the last. Throws WebmailHalott,
    // MunkamenetLejart, Megszakitva; nothing more is fetched after any of them.
    std::optional<Beerkezett> kovetkezo();
    // Fetches nothing more, and returns once the thread has ended.
    void megall();
    // Whether megall() was asked for: the webmail client's waits end then.
    bool megallitva() const;
    // After the last message: waits for the thread, which has handed it on and ends, so that
    // the session is free for the next request.
    void bevar();

private:
    struct Belso;
    std::unique_ptr<Belso> d;
};

} // namespace varkonda
