/*
 * Checks the waveform's geometry and played-state rules through static functions, then the painted
 * pixels, the accessible text and the seeking of a real view. The static functions take sizes,
 * samples and progress as plain values, so those tests need no widget. The mouse tests send events
 * straight to the view and count seekRequested, whose argument is the x position divided by the
 * width.
 */
#include "features/audio/WaveformView.h"

#include "app/kit/Palette.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace waveformviewtest {

// One layout example: size and samples go in, barWidth and heights are the expected results.
struct LayoutCase
{
    const char* name;
    QSizeF size;
    QList<double> samples;
    qreal barWidth;
    QList<qreal> heights;
};

TEST(WaveformViewTest, LaysOutBarsWithGapsAndMinimums)
{
    // Four samples across 100 leave 100 - 3 * 3 = 91, or 22.75 each, and the sample 2 gives 80,
    // above the view's height of 40, as heights are not capped. Two samples across 60 give (60 -
    // 3) / 2 = 28.5. Forty samples across 20 leave no room after the gaps, so the width stops at
    // 1.
    const LayoutCase cases[] = {
        { "empty draws nothing", { 100, 40 }, {}, 100, {} },
        { "one bar fills the width", { 100, 40 }, { 0.5 }, 100, { 20 } },
        { "gaps of 3 between, none at the ends",
          { 100, 40 },
          { 1, 0.25, 0.5, 2 },
          (100 - 9) / 4.0,
          { 40, 10, 20, 80 } },
        { "zero is 3 high", { 60, 40 }, { 0, 0.02 }, 28.5, { 3, 3 } },
        { "too many samples are 1 wide", { 20, 26 }, QList<double>(40, 0.5), 1, QList<qreal>(40, 13) },
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(WaveformView::barWidth(c.size.width(), c.samples.size()), c.barWidth);
        const QList<QRectF> rects = WaveformView::barRects(c.size, c.samples);
        ASSERT_EQ(rects.size(), c.heights.size());
        for (qsizetype i = 0; i < rects.size(); ++i) {
            EXPECT_DOUBLE_EQ(rects[i].width(), c.barWidth);
            EXPECT_DOUBLE_EQ(rects[i].height(), c.heights[i]);
            EXPECT_DOUBLE_EQ(rects[i].left(), i * (c.barWidth + 3));
            EXPECT_DOUBLE_EQ(rects[i].center().y(), c.size.height() / 2);
        }
        // At the minimum width the bars run past the edge: 40 bars of 1 with gaps of 3 end at 157
        // in a view 20 wide. An empty list has no last bar to ask.
        if (!rects.isEmpty() && c.barWidth > 1) {
            EXPECT_DOUBLE_EQ(rects.last().right(), c.size.width());
        }
    }
}

TEST(WaveformViewTest, ColoursBarsFromTheirLeftEdge)
{
    struct Case
    {
        double progress;
        int played;
    };
    // Bar i of 10 counts as played once the progress reaches its left edge at i / 10. So 0 already
    // plays the first bar, 0.1 the second, and 0.999 all ten, since the last one starts at 0.9.
    for (const Case c : { Case { 0, 1 }, { 0.05, 1 }, { 0.1, 2 }, { 0.5, 6 }, { 0.999, 10 }, { 1, 10 } }) {
        SCOPED_TRACE(c.progress);
        int played = 0;
        for (qsizetype i = 0; i < 10; ++i)
            played += WaveformView::isPlayed(i, 10, c.progress) ? 1 : 0;
        EXPECT_EQ(played, c.played);
        // The count alone would accept any bars; this requires the played ones to be the leading
        // ones.
        for (qsizetype i = 0; i < 10; ++i)
            EXPECT_EQ(WaveformView::isPlayed(i, 10, c.progress), i < c.played);
    }
}

TEST(WaveformViewTest, PaintsPlayedBarsInTheActiveColour)
{
    WaveformView view;
    view.resize(97, 20); // 10 bars of 7 with 9 gaps of 3
    view.setSamples(QList<double>(10, 1.0));
    view.setActiveColor(QColor(255, 0, 0));
    view.setProgress(0.5);
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's background out of the image, so
    // the gaps can be tested for zero alpha.
    view.render(&image, {}, {}, QWidget::DrawChildren);

    const QColor unplayed = Palette::primary(Palette::current(), WaveformView::unplayedOpacity);
    EXPECT_EQ(view.barColor(5), QColor(255, 0, 0));
    EXPECT_EQ(view.barColor(6), unplayed);
    for (int bar = 0; bar < 10; ++bar) {
        SCOPED_TRACE(bar);
        // Each bar starts at bar * 10 and is 7 wide, so + 3 is its middle column, while + 8 below
        // falls in the gap of 7 to 9.
        const QColor pixel = image.pixelColor(bar * 10 + 3, 10);
        EXPECT_EQ(pixel == QColor(255, 0, 0), bar <= 5);
        // Between bars nothing is drawn.
        if (bar < 9) {
            EXPECT_EQ(image.pixelColor(bar * 10 + 8, 10).alpha(), 0);
        }
    }
}

TEST(WaveformViewTest, ReportsPercentPlayedTruncated)
{
    WaveformView view;
    EXPECT_EQ(view.accessibleName(), "Waveform");
    // 0.999 must read 99 and not round up to 100, which is kept for a finished playback.
    const std::pair<double, const char*> cases[]
        = { { 0, "0 percent played" }, { 0.999, "99 percent played" }, { 1, "100 percent played" } };
    for (const auto& [progress, text] : cases) {
        view.setProgress(progress);
        EXPECT_EQ(view.accessibleDescription(), QString::fromUtf8(text));
    }
}

// Follows Qt's convention that a move names no button of its own and carries the held ones in
// buttons. sendEvent delivers at once, so a spy can be read right after the call.
void sendMouse(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST(WaveformViewTest, DragReportsUnclampedFractions)
{
    WaveformView view;
    view.resize(200, 40);
    QSignalSpy seeks(&view, &WaveformView::seekRequested);

    // Not seekable: presses report nothing.
    sendMouse(view, QEvent::MouseButtonPress, { 50, 20 }, Qt::LeftButton);
    EXPECT_EQ(seeks.count(), 0);

    view.setSeekable(true);
    sendMouse(view, QEvent::MouseButtonPress, { 50, 20 }, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, { -20, 60 }, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, { 300, -5 }, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, { 300, -5 }, Qt::NoButton);
    // A move without the button held is no drag.
    sendMouse(view, QEvent::MouseMove, { 100, 20 }, Qt::NoButton);

    // The press and the two held moves make three reports: 50 / 200 = 0.25, -20 / 200 = -0.1 and
    // 300 / 200 = 1.5. The release adds none, and the values outside 0 to 1 are passed on as they
    // are.
    ASSERT_EQ(seeks.count(), 3);
    EXPECT_DOUBLE_EQ(seeks[0][0].toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(seeks[1][0].toDouble(), -0.1);
    EXPECT_DOUBLE_EQ(seeks[2][0].toDouble(), 1.5);
}

TEST(WaveformViewTest, EmptyViewStillSeeks)
{
    WaveformView view;
    view.resize(100, 40);
    view.setSeekable(true);
    QSignalSpy seeks(&view, &WaveformView::seekRequested);
    // Without samples there are no bars, yet the position still comes from the width: 10 / 100 =
    // 0.1.
    sendMouse(view, QEvent::MouseButtonPress, { 10, 2 }, Qt::LeftButton);
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_DOUBLE_EQ(seeks[0][0].toDouble(), 0.1);
}

} // namespace waveformviewtest
