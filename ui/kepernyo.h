// What every screen of the content area shares: a column under a title and a subtitle.
#pragma once

#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace varkonda {

class Kepernyo : public QWidget {
    Q_OBJECT
public:
    explicit Kepernyo(const QString& cim, const QString& alcim = {}, QWidget* szulo = nullptr);
    // Once the screen stands in the window: where the typing goes.
    virtual void megjelent() {}

protected:
    QVBoxLayout* oszlop() const { return l; }

private:
    QVBoxLayout* l;
};

} // namespace varkonda
