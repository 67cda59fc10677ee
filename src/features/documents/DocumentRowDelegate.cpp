#include "features/documents/DocumentRowDelegate.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "app/layout/listscreen/ListRowPainting.h"
#include "features/documents/DocumentListModel.h"
#include "features/documents/DocumentsViewModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

using ExpiryKind = DocumentsViewModel::ExpiryState::Kind;

constexpr int horizontalPadding = ListRowPainting::horizontalPadding;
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
    const QRect rect = option.rect;
    if (index.data(DocumentListModel::isHeaderRole).toBool()) {
        ListRowPainting::paintSectionHeader(*painter, rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0),
                                            index.data().toString(), index.data(DocumentListModel::countRole).toInt(),
                                            index.data(DocumentListModel::isCollapsedRole).toBool());
        return;
    }
    ListRowPainting::paintHighlight(*painter, option);
    const int x = ListRowPainting::paintSymbolTile(*painter, rect, index.data(DocumentListModel::symbolRole).toString(),
                                                   Palette::interfaceAccent());

    // The badge at the trailing edge, at least 4 px from the texts.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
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
    painter->restore();

    ListRowPainting::paintTitleAndDetail(*painter, QRect(x, rect.top() + 3, std::max(0, right - x), rect.height() - 6),
                                         index.data().toString(),
                                         index.data(DocumentListModel::detailLineRole).toString());
}
