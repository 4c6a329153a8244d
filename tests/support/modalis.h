// Answers a modal dialog that the code under test opens and waits on: f runs once, as soon as a
// modal widget of type T is active.
#pragma once

#include <QApplication>
#include <QTimer>

template <class T, class F> void amikor_nyitva(F f)
{
    auto* t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [t, f] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w)
            return;
        t->stop();
        t->deleteLater();
        f(w);
    });
    t->start();
}
