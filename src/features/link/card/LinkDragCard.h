#pragma once

#include "services/link/wire/LinkDragItem.h"

#include <QByteArray>
#include <QImage>
#include <QMarginsF>
#include <QPixmap>
#include <QSizeF>
#include <QStringList>
#include <QWidget>
#include <optional>

class QPainter;

// The card that stands for one record while it is dragged between the two screens: its preview with
// rounded corners when the item carries one, otherwise a drawn card with the kind's symbol, the
// title and the kind's name. The widget keeps room around the card for its shadow; the panels that
// move, scale or fade the card draw it themselves with `paintCard`.
class LinkDragCard : public QWidget
{
    Q_OBJECT
public:
    // The unscaled lengths of the drawn form, at a width of `referenceWidth`.
    static constexpr qreal referenceWidth = 380;
    static constexpr qreal symbolSize = 60;
    static constexpr qreal symbolFrameHeight = 72;
    static constexpr qreal titleSize = 26;
    static constexpr qreal kindTitleSize = 15;
    static constexpr qreal spacing = 14;
    static constexpr qreal horizontalPadding = 28;
    static constexpr qreal verticalPadding = 36;
    static constexpr qreal drawnCornerRadius = 32;
    static constexpr qreal previewCornerRadius = 18;
    static constexpr int titleLineLimit = 3;
    static constexpr qreal titleMinimumScale = 0.8;
    static constexpr qreal shadowRadius = 24;
    static constexpr qreal shadowOffset = 10;

    // The longest side of a preview made by `jpegPreview`, and its quality.
    static constexpr qreal previewLongestSide = 640;
    static constexpr double previewQuality = 0.75;

    // Both panels pass min(540, max(360, 0.3 × the screen's width)).
    static qreal widthForScreen(qreal screenWidth);
    // A title's centred lines at `width`, at most `limit`, the last one elided when the text goes
    // on (then `fits` becomes false). The incoming caption wraps its title the same way.
    static QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int limit,
                                    bool* fits = nullptr);

    LinkDragCard(LinkDragItem item, qreal width, QWidget* parent = nullptr);

    const LinkDragItem& item() const { return m_item; }
    void setItem(LinkDragItem item);
    qreal cardWidth() const { return m_width; }
    void setCardWidth(qreal width);

    // Whether the preview form is drawn: the item's preview has been decoded.
    bool showsPreview() const { return m_preview.has_value(); }
    // The card itself, without its shadow.
    QSizeF cardSize() const { return m_cardSize; }
    // What the drawn form's lengths are multiplied by: the width over 380.
    qreal scale() const { return m_width / referenceWidth; }
    // The title as shown ("Untitled" for an empty one) and its font after any shrinking to fit.
    QString shownTitle() const;
    QFont titleFont() const { return m_titleFont; }
    QFont kindTitleFont() const;
    qreal symbolPixelSize() const { return symbolSize * scale(); }
    qreal cornerRadius() const;

    // Room the shadow needs around the card.
    static QMarginsF shadowMargins();
    // Draws the card with its shadow into `cardRect` (the card's own rectangle).
    void paintCard(QPainter& painter, const QRectF& cardRect) const;

    QSize sizeHint() const override;

    // The item's preview decoded, when it is at hand; asks for it otherwise (see LinkPreviewCache).
    static std::optional<QImage> previewImage(const LinkDragItem& item);
    // JPEG bytes of `image` with its longer side brought down to 640 (never up), at quality 0.75;
    // nothing for an empty image or when encoding fails.
    static std::optional<QByteArray> jpegPreview(const QImage& image);
    // The pixel size `jpegPreview` gives an image of `size`; empty when there is none.
    static QSize jpegPreviewSize(const QSizeF& size);

signals:
    void cardSizeChanged(QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void layOutDrawnForm();
    void paintPreview(QPainter& painter, const QRectF& cardRect) const;
    void paintDrawn(QPainter& painter, const QRectF& cardRect) const;

    LinkDragItem m_item;
    qreal m_width;
    std::optional<QImage> m_preview;
    QSizeF m_cardSize;
    QFont m_titleFont;
    qreal m_titleHeight = 0;
    qreal m_kindTitleHeight = 0;
    // The rounded preview at the size last drawn, so that each move only copies pixels.
    mutable QPixmap m_rounded;
};
