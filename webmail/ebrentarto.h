// Keeps the webmail session alive while the user is signed in and no job runs: the webmail
// ends an idle session after its lifetime, and creating a Gmail app password can take longer.
#pragma once

#include "webmail/citromail_kliens.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace varkonda {

// A third of the lifetime the mail page announced, at least 30 seconds and at most five
// minutes; two minutes when nothing was announced.
std::chrono::milliseconds ebrentartas_idokoz(int elettartam_s);

class EbrenTarto {
public:
    // idokoz: the pause between two keep-alive requests; zero: from the session lifetime.
    explicit EbrenTarto(std::shared_ptr<CitromailKliens> kliens, std::chrono::milliseconds idokoz = {});
    ~EbrenTarto();
    EbrenTarto(const EbrenTarto&) = delete;
    EbrenTarto& operator=(const EbrenTarto&) = delete;

    // Starts sending, unless it already does.
    void indit();
    // Stops and waits for the thread: afterwards nobody else uses the client. A request on its
    // way is cut short.
    void allj();
    bool fut() const { return szal.joinable(); }
    // How many keep-alive requests went out, and whether the last one met an ended session
    // (the next job signs in again then).
    int kuldve() const { return db.load(); }
    bool lejart() const { return lejart_.load(); }

private:
    void hurok();
    std::shared_ptr<CitromailKliens> k;
    std::chrono::milliseconds idokoz;
    std::thread szal;
    std::mutex mx;
    std::condition_variable cv;
    std::atomic<bool> vege{false};
    std::atomic<int> db{0};
    std::atomic<bool> lejart_{false};
};

} // namespace varkonda
