#include "features/link/card/LinkDragCard.h"

#include "app/kit/Palette.h"
#include "app/kit/ShadowPainter.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "features/link/card/LinkPreviewCache.h"
#include "platform/images/ImageCoding.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace link_drag_card {

QString kindSymbol(LinkItemSelection::Kind kind)
{
    switch (kind) {
    case LinkItemSelection::Kind::password:
        return QStringLiteral("key.horizontal.fill");
    case LinkItemSelection::Kind::note:
        return QStringLiteral("text.document");
    case LinkItemSelection::Kind::document:
        return QStringLiteral("person.text.rectangle");
    case LinkItemSelection::Kind::photo:
        return QStringLiteral("photo");
    case LinkItemSelection::Kind::audio:
        return QStringLiteral("waveform");
    }
    return {};
}

} // namespace link_drag_card

QStringList LinkDragCard::wrappedLines(const QString& text, const QFont& font, qreal width, int limit, bool* fits)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    int lastStart = 0;
    bool overflow = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == limit) {
            overflow = true;
            break;
        }
        lastStart = line.textStart();
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (overflow)
        lines.last() = QFontMetricsF(font).elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
    if (fits)
        *fits = !overflow;
    return lines;
}

qreal LinkDragCard::widthForScreen(qreal screenWidth)
{
    return std::min<qreal>(540, std::max<qreal>(360, 0.3 * screenWidth));
}

LinkDragCard::LinkDragCard(LinkDragItem item, qreal width, QWidget* parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_width(width)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&LinkPreviewCache::shared(), &LinkPreviewCache::decoded, this, [this](const QByteArray& bytes) {
        if (m_item.preview && *m_item.preview == bytes)
            refresh();
    });
    refresh();
}

void LinkDragCard::setItem(LinkDragItem item)
{
    if (item == m_item)
        return;
    m_item = std::move(item);
    refresh();
}

void LinkDragCard::setCardWidth(qreal width)
{
    if (qFuzzyCompare(width, m_width))
        return;
    m_width = width;
    refresh();
}

QString LinkDragCard::shownTitle() const
{
    return m_item.title.isEmpty() ? tr("Untitled") : m_item.title;
}

QFont LinkDragCard::kindTitleFont() const
{
    return systemFont(qRound(kindTitleSize * scale()));
}

qreal LinkDragCard::cornerRadius() const
{
    return m_preview ? previewCornerRadius : drawnCornerRadius * scale();
}

QMarginsF LinkDragCard::shadowMargins()
{
    const qreal reach = ShadowPainter::reach(shadowRadius);
    return { reach, std::max<qreal>(0, reach - shadowOffset), reach, reach + shadowOffset };
}

QSize LinkDragCard::sizeHint() const
{
    return (QRectF(QPointF(), m_cardSize) + shadowMargins()).toAlignedRect().size();
}

void LinkDragCard::refresh()
{
    const QSizeF before = m_cardSize;
    m_preview = previewImage(m_item);
    m_rounded = QPixmap();
    if (m_preview) {
        const QSizeF image = m_preview->deviceIndependentSize();
        if (image.width() > 0 && image.height() > 0) {
            const qreal ratio = image.height() / image.width();
            const qreal height = std::min(1.25 * m_width, ratio * m_width);
            m_cardSize = { height / ratio, height };
        } else {
            m_cardSize = { m_width, m_width };
        }
        setAccessibleName(LinkItemSelection::title(m_item.kind));
    } else {
        layOutDrawnForm();
        setAccessibleName(shownTitle() + QStringLiteral(", ") + LinkItemSelection::title(m_item.kind));
    }
    updateGeometry();
    update();
    if (m_cardSize != before)
        emit cardSizeChanged(m_cardSize);
}

void LinkDragCard::layOutDrawnForm()
{
    const qreal s = scale();
    const qreal textWidth = m_width - 2 * horizontalPadding * s;
    // Shrinks a title too long for three lines, down to 0.8 of its size, before it is cut.
    const int largest = qRound(titleSize * s);
    const int smallest = std::max(1, int(std::ceil(titleSize * s * titleMinimumScale)));
    int size = largest;
    for (; size > smallest; --size) {
        bool fits = false;
        wrappedLines(shownTitle(), systemFont(size, QFont::Bold), textWidth, titleLineLimit, &fits);
        if (fits)
            break;
    }
    m_titleFont = systemFont(size, QFont::Bold);
    const QStringList lines = wrappedLines(shownTitle(), m_titleFont, textWidth, titleLineLimit);
    m_titleHeight = QFontMetricsF(m_titleFont).lineSpacing() * lines.size();
    m_kindTitleHeight = QFontMetricsF(kindTitleFont()).height();
    const qreal height
        = 2 * verticalPadding * s + symbolFrameHeight * s + 2 * spacing * s + m_titleHeight + m_kindTitleHeight;
    m_cardSize = { m_width, height };
}

