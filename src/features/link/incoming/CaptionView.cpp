/*
 * Measures and draws the landing caption: a symbol, the title, a row naming the destination and a
 * footer, stacked inside a rounded box. Nothing about the layout is stored; size() and paint()
 * each work it out from the same fonts, spacings and helper functions. A change to the order, the
 * gaps or a font in one of them therefore has to be matched in the other, or the content no longer
 * fits the box.
 */
#include "features/link/incoming/CaptionView.h"

#include "app/kit/Palette.h"
#include "app/kit/ShadowPainter.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "features/link/card/LinkDragCard.h"

#include <QFontMetricsF>
#include <QPainter>

namespace caption_view {

constexpr int symbolSize = 28;
constexpr int titleSize = 30;
constexpr int rowSize = 20;
constexpr int chevronSize = 14;
constexpr int footerSize = 13;
constexpr qreal rowSpacing = 8;

QFont titleFont()
{
    return systemFont(titleSize, QFont::Bold);
}

QFont rowFont()
{
    return systemFont(rowSize, QFont::DemiBold);
}

QFont footerFont()
{
    return systemFont(footerSize);
}

// The widest the content may be: 560 less 40 on either side leaves 480.
qreal contentWidthLimit()
{
    return CaptionView::maximumWidth - 2 * CaptionView::horizontalPadding;
}

constexpr int titleLineLimit = 2;

// The title's box: its lines within the caption's width.
QRectF titleBox(const QStringList& lines)
{
    const QFontMetricsF metrics(titleFont());
    qreal width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // The height counts whole line spacings, the same step paint() takes for each line, so two
    // lines occupy exactly twice the spacing.
    return { 0, 0, std::min(width, contentWidthLimit()), lines.size() * metrics.lineSpacing() };
}

qreal rowWidth(const CaptionView& caption)
{
    const QFontMetricsF row(rowFont());
    return std::min(contentWidthLimit(),
                    3 * rowSize + chevronSize + 4 * rowSpacing
                        + row.horizontalAdvance(CaptionView::sectionName(caption.item().kind))
                        + row.horizontalAdvance(caption.groupName()));
}

} // namespace caption_view

CaptionView::CaptionView(LinkDragItem item, QString phoneName)
    : m_item(std::move(item))
    , m_phoneName(std::move(phoneName))
{
}

QString CaptionView::title() const
{
    // Only an empty title is replaced; one made of spaces is shown as it is.
    return m_item.title.isEmpty() ? tr("Untitled") : m_item.title;
}

QStringList CaptionView::titleLines() const
{
    using namespace caption_view;
    return LinkDragCard::wrappedLines(title(), titleFont(), contentWidthLimit(), titleLineLimit);
}

QString CaptionView::sectionName(LinkItemSelection::Kind kind)
{
    switch (kind) {
    case LinkItemSelection::Kind::password:
        return tr("Passwords");
    case LinkItemSelection::Kind::note:
        return tr("Notes");
    case LinkItemSelection::Kind::document:
        return tr("Documents");
    case LinkItemSelection::Kind::photo:
        return tr("Photos");
    case LinkItemSelection::Kind::audio:
        return tr("Audio");
    }
    // Reached only by a value that none of the cases names; the row then has an empty section
    // name.
    return {};
}

QString CaptionView::sectionSymbol(LinkItemSelection::Kind kind)
{
    switch (kind) {
    case LinkItemSelection::Kind::password:
        return QStringLiteral("key.horizontal");
    case LinkItemSelection::Kind::note:
        return QStringLiteral("note.text");
    case LinkItemSelection::Kind::document:
        return QStringLiteral("person.text.rectangle");
    case LinkItemSelection::Kind::photo:
        return QStringLiteral("photo.on.rectangle");
    case LinkItemSelection::Kind::audio:
        return QStringLiteral("waveform");
    }
    return {};
}

QString CaptionView::groupName() const
{
    // A group that is present but has an empty name stays empty; only a missing group becomes
    // "Other".
    return m_item.group ? *m_item.group : tr("Other");
}

QString CaptionView::footer() const
{
    // The records are still on their way when the card lands; nothing has been added yet.
    return tr("Receiving from %1…").arg(m_phoneName);
}

