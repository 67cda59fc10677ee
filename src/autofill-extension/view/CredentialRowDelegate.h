#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// Draws the fill window's rows: a section heading, or a login as its title, user name and, when
// it has one, its domain, each on a line of its own.
class CredentialRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CredentialRowDelegate(const QFont& font, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int lineSpacing = 2;
    static constexpr int verticalPadding = 6;
    static constexpr int horizontalPadding = 12;

private:
    QFont m_titleFont;
    QFont m_captionFont;
    QFont m_secondCaptionFont;
    QFont m_headingFont;
    int m_titleHeight;
    int m_captionHeight;
    int m_secondCaptionHeight;
    int m_headingHeight;
};
