#include "features/documents/DocumentRowDelegate.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "features/documents/DocumentListModel.h"
#include "features/documents/DocumentsViewModel.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

namespace {

using ExpiryKind = DocumentsViewModel::ExpiryState::Kind;

constexpr int horizontalPadding = 8;
constexpr int spacing = 10;
constexpr int badgePixelSize = 10;

} // namespace

QSize DocumentRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const bool header = index.data(DocumentListModel::isHeaderRole).toBool();
    // No width of its own: the list gives each row its viewport's width, also once a scroll bar
    // takes part of it.
    return { 0, header ? headerHeight : rowHeight };
}

QString DocumentRowDelegate::badgeText(int expiryKind, qint64 daysLeft)
{
    switch (static_cast<ExpiryKind>(expiryKind)) {
    case ExpiryKind::expired:
        return DocumentListModel::tr("Expired");
    case ExpiryKind::soon:
        return daysLeft == 1 ? DocumentListModel::tr("1 day")
                             : DocumentListModel::tr("%n days", nullptr, static_cast<int>(daysLeft));
    case ExpiryKind::valid:
    case ExpiryKind::none:
        break;
    }
    return QString();
}

void DocumentRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(DocumentListModel::isHeaderRole).toBool()) {
        paintSectionHeader(painter, option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0),
                           index.data().toString(), index.data(DocumentListModel::countRole).toInt(),
                           index.data(DocumentListModel::isCollapsedRole).toBool());
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(path,
                          option.state & QStyle::State_Selected ? Palette::withOpacity(Palette::interfaceAccent(), 0.22)
                                                                : Palette::primary(Palette::current(), 0.05));
    }

    // The kind's symbol on its tile.
    const QColor accent = Palette::interfaceAccent();
    int x = rect.left() + horizontalPadding;
    const QRectF tile(x, rect.center().y() - tileSize / 2.0 + 0.5, tileSize, tileSize);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tile, 7, 7);
    painter->fillPath(tilePath, Palette::withOpacity(accent, 0.14));
    Symbols::draw(*painter, tile, index.data(DocumentListModel::symbolRole).toString(), 13, accent);
    x += tileSize + spacing;

    // The badge at the trailing edge, at least 4 px from the texts.
    int right = rect.right() - horizontalPadding;
    const int expiryKind = index.data(DocumentListModel::expiryKindRole).toInt();
    const QString badge = badgeText(expiryKind, index.data(DocumentListModel::daysLeftRole).toLongLong());
    if (!badge.isEmpty()) {
        const bool soon = static_cast<ExpiryKind>(expiryKind) == ExpiryKind::soon;
        const QColor colour = soon ? Palette::warning() : Palette::danger();
        const QFont font = systemFont(badgePixelSize, QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int symbolWidth = soon ? badgePixelSize + 3 : 0;
        const int width = symbolWidth + metrics.horizontalAdvance(badge) + 12;
        const int height = metrics.height() + 4;
        const QRectF capsule(right - width + 1, rect.center().y() - height / 2.0, width, height);
        QPainterPath path;
        path.addRoundedRect(capsule, height / 2.0, height / 2.0);
        painter->fillPath(path, Palette::withOpacity(colour, 0.15));
        QRectF content = capsule.adjusted(6, 2, -6, -2);
        if (soon) {
            Symbols::draw(*painter, QRectF(content.left(), content.top(), badgePixelSize, content.height()),
                          QStringLiteral("bell"), badgePixelSize, colour);
            content.setLeft(content.left() + symbolWidth);
        }
        painter->setFont(font);
        painter->setPen(colour);
        painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter, badge);
        right -= width + 4;
    }

    const QRect text(x, rect.top() + 3, std::max(0, right - x), rect.height() - 6);
    const QFont titleFont = systemFont(13, QFont::DemiBold);
    const QFont detailFont = systemFont(11);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(detailFont);
    const QString detail = index.data(DocumentListModel::detailLineRole).toString();
    const int block = titleMetrics.height() + 1 + detailMetrics.height();
    int y = text.top() + (text.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(Palette::primary());
    painter->drawText(QRect(text.left(), y, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    y += titleMetrics.height() + 1;
    painter->setFont(detailFont);
    painter->setPen(Palette::secondary());
    painter->drawText(QRect(text.left(), y, text.width(), detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(detail, Qt::ElideRight, text.width()));
    painter->restore();
}

void DocumentRowDelegate::paintSectionHeader(QPainter* painter, const QRect& rect, const QString& title, int count,
                                             bool collapsed)
{
    painter->save();
    const QIcon chevron = Symbols::icon(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                        10, Palette::secondary());
    chevron.paint(painter, QRect(rect.left(), rect.center().y() - 5, 10, 10));
    // The desktop's sans fonts draw their digits at one width, so counts line up from section to
    // section.
    const QFont font = systemFont(11, QFont::DemiBold);
    painter->setPen(Palette::secondary());
    painter->setFont(font);
    const QString number = QLocale().toString(count);
    const int countWidth = QFontMetrics(font).horizontalAdvance(number);
    painter->drawText(QRect(rect.right() - countWidth, rect.top(), countWidth, rect.height()), Qt::AlignVCenter,
                      number);
    const QRect titleRect(rect.left() + 16, rect.top(), std::max(0, rect.width() - 16 - countWidth - 8), rect.height());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(title, Qt::ElideRight, titleRect.width()));
    painter->restore();
}
