#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

// Paints the rows of the passwords list: a login's icon, name, line under it, date and "2FA"
// badge; a section's header with its count and fold arrow. Logos are drawn once per service.
class PasswordRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int iconSize = 28;
    static constexpr int rowHeight = 40;
    static constexpr int headerHeight = 28;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QPixmap icon(const QString& service, qreal devicePixelRatio) const;

    mutable QHash<QString, QPixmap> m_icons;
};
