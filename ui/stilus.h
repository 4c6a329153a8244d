// Small helpers that give widgets the fonts, colours and spacing of the screens.
#pragma once

#include <QFont>
#include <QString>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;
class QLabel;
class QLayout;
class QWidget;

namespace varkonda {

inline constexpr char SZIN_HATTER[] = "#f7f7fb";
inline constexpr char SZIN_FEJ[] = "#2d6cdf";

// "Segoe UI" (or "Consolas") at the given size in points.
QFont betu(const QString& csalad, int pont, bool felkover = false);
// Text and background colour of a plain widget; empty means the toolkit's default.
void szinez(QWidget* w, const QString& szoveg, const QString& hatter);
// A label with font and colours; wrap > 0 wraps the text at that many pixels.
QLabel* felirat(const QString& szoveg, const QFont& f, const QString& szin, const QString& hatter, int wrap = 0);
// Adds w to a vertical box with margins in pixels outside it. full: stretch across the width.
void elhelyez(QBoxLayout* l, QWidget* w, int felette, int alatta, bool teljes, int balra = 0, int jobbra = 0);
// Entry field padding: "3 px taller at top and at bottom".
void magasit(QWidget* w, int fent, int lent);
// Button padding: wider on each side and taller at top and bottom than its natural size.
void gomb_parnaz(QWidget* w, int oldalt, int fent);

// A frame in the background colour holding a row of buttons; sl is its layout.
QFrame* gombsor(QHBoxLayout*& sl, const QString& hatter);
// An entry field of the setup screens: "Segoe UI" 11, 3 px taller, 2 px above, alatta below.
QLineEdit* mezo(QVBoxLayout* l, const QString& nev, int alatta);

} // namespace varkonda
