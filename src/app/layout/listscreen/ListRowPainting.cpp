/*
 * Paints the pieces of a list row and of a section header straight onto the caller's painter,
 * keeping no state between calls. Each function saves the painter before changing it and restores
 * it at the end, so pens, fonts and render hints do not leak into the next piece. Positions all
 * come from the rectangle passed in, and paintSymbolTile() returns where the content to its right
 * can begin.
 */
#include "app/layout/listscreen/ListRowPainting.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"

#include <QIcon>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>

namespace ListRowPainting {

void paintHighlight(QPainter& painter, const QStyleOptionViewItem& option)
{
    // Leaves before save(), so the painter's saves and restores stay paired.
    if (!(option.state & (QStyle::State_Selected | QStyle::State_MouseOver)))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 6, 6);
    // Selected wins over hovered: a row in both states gets the accent fill alone, not two layers.
    painter.fillPath(path,
                     option.state & QStyle::State_Selected ? Palette::withOpacity(Palette::interfaceAccent(), 0.22)
                                                           : Palette::primary(Palette::current(), 0.05));
    painter.restore();
}

int paintSymbolTile(QPainter& painter, const QRect& row, const QString& symbol, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const int x = row.left() + horizontalPadding;
    // QRect::center() is a whole pixel, hence the extra half: a row from 0 with height 41 has its
    // centre at 20, so the tile starts at 20 - 14 + 0.5 = 6.5 and leaves 6.5 below it too.
    const QRectF tile(x, row.center().y() - tileSize / 2.0 + 0.5, tileSize, tileSize);
    QPainterPath path;
    path.addRoundedRect(tile, 7, 7);
    painter.fillPath(path, Palette::withOpacity(colour, 0.14));
    Symbols::draw(painter, tile, symbol, 13, colour);
    painter.restore();
    // For a row starting at 0 this is 8 + 28 + 10 = 46.
    return x + tileSize + tileSpacing;
}

void paintTitleAndDetail(QPainter& painter, const QRect& rect, const QString& title, const QString& detail)
{
    painter.save();
    const QFont titleFont = systemFont(titlePixelSize, QFont::DemiBold);
    const QFont detailFont = systemFont(detailPixelSize);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(detailFont);
    const int block = titleMetrics.height() + 1 + detailMetrics.height();
    // A block of 30 in a height of 40 starts 5 below the top; a block taller than `rect` starts
    // above it.
    int y = rect.top() + (rect.height() - block) / 2;
    painter.setFont(titleFont);
    painter.setPen(Palette::primary());
    painter.drawText(QRect(rect.left(), y, rect.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title, Qt::ElideRight, rect.width()));
    // The same one-pixel gap is counted in `block`; the two must change together or the text is no
    // longer centred.
    y += titleMetrics.height() + 1;
    painter.setFont(detailFont);
    painter.setPen(Palette::secondary());
    painter.drawText(QRect(rect.left(), y, rect.width(), detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(detail, Qt::ElideRight, rect.width()));
    painter.restore();
}

void paintSectionHeader(QPainter& painter, const QRect& rect, const QString& title, int count, bool collapsed)
{
    painter.save();
    const QIcon chevron = Symbols::icon(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                        10, Palette::secondary());
    chevron.paint(&painter, QRect(rect.left(), rect.center().y() - 5, 10, 10));
    // The desktop's sans fonts draw their digits at one width, so counts line up from section to
    // section.
    const QFont font = systemFont(11, QFont::DemiBold);
    painter.setPen(Palette::secondary());
    painter.setFont(font);
    const QString number = QLocale().toString(count);
    const int countWidth = QFontMetrics(font).horizontalAdvance(number);
    painter.drawText(QRect(rect.right() - countWidth, rect.top(), countWidth, rect.height()), Qt::AlignVCenter, number);
    // Width 200 and a count 14 wide leave 200 - 16 - 14 - 8 = 162 for the title. In a very narrow
    // header the width stops at 0 instead of going negative.
    const QRect titleRect(rect.left() + 16, rect.top(), std::max(0, rect.width() - 16 - countWidth - 8), rect.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(title, Qt::ElideRight, titleRect.width()));
    painter.restore();
}

} // namespace ListRowPainting
