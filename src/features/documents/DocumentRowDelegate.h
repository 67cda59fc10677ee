#pragma once

#include <QStyledItemDelegate>

// Paints the rows of the documents list: the kind's symbol on a tinted tile, the title and the
// line under it, and the expiry badge; a section's header with its fold arrow and count.
class DocumentRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;
    static constexpr int headerHeight = 28;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The badge's text for an expiry state (an int of DocumentsViewModel::ExpiryState::Kind), or
    // none for a state that has no badge.
    static QString badgeText(int expiryKind, qint64 daysLeft);
};
