#pragma once

#include "app/codes/ColourFade.h"

#include <QColor>
#include <QStaticText>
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
    ~CountdownRing() override;

    int remaining() const { return m_remaining; }
    int period() const { return m_period; }
    QColor ringColour() const;
    QColor numberColour() const { return m_numberColour.current(); }
    // The arc's length as drawn now: it sweeps over 1 s to each new value, in steps of a pixel
    // along the arc, paced by the shared ticker.
    qreal drawnFraction() const { return m_drawnFraction; }
    bool isSweeping() const;

    void setRemaining(int remaining, int period);

    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TOTPTicker;
    static constexpr qint64 sweepMilliseconds = 1000;
    // How far the arc's end moves between two frames of a sweep, in device pixels.
    static constexpr qreal sweepStep = 1.0;

    QColor numberTarget() const;
    // How often the sweep under way needs a step to move the arc's end by `sweepStep`; 16 ms at the
    // shortest.
    qint64 frameInterval() const;
    // The sweep's arc at `now` (milliseconds since the epoch); repaints only when it moved visibly.
    void stepSweep(qint64 now);

    int m_size;
    int m_remaining = 0;
    int m_period = 30;
    qreal m_drawnFraction = 0;
    qreal m_sweepFrom = 0;
    qreal m_sweepTo = 0;
    qint64 m_sweepStart = 0;
    ColourFade m_numberColour;
    QStaticText m_number;
};
