#pragma once

#include <QString>

class QColor;
class QPainter;
class QRect;
class QRectF;
class QStyleOptionViewItem;

// What the rows of the list screens draw alike: the highlight, a symbol on its tinted tile, a title
// over a line of detail, and the header of a titled section.
namespace ListRowPainting {

constexpr int horizontalPadding = 8;
constexpr int tileSize = 28;
constexpr int tileSpacing = 10;
constexpr int titlePixelSize = 13;
constexpr int detailPixelSize = 11;

// The rounded highlight of a selected or hovered row; nothing otherwise.
void paintHighlight(QPainter& painter, const QStyleOptionViewItem& option);
// The tile at the leading edge of `row`, vertically centred, with `symbol` in `colour` on it; the
// left edge of what follows it.
int paintSymbolTile(QPainter& painter, const QRect& row, const QString& symbol, const QColor& colour);
// The title (semibold) over the detail line (secondary), together centred in `rect`, each elided.
void paintTitleAndDetail(QPainter& painter, const QRect& rect, const QString& title, const QString& detail);
// The header of a titled section: the fold arrow, the title as given (it is a name, never looked up
// for translation) and the count in digits of one width.
void paintSectionHeader(QPainter& painter, const QRect& rect, const QString& title, int count, bool collapsed);

} // namespace ListRowPainting
