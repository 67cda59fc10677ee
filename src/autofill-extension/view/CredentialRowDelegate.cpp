/*
 * Lays out and paints the rows, reading each one through the model's roles. The constructor
 * measures the fonts, sizeHint adds those heights up, and paint steps down the row by the same
 * heights and gaps. The two must stay in step: a line added only to paint would run out of its
 * row.
 */
#include "autofill-extension/view/CredentialRowDelegate.h"

#include "autofill-extension/view/CredentialListModel.h"
#include "autofill-extension/view/ProviderStyle.h"

#include <QFontMetrics>
#include <QPainter>

CredentialRowDelegate::CredentialRowDelegate(const QFont& font, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_titleFont(font)
    , m_captionFont(ProviderStyle::captionFont(font))
    , m_secondCaptionFont(ProviderStyle::secondCaptionFont(font))
    , m_headingFont(ProviderStyle::sectionHeadingFont(font))
{
    // Measured once: the list asks every row's size whenever it lays out.
    m_titleHeight = QFontMetrics(m_titleFont).height();
    m_captionHeight = QFontMetrics(m_captionFont).height();
    m_secondCaptionHeight = QFontMetrics(m_secondCaptionFont).height();
    // The extra 4 pixels end up above the text: a font 14 high gives a row of 30, and paint keeps
    // 6 below the text, leaving 10 above it.
    m_headingHeight = QFontMetrics(m_headingFont).height() + 2 * verticalPadding + 4;
}

QSize CredentialRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (index.data(CredentialListModel::HeadingRole).toBool())
        return { 0, m_headingHeight };
    // With line heights of 17, 14 and 12, a login takes 12 + 17 + 2 + 14 = 45 pixels, or 59 with a
    // domain. The width is left at 0 because paint shortens text to the row it is given.
    int height = 2 * verticalPadding + m_titleHeight + lineSpacing + m_captionHeight;
    if (index.data(CredentialListModel::DomainRole).isValid())
        height += lineSpacing + m_secondCaptionHeight;
    return { 0, height };
}

void CredentialRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QPalette& palette = option.palette;
    const QRect area = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    if (index.data(CredentialListModel::HeadingRole).toBool()) {
        painter->setFont(m_headingFont);
        // A heading cannot be picked, so the view hands it the disabled colours; it is read as text.
        QPalette readable = palette;
        readable.setCurrentColorGroup(QPalette::Active);
        painter->setPen(ProviderStyle::secondary(readable));
        painter->drawText(area.adjusted(0, 0, 0, -verticalPadding), Qt::AlignLeft | Qt::AlignBottom,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    if (selected || hovered) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        QColor fill = ProviderStyle::accent(palette);
        // Selection wins when a selected row is also under the mouse.
        fill.setAlphaF(selected ? 0.22 : 0.10);
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(4, 1, -4, -1), 6, 6);
    }

    int top = option.rect.top() + verticalPadding;
    // Holds `top` by reference and moves it on after drawing, so the order of the calls is the
    // order on screen. In the 59-pixel row the lines start 6, 25 and 41 below its top.
    const auto line = [&](const QFont& font, int height, const QColor& colour, const QString& text) {
        painter->setFont(font);
        painter->setPen(colour);
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width());
        painter->drawText(QRect(area.left(), top, area.width(), height), Qt::AlignLeft | Qt::AlignVCenter, shown);
        top += height + lineSpacing;
    };
    line(m_titleFont, m_titleHeight, palette.color(QPalette::Text), index.data(Qt::DisplayRole).toString());
    line(m_captionFont, m_captionHeight, ProviderStyle::secondary(palette),
         index.data(CredentialListModel::UsernameRole).toString());
    const QVariant domain = index.data(CredentialListModel::DomainRole);
    if (domain.isValid())
        line(m_secondCaptionFont, m_secondCaptionHeight, ProviderStyle::tertiary(palette), domain.toString());
    painter->restore();
}
