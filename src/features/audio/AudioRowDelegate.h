#pragma once

#include <QStyledItemDelegate>

// Paints the rows of the audio list: the waveform symbol on a tinted tile, the title over the
// duration; a section's header with its fold arrow, name and count.
class AudioRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;
    static constexpr int headerHeight = 28;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
