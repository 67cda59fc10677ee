#pragma once

#include "app/codes/ColourFade.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

// The seconds left in a code's period as a ring that empties clockwise from the top, with the
// number of seconds in its centre. Ring and number turn to the warning colour for the last 5 s.
class CountdownRing : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal lineWidth = 3.0;

    // remaining ÷ period, a period below 1 counting as 1.
    static qreal fraction(int remaining, int period);
    static bool isExpiring(int remaining) { return remaining < 6; }

    explicit CountdownRing(int size, QWidget* parent = nullptr);

    int remaining() const { return m_remaining; }
    int period() const { return m_period; }
    QColor ringColour() const;
    QColor numberColour() const { return m_numberColour.current(); }
    // The arc's length as drawn now: it sweeps over 1 s to each new value.
    qreal drawnFraction() const { return m_drawnFraction; }

    void setRemaining(int remaining, int period);

    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor numberTarget() const;

    int m_size;
    int m_remaining = 0;
    int m_period = 30;
    qreal m_drawnFraction = 0;
    QVariantAnimation m_sweep;
    ColourFade m_numberColour;
};
