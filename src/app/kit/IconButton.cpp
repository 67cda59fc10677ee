/*
 * Draws a fixed-size symbol button with a fading hover highlight and a keyboard focus ring. Enter
 * and leave events go to setHovering(), which runs m_fade towards 1 or 0; its reported values are
 * stored in m_highlight and trigger a repaint, where they scale the highlight's strength. Changes
 * of symbol, tint or Appearance only repaint, as the size does not depend on them.
 */
#include "app/kit/IconButton.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

IconButton::IconButton(const QString& title, const QString& systemImage, const QColor& tint,
                       std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_systemImage(systemImage)
    , m_tint(tint)
{
    setTitle(title);
    setFixedSize(buttonWidth, buttonHeight);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    m_fade.setDuration(fadeMilliseconds);
    m_fade.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_highlight = value.toReal();
        update();
    });
    // Calling an empty std::function throws, so one is not connected.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void IconButton::setTitle(const QString& title)
{
    m_title = title;
    setToolTip(title);
    setAccessibleName(title);
}

void IconButton::setSystemImage(const QString& systemImage)
{
    m_systemImage = systemImage;
    update();
}

void IconButton::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void IconButton::enterEvent(QEnterEvent* event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void IconButton::setHovering(bool hovering)
{
    // Without this, a repeated state would restart the fade.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_fade.stop();
    // Starts from the highlight as it stands: a pointer that leaves at 0.5 fades from 0.5 to 0,
    // over the same 120 ms as a full fade.
    m_fade.setStartValue(m_highlight);
    m_fade.setEndValue(hovering ? 1.0 : 0.0);
    m_fade.start();
}

void IconButton::paintEvent(QPaintEvent*)
{
    const ColorScheme scheme = Appearance::shared().colorScheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF frame(0, 0, buttonWidth, buttonHeight);
    if (m_highlight > 0.0) {
        QPainterPath path;
        path.addRoundedRect(frame, 6, 6);
        // Halfway through the fade this asks for 0.04, and at its end for the full 0.08.
        painter.fillPath(path, Palette::primary(scheme, 0.08 * m_highlight));
    }
    if (hasFocus() && m_keyboardFocus) {
        painter.setPen(QPen(Palette::interfaceAccent(scheme), 1.5));
        // Inset by half the pen's 1.5 width, so the ring's outer edge meets the widget's edge
        // instead of being clipped.
        painter.drawRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    }
    Symbols::draw(painter, frame, m_systemImage, symbolPixelSize, m_tint);
}

void IconButton::focusInEvent(QFocusEvent* event)
{
    // Focus set by code or by activating the window has another reason and shows no ring.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void IconButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}
