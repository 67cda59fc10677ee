#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// The round unlock button of the lock screen: a disc with a ring that pulses outwards while the
// screen waits, and a key (the login password unlocks), or a spinner while an unlock runs. The
// widget leaves room around the 96-pixel button for the grown ring; only the disc takes clicks.
class LockRingButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int buttonSide = 96;
    static constexpr qreal ringGrowth = 1.35;
    static constexpr qreal discGrowth = 1.06;
    static constexpr int pulseMilliseconds = 1800;

    explicit LockRingButton(QWidget* parent = nullptr);

    // Margin around the button inside the widget, for the ring at its largest.
    static int overhang();

    // Starts the endless pulse; with `animated` false (reduced motion) the ring stays at rest.
    void setPulsing(bool animated);
    bool isPulsing() const;
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    // The symbol in the middle; none while the spinner shows.
    QString centreSymbol() const;

    // The ring and disc as drawn now.
    qreal ringScale() const { return 1.0 + (ringGrowth - 1.0) * m_pulse; }
    qreal ringOpacity() const { return 0.35 * (1.0 - m_pulse); }
    qreal discScale() const { return 1.0 + (discGrowth - 1.0) * m_pulse; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF buttonRect() const;

    bool m_busy = false;
    qreal m_pulse = 0.0;
    qreal m_spin = 0.0;
    QVariantAnimation m_pulseAnimation;
    QVariantAnimation m_spinAnimation;
};
