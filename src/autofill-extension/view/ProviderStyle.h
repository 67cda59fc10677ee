#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

class QPainter;

// The fill window's fonts, colours and symbols, taken from the desktop's palette and font so that
// the window looks at home in whichever host shows it.
namespace ProviderStyle {

QColor accent(const QPalette& palette);
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);

QFont headlineFont(const QFont& base);
QFont captionFont(const QFont& base);
QFont secondCaptionFont(const QFont& base);
QFont sectionHeadingFont(const QFont& base);
QFont largeTitleFont(const QFont& base);

enum class Symbol
{
    lockShield,
    key,
    lock,
};

// Draws `symbol` filled in `colour`, fitted into `area`.
void drawSymbol(QPainter& painter, const QRectF& area, Symbol symbol, const QColor& colour);

// A symbol in the accent colour, `side` pixels square.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(Symbol symbol, int side, QWidget* parent = nullptr);

    Symbol symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol m_symbol;
};

} // namespace ProviderStyle
