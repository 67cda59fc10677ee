/*
 * Turns samples into bar rectangles and paints them, coloured by comparing each bar's position
 * with the progress. The geometry and played tests are static and depend only on their arguments;
 * painting feeds them the widget's current size and samples. Mouse input never moves the progress
 * itself: it emits a fraction, and the display follows when setProgress() is called.
 */
#include "features/audio/WaveformView.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

WaveformView::WaveformView(QWidget* parent)
    : QWidget(parent)
    , m_activeColor(Palette::accent())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(tr("Waveform"));
    // Needed here because setProgress() returns early for the initial value 0 and would leave the
    // description empty.
    updateAccessibleValue();
    connect(&Appearance::shared(), &Appearance::changed, this, qOverload<>(&QWidget::update));
}

void WaveformView::setSamples(QList<double> samples)
{
    m_samples = std::move(samples);
    update();
}

void WaveformView::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    updateAccessibleValue();
    update();
}

void WaveformView::setActiveColor(const QColor& colour)
{
    m_activeColor = colour;
    update();
}

void WaveformView::setSeekable(bool seekable)
{
    m_seekable = seekable;
}

qreal WaveformView::barWidth(qreal width, qsizetype count)
{
    const qreal n = static_cast<qreal>(std::max<qsizetype>(count, 1));
    // 40 samples in a width of 200 give (200 - 117) / 40 = 2.075. In a width of 100 the result
    // would be negative, so bars stay 1 wide and run past the right edge.
    return std::max(minimumBarWidth, (width - barSpacing * (n - 1)) / n);
}

QList<QRectF> WaveformView::barRects(const QSizeF& size, const QList<double>& samples)
{
    const qreal width = barWidth(size.width(), samples.size());
    QList<QRectF> rects;
    rects.reserve(samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i) {
        // In a view 26 high, a sample of 0.05 gives 1.3 and is raised to 3, so silence still
        // shows.
        const qreal height = std::max(minimumBarHeight, size.height() * samples[i]);
        rects.append(QRectF(i * (width + barSpacing), (size.height() - height) / 2, width, height));
    }
    return rects;
}

bool WaveformView::isPlayed(qsizetype index, qsizetype count, double progress)
{
    const qsizetype n = std::max<qsizetype>(count, 1);
    // At progress 0.5 with 40 bars, bar 20 is played and bar 21 is not.
    return progress >= static_cast<double>(index) / static_cast<double>(n);
}

QColor WaveformView::barColor(qsizetype index) const
{
    if (isPlayed(index, m_samples.size(), m_progress))
        return m_activeColor;
    return Palette::primary(Palette::current(), unplayedOpacity);
}

qint64 WaveformView::percentPlayed(double progress)
{
    const double percent = progress * 100;
    // Converting a value outside the integer range is undefined.
    if (!std::isfinite(percent) || std::abs(percent) >= 9e18)
        return 0;
    return static_cast<qint64>(percent);
}

void WaveformView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QList<QRectF> rects = barRects(size(), m_samples);
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QRectF& bar = rects[i];
        const qreal radius = std::min(bar.width(), bar.height()) / 2;
        painter.setBrush(barColor(i));
        painter.drawRoundedRect(bar, radius, radius);
    }
}

void WaveformView::mousePressEvent(QMouseEvent* event)
{
    // The base class ignores the event, which lets the parent widget have it.
    if (!m_seekable || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    reportSeek(event->position());
}

void WaveformView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event carries no single button, so the held ones are tested.
    if (!m_seekable || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    reportSeek(event->position());
}

void WaveformView::reportSeek(const QPointF& position)
{
    if (width() <= 0)
        return;
    // In a width of 200, x = 50 reports 0.25, and a drag to x = -10 reports -0.05.
    emit seekRequested(position.x() / width());
}

void WaveformView::updateAccessibleValue()
{
    setAccessibleDescription(tr("%1 percent played").arg(percentPlayed(m_progress)));
}
