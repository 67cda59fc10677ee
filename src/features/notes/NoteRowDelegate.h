#pragma once

#include <QStyledItemDelegate>

// Paints the rows of the notes list: a note's title over its creation date and the first of its
// body; a section's header with its fold arrow, its title and its number of notes.
class NoteRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int titlePixelSize = 13;
    static constexpr int detailPixelSize = 11;
    static constexpr int verticalMargin = 3;
    static constexpr int lineSpacing = 2;
    static constexpr int headerHeight = 28;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The height of a note's row, from its two lines.
    static int rowHeight();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
