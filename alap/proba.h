// The two rules of trying again, for every request to the webmail and for the jobs' targets.
#pragma once

namespace varkonda {

// Every request to the webmail gets three attempts; after the n-th failed one the pause is n
// times the base, so that a webmail that is briefly overloaded gets room. The requests that
// run one at a time (CitromailKliens::probalkozik) and the ones kept in flight several at a
// time (the lists and messages of a run) count with this.
class Probak {
public:
    static constexpr int HANY = 3;
    static constexpr int ALAP_MS = 1000;

    // One more failed attempt: true when it was the last one allowed.
    bool elbukott() { return ++n >= HANY; }
    // The pause before the next attempt.
    int szunet_ms(int alap = ALAP_MS) const { return alap * n; }
    // The failed attempts so far.
    int hany() const { return n; }
    void sikerult() { n = 0; }

private:
    int n = 0;
};

// One try again after something that ends the run (a lapsed webmail session, a dropped IMAP
// connection), and the next only once enough has worked since: a server that keeps ending
// the session or hanging up is telling us to stop.
class EgyUjra {
public:
    // kell: the successes after a used try that allow the next one.
    explicit EgyUjra(int kell = 1) : kell(kell) {}

    // Whether a try again is allowed now; it is used up when it is.
    bool felhasznal()
    {
        if (!szabad)
            return false;
        szabad = false;
        ota = 0;
        return true;
    }
    void sikerult()
    {
        if (++ota >= kell)
            szabad = true;
    }

private:
    int kell;
    int ota = 0;
    bool szabad = true;
};

} // namespace varkonda
