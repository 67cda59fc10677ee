/*
 * Animates from the colour shown now to a target, storing each step and repainting the widget. A
 * finished fade ends in jumpTo(), which sets the exact target.
 */
#include "app/codes/ColourFade.h"

#include <QWidget>

ColourFade::ColourFade(QWidget* widget, int milliseconds, const QColor& start)
    : m_widget(widget)
    , m_current(start)
    , m_target(start)
{
    m_animation.setDuration(milliseconds);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, widget, [this](const QVariant& value) {
        m_current = value.value<QColor>();
        m_widget->update();
    });
    QObject::connect(&m_animation, &QVariantAnimation::finished, widget, [this] { jumpTo(m_target); });
}

void ColourFade::fadeTo(const QColor& target)
{
    // Stopping early does not emit finished, so a fade interrupted halfway continues from its
    // present colour to the new target.
    m_animation.stop();
    m_target = target;
    if (m_current == target)
        return;
    m_animation.setStartValue(m_current);
    m_animation.setEndValue(target);
    m_animation.start();
}

void ColourFade::jumpTo(const QColor& target)
{
    m_animation.stop();
    m_target = target;
    m_current = target;
    m_widget->update();
}
