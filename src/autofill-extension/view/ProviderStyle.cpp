/*
 * Derives colours and fonts from the palette and font passed in, and draws symbols as filled
 * vector paths. Symbol shapes are given in fractions of a square, so they scale to any side.
 * SymbolView paints through drawSymbol, which gets its shape from symbolPath.
 */
#include "autofill-extension/view/ProviderStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace ProviderStyleDetail {

// `share` is the part taken from `colour`: 1 gives it pure, 0 gives the background. Black on white
// at 0.62 makes each channel 0.38. The alpha of the inputs is not used; the result is opaque.
QColor blend(const QColor& colour, const QColor& background, qreal share)
{
    return QColor::fromRgbF(colour.redF() * share + background.redF() * (1 - share),
                            colour.greenF() * share + background.greenF() * (1 - share),
                            colour.blueF() * share + background.blueF() * (1 - share));
}

QFont scaled(const QFont& base, qreal factor, QFont::Weight weight = QFont::Normal)
{
    QFont font(base);
    // A font set in pixels reports a point size of -1, so its pixel size is scaled instead and
    // kept at 1 or more: 13 pixels at 0.85 become 11.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, qRound(base.pixelSize() * factor)));
    // Replaces the base's weight, so a bold base still gives a normal caption.
    font.setWeight(weight);
    return font;
}

// A padlock's shackle: the upper half of a ring of `thickness` over `body`.
QPainterPath shackle(const QRectF& body, qreal thickness)
{
    const qreal inset = body.width() * 0.2;
    const qreal radius = (body.width() - 2 * inset) / 2;
    QPainterPath arc;
    arc.moveTo(body.left() + inset, body.top());
    arc.lineTo(body.left() + inset, body.top() - radius * 0.4);
    // For a body 100 wide the inset is 20 and the radius 30. The legs rise 12 and the arc's box
    // starts 42 above the body, which puts its centre level with the tops of the legs. The factors
    // 0.4 and 1.4 must therefore change together.
    arc.arcTo(QRectF(body.left() + inset, body.top() - radius * 1.4, 2 * radius, 2 * radius), 180, -180);
    arc.lineTo(body.right() - inset, body.top());
    QPainterPathStroker stroker;
    stroker.setWidth(thickness);
    stroker.setCapStyle(Qt::FlatCap);
    return stroker.createStroke(arc);
}

QPainterPath padlock(const QRectF& body, qreal thickness)
{
    QPainterPath lock;
    lock.addRoundedRect(body, body.width() * 0.12, body.width() * 0.12);
    return lock.united(shackle(body, thickness));
}

QPainterPath symbolPath(ProviderStyle::Symbol symbol, const QRectF& a)
{
    const auto at = [&](qreal x, qreal y) { return QPointF(a.left() + x * a.width(), a.top() + y * a.height()); };
    QPainterPath path;
    switch (symbol) {
    case ProviderStyle::Symbol::lockShield: {
        path.moveTo(at(0.5, 0.02));
        path.cubicTo(at(0.66, 0.12), at(0.80, 0.15), at(0.92, 0.16));
        path.cubicTo(at(0.93, 0.55), at(0.82, 0.82), at(0.5, 0.98));
        path.cubicTo(at(0.18, 0.82), at(0.07, 0.55), at(0.08, 0.16));
        path.cubicTo(at(0.20, 0.15), at(0.34, 0.12), at(0.5, 0.02));
        path.closeSubpath();
        const QRectF body(at(0.33, 0.47), at(0.67, 0.74));
        // The padlock is cut out of the shield, so the background shows through it.
        return path.subtracted(padlock(body, a.width() * 0.07));
    }
    case ProviderStyle::Symbol::key: {
        const QRectF bow(at(0.04, 0.28), at(0.48, 0.72));
        path.addEllipse(bow);
        path.addRect(QRectF(at(0.42, 0.44), at(0.96, 0.56)));
        path.addRect(QRectF(at(0.72, 0.56), at(0.80, 0.70)));
        path.addRect(QRectF(at(0.86, 0.56), at(0.94, 0.66)));
        // Bow and shaft overlap between 0.42 and 0.48. Under the path's default odd-even fill that
        // overlap would be a gap, so the parts are merged first.
        path = path.simplified();
        QPainterPath hole;
        hole.addEllipse(QRectF(at(0.12, 0.42), at(0.24, 0.58)));
        return path.subtracted(hole);
    }
    case ProviderStyle::Symbol::lock:
        return padlock(QRectF(at(0.16, 0.44), at(0.84, 0.96)), a.width() * 0.11);
    }
    return path;
}

} // namespace ProviderStyleDetail

using namespace ProviderStyleDetail;

namespace ProviderStyle {

QColor accent(const QPalette& palette)
{
    // Read from the active group, so the accent stays the same when the window loses focus.
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor secondary(const QPalette& palette)
{
    return blend(palette.color(QPalette::Text), palette.color(QPalette::Base), 0.62);
}

QColor tertiary(const QPalette& palette)
{
    return blend(palette.color(QPalette::Text), palette.color(QPalette::Base), 0.42);
}

QFont headlineFont(const QFont& base)
{
    return scaled(base, 1.0, QFont::DemiBold);
}

QFont captionFont(const QFont& base)
{
    return scaled(base, 0.85);
}

QFont secondCaptionFont(const QFont& base)
{
    return scaled(base, 0.78);
}

QFont sectionHeadingFont(const QFont& base)
{
    return scaled(base, 0.85, QFont::DemiBold);
}

QFont largeTitleFont(const QFont& base)
{
    return scaled(base, 2.0);
}

void drawSymbol(QPainter& painter, const QRectF& area, Symbol symbol, const QColor& colour)
{
    const qreal side = std::min(area.width(), area.height());
    // Keeps the symbol from being stretched: an area of 40 x 20 gives a square of 20 that starts
    // 10 in from the left.
    const QRectF square(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(symbolPath(symbol, square));
    painter.restore();
}

SymbolView::SymbolView(Symbol symbol, int side, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    setFixedSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawSymbol(painter, rect(), m_symbol, accent(palette()));
}

} // namespace ProviderStyle
