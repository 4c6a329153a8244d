// The one way from a worker thread back into the window's thread. A worker may outlive what it
// reports to (the window closes, the screen is left, the program ends without waiting for it):
// what it sends after the receiver has gone is dropped, and nothing ever waits for the worker.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace varkonda {

class Kapu {
public:
    // Made on the receiver's thread; lives as long as any worker keeps a copy.
    explicit Kapu(QObject* cel);
    // From any thread: f runs later on the receiver's thread, unless the receiver is gone by then.
    void kuld(std::function<void()> f) const;
    // On the receiver's thread, once nothing more is expected: the gate closes.
    void bezar() const;

private:
    struct Allapot {
        std::mutex m;
        QObject* or_ = nullptr; // a child of the receiver; what is sent runs there
    };
    std::shared_ptr<Allapot> a;
};

// Runs munka on a thread of its own and hands its result to kesz on cel's thread; dropped when
// cel is gone by then. The worker holds nothing but what munka captured.
template <class T> void hatterben(QObject* cel, std::function<T()> munka, std::function<void(T)> kesz)
{
    std::thread([k = Kapu(cel), munka = std::move(munka), kesz = std::move(kesz)]() mutable {
        T eredmeny = munka();
        k.kuld([k, kesz = std::move(kesz), eredmeny = std::move(eredmeny)] {
            k.bezar();
            kesz(eredmeny);
        });
    }).detach();
}

} // namespace varkonda
