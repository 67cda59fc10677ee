/*
 * Draws a text button as a capsule with an optional symbol, sized from its label and set in from
 * the widget's edges to leave room for the shadow. capsuleRect() is the geometry that painting and
 * hitButton() share, so what is drawn and what reacts agree. labelFont() serves measuring and
 * drawing alike for the same reason. Setters that can alter the width call updateGeometry() as
 * well as update(), while those that alter only the look just repaint.
 */
#include "app/kit/BrandCapsuleButton.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/ShadowPainter.h"
#include "app/kit/Symbols.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int symbolSpacing = 5;

QPainterPath capsulePath(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    return path;
}

} // namespace

BrandCapsuleButton::BrandCapsuleButton(const QString& text, bool isProminent, QWidget* parent)
    : QAbstractButton(parent)
    , m_prominent(isProminent)
{
    setText(text);
    setFont(labelFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void BrandCapsuleButton::setProminent(bool prominent)
{
    if (m_prominent == prominent)
        return;
    m_prominent = prominent;
    update();
}

void BrandCapsuleButton::setSystemImage(const QString& name)
{
    if (m_systemImage == name)
        return;
    m_systemImage = name;
    updateGeometry();
    update();
}

void BrandCapsuleButton::setLabelPadding(int padding)
{
    if (m_labelPadding == padding)
        return;
    m_labelPadding = padding;
    updateGeometry();
    update();
}

void BrandCapsuleButton::setLabelPixelSize(int pixelSize)
{
    if (m_labelPixelSize == pixelSize)
        return;
    m_labelPixelSize = pixelSize;
    setFont(labelFont());
    updateGeometry();
    update();
}

void BrandCapsuleButton::setLabelColour(const QColor& colour)
{
    if (m_labelColour == colour)
        return;
    m_labelColour = colour;
    update();
}

int BrandCapsuleButton::labelWidth() const
{
    int width = QFontMetrics(labelFont()).horizontalAdvance(text());
    if (!m_systemImage.isEmpty())
        width += m_labelPixelSize + symbolSpacing;
    // With the default size of 13, a text 60 wide, a symbol and a padding of 4 give 60 + 13 + 5 +
    // 8 = 86.
    return width + 2 * m_labelPadding;
}

qreal BrandCapsuleButton::opacityFor(bool isEnabled, bool isPressed)
{
    if (!isEnabled)
        return 0.45;
    return isPressed ? 0.85 : 1.0;
}

QRectF BrandCapsuleButton::capsuleRect() const
{
    const QRectF inner = QRectF(rect()).marginsRemoved(shadowMargins());
    // The height is fixed and centred in what the margins leave, so a taller widget does not
    // stretch the capsule. At the hinted height of 44 the inner area runs from 6 to 34, which the
    // capsule fills exactly.
    return QRectF(inner.left(), inner.center().y() - capsuleHeight / 2.0, inner.width(), capsuleHeight);
}

QSize BrandCapsuleButton::sizeHint() const
{
    const QMargins margins = shadowMargins();
    const int width = labelWidth() + 2 * horizontalPadding;
    // A label 86 wide gives 86 + 28 + 16 = 130 across, and the height is 28 + 6 + 10 = 44.
    return { width + margins.left() + margins.right(), capsuleHeight + margins.top() + margins.bottom() };
}

QFont BrandCapsuleButton::labelFont() const
{
    // The family comes from the widget's font, while size and weight are set here whatever that
    // font says.
    QFont font = QWidget::font();
    font.setPixelSize(m_labelPixelSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

bool BrandCapsuleButton::hitButton(const QPoint& pos) const
{
    // Tested against the rounded path, so a click in a corner outside the curve misses.
    return capsulePath(capsuleRect()).contains(QPointF(pos));
}

void BrandCapsuleButton::changeEvent(QEvent* event)
{
    // The size hint is measured with a font derived from the widget's, so layouts must ask for it
    // again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

void BrandCapsuleButton::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Appearance::shared().colorScheme();
    const qreal ratio = devicePixelRatioF();

    // Painted into a layer first, so that the opacity applies to the button as one image and the
    // border does not show through the fill.
    QPixmap layer(size() * ratio);
    // The pixmap is sized in device pixels, and the ratio lets the painter keep to widget
    // coordinates: a 130 by 44 button at ratio 2 has a 260 by 88 layer.
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has finished with the layer before the
        // layer is drawn on the widget.
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = capsuleRect();
        const QPainterPath path = capsulePath(capsule);

        if (m_prominent) {
            QColor shadow = Palette::accent();
            shadow.setAlphaF(0.25f);
            ShadowPainter::drawRoundedRectShadow(painter, capsule, capsule.height() / 2, shadow, 8, QPointF(0, 2));
            painter.fillPath(path, Palette::buttonGradient(capsule, scheme));
        } else {
            painter.fillPath(path, Palette::primary(scheme, 0.07));
        }
        // Stroked inside the edge.
        painter.setPen(QPen(Palette::primary(scheme, 0.12), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(capsulePath(capsule.adjusted(0.5, 0.5, -0.5, -0.5)));

        if (hasFocus() && m_keyboardFocus) {
            painter.setPen(QPen(Palette::interfaceAccent(scheme), 2.0));
            // Centred 2 outside the capsule with a pen 2 wide, the ring covers 1 to 3 beyond the
            // edge, which fits in the smallest shadow margin of 6.
            painter.drawPath(capsulePath(capsule.adjusted(-2, -2, 2, 2)));
        }

        QColor labelColour = m_prominent ? Palette::onAccent(scheme) : Palette::primary(scheme);
        if (m_labelColour.isValid())
            labelColour = m_labelColour;
        QRectF label = capsule.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
        if (!m_systemImage.isEmpty()) {
            // Symbol and text centred together.
            const qreal textWidth = QFontMetricsF(labelFont()).horizontalAdvance(text());
            const qreal total = m_labelPixelSize + symbolSpacing + textWidth;
            // A symbol of 13, the gap of 5 and a text 60 wide make 78, so the pair starts 39 left
            // of the centre.
            const qreal left = label.center().x() - total / 2;
            Symbols::draw(painter, QRectF(left, label.top(), m_labelPixelSize, label.height()), m_systemImage,
                          m_labelPixelSize, labelColour);
            label = QRectF(left + m_labelPixelSize + symbolSpacing, label.top(), textWidth + 1, label.height());
        }
        painter.setFont(labelFont());
        painter.setPen(labelColour);
        painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine, text());
    }

    QPainter painter(this);
    painter.setOpacity(opacityFor(isEnabled(), isDown()));
    painter.drawPixmap(0, 0, layer);
}

void BrandCapsuleButton::focusInEvent(QFocusEvent* event)
{
    // Decided afresh at each focus-in: when the window is activated again the reason is neither of
    // these, so the ring stays off even if Tab had brought the focus earlier.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void BrandCapsuleButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}