QSizeF CaptionView::size() const
{
    using namespace caption_view;
    const qreal footerWidth = QFontMetricsF(footerFont()).horizontalAdvance(footer());
    const QRectF title = titleBox(titleLines());
    // The widest part decides the width. The footer counts for at most 480, since paint() elides
    // it to the box, so a long device name cannot push the caption past 560 overall.
    const qreal content
        = std::max({ qreal(symbolSize), title.width(), rowWidth(*this), std::min(footerWidth, contentWidthLimit()) });
    // Four bands with three gaps between them, 3 × 12 = 36, and then 2 × 30 of padding. paint()
    // walks down through the same bands with `y`.
    const qreal height = QFontMetricsF(Symbols::font(symbolSize)).height() + title.height()
        + QFontMetricsF(rowFont()).height() + QFontMetricsF(footerFont()).height() + 3 * spacing;
    return { content + 2 * horizontalPadding, height + 2 * verticalPadding };
}

void CaptionView::paint(QPainter& painter, const QPointF& centre, qreal scale, qreal opacity) const
{
    using namespace caption_view;
    const QSizeF outer = size();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplied with the opacity the painter already has, so a fade set by the caller still
    // counts.
    painter.setOpacity(painter.opacity() * opacity);
    // Moving the origin to the centre before scaling makes the caption grow and shrink about its
    // middle; the box below is laid out around that origin.
    painter.translate(centre);
    painter.scale(scale, scale);
    const QRectF box(QPointF(-outer.width() / 2, -outer.height() / 2), outer);
    ShadowPainter::drawRoundedRectShadow(painter, box, cornerRadius, QColor(0, 0, 0, qRound(0.25 * 255)), 30,
                                         QPointF(0, 12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::material(Palette::Material::regular));
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);

    const qreal left = box.left() + horizontalPadding;
    const qreal width = box.width() - 2 * horizontalPadding;
    qreal y = box.top() + verticalPadding;
    const qreal symbolHeight = QFontMetricsF(Symbols::font(symbolSize)).height();
    Symbols::draw(painter, QRectF(left, y, width, symbolHeight),
                  QStringLiteral("iphone.gen3.radiowaves.left.and.right"), symbolSize, Palette::interfaceAccent());
    y += symbolHeight + spacing;

    painter.setFont(titleFont());
    painter.setPen(Palette::primary());
    const qreal lineSpacing = QFontMetricsF(titleFont()).lineSpacing();
    for (const QString& line : titleLines()) {
        painter.drawText(QRectF(left, y, width, lineSpacing), Qt::AlignHCenter | Qt::AlignTop, line);
        y += lineSpacing;
    }
    y += spacing;

    // The destination: arrow, section symbol and name, chevron, group.
    const QFontMetricsF row(rowFont());
    const qreal rowHeight = row.height();
    qreal x = left + (width - rowWidth(*this)) / 2;
    const QColor secondary = Palette::secondary();
    // Both helpers draw at the shared `x` and then move it on by what they drew plus a gap of 8,
    // so the order of the calls is the order on screen from left to right.
    auto symbolAt = [&](const QString& name, int pixelSize, const QColor& colour) {
        Symbols::draw(painter, QRectF(x, y, pixelSize, rowHeight), name, pixelSize, colour);
        x += pixelSize + rowSpacing;
    };
    auto textAt = [&](const QString& text) {
        painter.setFont(rowFont());
        painter.setPen(secondary);
        const qreal advance = row.horizontalAdvance(text);
        // The box is one point wider than the measured text, which leaves room for rounding; `x`
        // still advances by the measured width alone.
        painter.drawText(QRectF(x, y, advance + 1, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += advance + rowSpacing;
    };
    symbolAt(QStringLiteral("arrow.right"), rowSize, secondary);
    symbolAt(sectionSymbol(m_item.kind), rowSize, secondary);
    textAt(sectionName(m_item.kind));
    symbolAt(QStringLiteral("chevron.right"), chevronSize, Palette::tertiary());
    textAt(groupName());
    y += rowHeight + spacing;

    painter.setFont(footerFont());
    painter.setPen(Palette::tertiary());
    painter.drawText(QRectF(left, y, width, QFontMetricsF(footerFont()).height()), Qt::AlignHCenter | Qt::AlignVCenter,
                     QFontMetricsF(footerFont()).elidedText(footer(), Qt::ElideRight, width));
    painter.restore();
}
