#pragma once

#include <QColor>
#include <QVariantAnimation>

class QWidget;

// A colour a widget draws with, easing in and out to each new value over a set time and ending
// exactly on it (the animation's own steps are rounded to 8 bits a channel). Repaints the widget
// as it goes.
class ColourFade
{
public:
    ColourFade(QWidget* widget, int milliseconds, const QColor& start);

    const QColor& current() const { return m_current; }
    void fadeTo(const QColor& target);
    void jumpTo(const QColor& target);

private:
    QWidget* m_widget;
    QColor m_current;
    QColor m_target;
    QVariantAnimation m_animation;
};
