#include "features/notes/NoteRowDelegate.h"

#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "common/DateStyle.h"
#include "features/notes/NoteListModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int rowPadding = 10;
constexpr int detailSpacing = 4;

} // namespace

int NoteRowDelegate::rowHeight()
{
    // Asked for every row each time the list lays out: measured once.
    static const int height = 2 * verticalMargin + QFontMetrics(systemFont(titlePixelSize, QFont::DemiBold)).height()
        + lineSpacing + QFontMetrics(systemFont(detailPixelSize)).height()
        // Padded a little beyond the two lines, so that the selection has room around the text.
        + 8;
    return height;
}

QSize NoteRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const bool header = index.data(NoteListModel::isHeaderRole).toBool();
    // No width of its own: the list gives each row its viewport's width, also once a scroll bar
    // takes part of it.
    return { 0, header ? headerHeight : rowHeight() };
}

void NoteRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(NoteListModel::isHeaderRole).toBool()) {
        paintHeader(painter, option, index);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    if (option.state & QStyle::State_Selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(path, Palette::withOpacity(Palette::interfaceAccent(), 0.22));
    } else if (option.state & QStyle::State_MouseOver) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(path, Palette::primary(Palette::current(), 0.05));
    }

    const QRect text = rect.adjusted(rowPadding, 0, -rowPadding, 0);
    const QFont titleFont = systemFont(titlePixelSize, QFont::DemiBold);
    const QFont detailFont = systemFont(detailPixelSize);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics detailMetrics(detailFont);
    const int block = titleMetrics.height() + lineSpacing + detailMetrics.height();
    int y = text.top() + (text.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(Palette::primary());
    painter->drawText(QRect(text.left(), y, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));

    y += titleMetrics.height() + lineSpacing;
    painter->setFont(detailFont);
    painter->setPen(Palette::secondary());
    const QString date
        = DateStyle::abbreviated(index.data(NoteListModel::dateRole).toDateTime().date()) + QStringLiteral(" ·");
    const int dateWidth = std::min(text.width(), detailMetrics.horizontalAdvance(date));
    painter->drawText(QRect(text.left(), y, dateWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, date);
    const int previewLeft = text.left() + dateWidth + detailSpacing;
    const int previewWidth = std::max(0, text.right() + 1 - previewLeft);
    painter->drawText(
        QRect(previewLeft, y, previewWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(index.data(NoteListModel::previewRole).toString(), Qt::ElideRight, previewWidth));
    painter->restore();
}

void NoteRowDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    const QRect rect = option.rect.adjusted(rowPadding - 2, 0, -rowPadding, 0);
    const bool collapsed = index.data(NoteListModel::isCollapsedRole).toBool();
    const QIcon chevron = Symbols::icon(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                        10, Palette::secondary());
    chevron.paint(painter, QRect(rect.left(), rect.center().y() - 5, 10, 10));
    const QFont font = systemFont(11, QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(Palette::secondary());
    const QString count = QString::number(index.data(NoteListModel::countRole).toInt());
    const int countWidth = QFontMetrics(font).horizontalAdvance(count);
    painter->drawText(QRect(rect.right() - countWidth, rect.top(), countWidth, rect.height()), Qt::AlignVCenter, count);
    const QRect title(rect.left() + 16, rect.top(), std::max(0, rect.width() - 16 - countWidth - 8), rect.height());
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, title.width()));
    painter->restore();
}
