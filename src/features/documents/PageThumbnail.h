#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

// The tile of one page: the picture filling (cropped to) 150 x 110 with rounded corners and a thin
// border, and a caption under it. It keeps only a copy scaled down for the tile, never the page it
// was given. Owners add their own actions: a click (`clicked`), and a context menu through the
// widget's context menu policy (for example its actions). Its accessible name is the caption.
class PageThumbnail : public QWidget
{
    Q_OBJECT
public:
    static constexpr int imageWidth = 150;
    static constexpr int imageHeight = 110;
    static constexpr int cornerRadius = 12;
    // Enough pixels for a page to fill the tile sharply on a screen of twice the density, also a
    // tall receipt: decode pages for tiles at this size (ImageCoding::decodeUpright).
    static constexpr qint64 decodePixels = qint64(4) * (2 * imageWidth) * (2 * imageHeight);

    // `caption` is shown as it is (never looked up as a translation).
    PageThumbnail(const QImage& image, const QString& caption, QWidget* parent = nullptr);

    QString caption() const;
    // The picture as the tile draws it: cropped to the tile's proportions, at most twice its size.
    const QImage& tileImage() const { return m_tileImage; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // A left click on the tile, or Space or Return while it has the focus.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();
    QRectF imageRect() const;

    QImage m_tileImage;
    QLabel* m_caption;
    bool m_pressed = false;
};
