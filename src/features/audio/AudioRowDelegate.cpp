/*
 * Draws the audio list from the model's roles, holding no state of its own. isHeaderRole picks
 * both the height in sizeHint and the branch in paint, so the two must agree on it or a row would
 * be drawn into a rectangle of the wrong height.
 */
#include "features/audio/AudioRowDelegate.h"

#include "app/kit/Palette.h"
#include "app/layout/listscreen/ListRowPainting.h"
#include "features/audio/AudioListModel.h"

#include <QPainter>
#include <algorithm>

QSize AudioRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // No width of its own: the list gives each row its viewport's width.
    return { 0, index.data(AudioListModel::isHeaderRole).toBool() ? headerHeight : rowHeight };
}

void AudioRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    using namespace ListRowPainting;
    const QRect rect = option.rect;
    if (index.data(AudioListModel::isHeaderRole).toBool()) {
        paintSectionHeader(*painter, rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0),
                           index.data().toString(), index.data(AudioListModel::countRole).toInt(),
                           index.data(AudioListModel::isCollapsedRole).toBool());
        return;
    }
    paintHighlight(*painter, option);
    const int x = paintSymbolTile(*painter, rect, QStringLiteral("waveform"), Palette::interfaceAccent());
    const int right = rect.right() - horizontalPadding;
    // In a very narrow list right can lie left of x, and std::max then keeps the width at 0. Three
    // pixels stay free above and below: 34 of a row's 40 are left for the text.
    paintTitleAndDetail(*painter, QRect(x, rect.top() + 3, std::max(0, right - x), rect.height() - 6),
                        index.data().toString(), index.data(AudioListModel::durationRole).toString());
}
