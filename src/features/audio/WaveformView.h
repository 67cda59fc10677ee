#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

// A row of capsule bars, one per sample, the played ones in the active colour. It fills all the
// space it is given. While seekable, a press and every move of the drag report the pointer's x as a
// fraction of the width, unclamped: the receiver clamps.
class WaveformView : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal barSpacing = 3;
    static constexpr qreal minimumBarWidth = 1;
    static constexpr qreal minimumBarHeight = 3;
    static constexpr qreal unplayedOpacity = 0.22;

    explicit WaveformView(QWidget* parent = nullptr);

    // Each sample is a bar's height as a fraction of the view's; above 1 draws taller than the view.
    const QList<double>& samples() const { return m_samples; }
    void setSamples(QList<double> samples);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    const QColor& activeColor() const { return m_activeColor; }
    void setActiveColor(const QColor& colour);
    // Off by default: the view then only draws.
    bool isSeekable() const { return m_seekable; }
    void setSeekable(bool seekable);

    static qreal barWidth(qreal width, qsizetype count);
    // The bars within `size`, left to right, vertically centred.
    static QList<QRectF> barRects(const QSizeF& size, const QList<double>& samples);
    // A bar counts as played from its left edge on, so the first one is played at progress 0.
    static bool isPlayed(qsizetype index, qsizetype count, double progress);
    QColor barColor(qsizetype index) const;
    // Whole percents, truncated: 0.999 is 99.
    static qint64 percentPlayed(double progress);

    QSize sizeHint() const override { return { 200, 26 }; }

signals:
    void seekRequested(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void reportSeek(const QPointF& position);
    void updateAccessibleValue();

    QList<double> m_samples;
    double m_progress = 0;
    QColor m_activeColor;
    bool m_seekable = false;
};
