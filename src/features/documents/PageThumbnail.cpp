#include "features/documents/PageThumbnail.h"

#include "app/kit/Appearance.h"
#include "app/kit/Palette.h"
#include "app/kit/SystemFont.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int thumbnailCaptionSpacing = 5;

// The middle of `image` in the tile's proportions, scaled down (never up) to twice the tile.
QImage thumbnailFillingTile(const QImage& image)
{
    if (image.isNull())
        return {};
    const QSizeF tile(PageThumbnail::imageWidth, PageThumbnail::imageHeight);
    QSizeF crop = tile.scaled(image.size(), Qt::KeepAspectRatio);
    crop = crop.boundedTo(image.size());
    const QRect middle(int((image.width() - crop.width()) / 2), int((image.height() - crop.height()) / 2),
                       qMax(1, int(crop.width())), qMax(1, int(crop.height())));
    const QImage cropped = image.copy(middle);
    const QSize most = (tile * 2).toSize();
    if (cropped.width() <= most.width() && cropped.height() <= most.height())
        return cropped;
    return cropped.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

PageThumbnail::PageThumbnail(const QImage& image, const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_tileImage(thumbnailFillingTile(image))
    , m_caption(new QLabel(caption, this))
{
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setFont(systemFont(11));
    m_caption->setAlignment(Qt::AlignHCenter);
    setAccessibleName(caption);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(imageHeight + thumbnailCaptionSpacing);
    layout->addWidget(m_caption);
    setFixedSize(sizeHint());

    connect(&Appearance::shared(), &Appearance::changed, this, &PageThumbnail::applyColours);
    applyColours();
}

QString PageThumbnail::caption() const
{
    return m_caption->text();
}

QSize PageThumbnail::sizeHint() const
{
    return { imageWidth, imageHeight + thumbnailCaptionSpacing + m_caption->sizeHint().height() };
}

QRectF PageThumbnail::imageRect() const
{
    return { 0, 0, imageWidth, imageHeight };
}

void PageThumbnail::applyColours()
{
    m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name(QColor::HexArgb)));
    update();
}

void PageThumbnail::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        setFixedSize(sizeHint());
    QWidget::changeEvent(event);
}

void PageThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF frame = imageRect();
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(frame, Palette::primary(Palette::current(), 0.05));
    if (!m_tileImage.isNull())
        painter.drawImage(frame, m_tileImage);
    painter.restore();
    // Drawn inside the same shape.
    painter.setPen(QPen(hasFocus() ? Palette::interfaceAccent() : Palette::cardBorder(), hasFocus() ? 2.0 : 1.0));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = painter.pen().widthF() / 2;
    painter.drawRoundedRect(frame.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
}

void PageThumbnail::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void PageThumbnail::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    event->accept();
    // Let go outside the tile: no click, as with a button.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void PageThumbnail::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            event->accept();
            emit clicked();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PageThumbnail::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void PageThumbnail::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
