// What every screen of the content area shares: a column under a title and a subtitle.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QKeyEvent;
class QVBoxLayout;

namespace varkonda {

class Kepernyo : public QWidget {
    Q_OBJECT
public:
    explicit Kepernyo(const QString& cim, const QString& alcim = {}, QWidget* szulo = nullptr);
    // Once the screen stands in the window: where the typing goes (the first field).
    virtual void megjelent();

protected:
    QVBoxLayout* oszlop() const { return l; }
    // The desktop's keys: Enter presses the main button (or, in a field given its own, that
    // one; on a focused button, that button), Esc the one that goes back; elso gets the focus
    // when the screen comes. A button that is hidden or off is not pressed.
    void billentyuk(QWidget* elso, QAbstractButton* fo, QAbstractButton* vissza);
    void enter_gomb(QWidget* mezo, QAbstractButton* gomb);
    void keyPressEvent(QKeyEvent* e) override;

private:
    QVBoxLayout* l;
    QPointer<QWidget> elso_;
    QPointer<QAbstractButton> fo_, vissza_;
    QHash<QWidget*, QPointer<QAbstractButton>> enterek;
};

} // namespace varkonda
