#include "vezerles/kapu.h"

#include <QMetaObject>

namespace varkonda {

namespace {

// What a worker sends is posted to this child of the receiver, not to the receiver itself: it
// is destroyed with the receiver, says so under the lock before anything of it is gone, and
// takes with it what was posted and not yet run.
class KapuOr final : public QObject {
public:
    KapuOr(QObject* cel, std::function<void()> zar) : QObject(cel), zar(std::move(zar)) {}
    ~KapuOr() override { zar(); }

private:
    std::function<void()> zar;
};

} // namespace

Kapu::Kapu(QObject* cel) : a(std::make_shared<Allapot>())
{
    a->or_ = new KapuOr(cel, [a = std::weak_ptr<Allapot>(a)] {
        if (const auto all = a.lock()) {
            std::lock_guard l(all->m);
            all->or_ = nullptr;
        }
    });
}

void Kapu::kuld(std::function<void()> f) const
{
    // Posting under the lock: the receiver cannot go between the test and the post.
    std::lock_guard l(a->m);
    if (a->or_)
        QMetaObject::invokeMethod(a->or_, std::move(f), Qt::QueuedConnection);
}

void Kapu::bezar() const
{
    std::lock_guard l(a->m);
    if (a->or_)
        a->or_->deleteLater();
}

} // namespace varkonda
