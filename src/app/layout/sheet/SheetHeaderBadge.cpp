/*
 * Paints its symbol in the accent colour over a rounded square filled with that colour at 0.14
 * opacity, both spanning the whole fixed-size widget.
 */
#include "app/layout/sheet/SheetHeaderBadge.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"

#include <QPainter>

SheetHeaderBadge::SheetHeaderBadge(const QString& systemImage, int symbolPixelSize, QWidget* parent)
    : QWidget(parent)
    , m_systemImage(systemImage)
    , m_symbolPixelSize(symbolPixelSize)
{
    setFixedSize(40, 40);
}

void SheetHeaderBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Without this the default pen would outline the square.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(Palette::accent(), 0.14));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    Symbols::draw(painter, QRectF(rect()), m_systemImage, m_symbolPixelSize, Palette::accent());
}