std::optional<QImage> LinkDragCard::previewImage(const LinkDragItem& item)
{
    if (!item.preview)
        return std::nullopt;
    LinkPreviewCache& cache = LinkPreviewCache::shared();
    if (std::optional<QImage> image = cache.image(*item.preview))
        return image;
    cache.request(*item.preview);
    return std::nullopt;
}

QSize LinkDragCard::jpegPreviewSize(const QSizeF& size)
{
    const qreal longest = std::max(size.width(), size.height());
    if (!(longest > 0))
        return {};
    const qreal k = std::min<qreal>(previewLongestSide / longest, 1);
    // std::round takes halves away from zero.
    return { int(std::round(size.width() * k)), int(std::round(size.height() * k)) };
}

std::optional<QByteArray> LinkDragCard::jpegPreview(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    const QSize pixels = jpegPreviewSize(image.deviceIndependentSize());
    if (pixels.isEmpty())
        return std::nullopt;
    QImage bitmap(pixels, QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull())
        return std::nullopt;
    bitmap.fill(Qt::transparent);
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(), QSizeF(pixels)), image);
    }
    return jpegData(bitmap, previewQuality);
}

void LinkDragCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QMarginsF margins = shadowMargins();
    paintCard(painter, QRectF(QPointF(margins.left(), margins.top()), m_cardSize));
}

void LinkDragCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

void LinkDragCard::paintCard(QPainter& painter, const QRectF& cardRect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    ShadowPainter::drawRoundedRectShadow(painter, cardRect, cornerRadius(), QColor(0, 0, 0, qRound(0.3 * 255)),
                                         shadowRadius, QPointF(0, shadowOffset));
    if (m_preview)
        paintPreview(painter, cardRect);
    else
        paintDrawn(painter, cardRect);
    painter.restore();
}

void LinkDragCard::paintPreview(QPainter& painter, const QRectF& cardRect) const
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (cardRect.size() * ratio).toSize();
    if (m_rounded.size() != pixels) {
        QPixmap rounded(pixels);
        rounded.fill(Qt::transparent);
        QPainter into(&rounded);
        into.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(), QSizeF(pixels)), previewCornerRadius * ratio,
                            previewCornerRadius * ratio);
        into.setClipPath(path);
        into.drawImage(QRectF(QPointF(), QSizeF(pixels)), *m_preview);
        into.end();
        rounded.setDevicePixelRatio(ratio);
        m_rounded = rounded;
    }
    painter.drawPixmap(cardRect, m_rounded, QRectF(QPointF(), QSizeF(m_rounded.size())));
}

void LinkDragCard::paintDrawn(QPainter& painter, const QRectF& cardRect) const
{
    const qreal s = scale();
    const qreal radius = drawnCornerRadius * s;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::material(Palette::Material::regular));
    painter.drawRoundedRect(cardRect, radius, radius);
    // Stroked inside the edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::withOpacity(Palette::interfaceAccent(), 0.35), 1));
    painter.drawRoundedRect(cardRect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    const qreal left = cardRect.left() + horizontalPadding * s;
    const qreal textWidth = cardRect.width() - 2 * horizontalPadding * s;
    qreal y = cardRect.top() + verticalPadding * s;
    Symbols::draw(painter, QRectF(left, y, textWidth, symbolFrameHeight * s), link_drag_card::kindSymbol(m_item.kind),
                  qRound(symbolPixelSize()), Palette::interfaceAccent());
    y += (symbolFrameHeight + spacing) * s;

    painter.setPen(Palette::primary());
    painter.setFont(m_titleFont);
    const qreal lineSpacing = QFontMetricsF(m_titleFont).lineSpacing();
    for (const QString& line : wrappedLines(shownTitle(), m_titleFont, textWidth, titleLineLimit)) {
        painter.drawText(QRectF(left, y, textWidth, lineSpacing), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineSpacing;
    }
    y += spacing * s;

    painter.setPen(Palette::secondary());
    painter.setFont(kindTitleFont());
    painter.drawText(QRectF(left, y, textWidth, m_kindTitleHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                     LinkItemSelection::title(m_item.kind));
}
