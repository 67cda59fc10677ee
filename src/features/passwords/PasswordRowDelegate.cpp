#include "features/passwords/PasswordRowDelegate.h"

#include "app/kit/Palette.h"
#include "app/kit/ServiceIconView.h"
#include "app/kit/Symbols.h"
#include "app/kit/SystemFont.h"
#include "common/DateStyle.h"
#include "features/passwords/PasswordListModel.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 8;
constexpr int spacing = 10;

} // namespace

QSize PasswordRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const bool header = index.data(PasswordListModel::isHeaderRole).toBool();
    // No width of its own: the list gives each row its viewport's width, also once a scroll bar
    // takes part of it.
    return { 0, header ? headerHeight : rowHeight };
}

QPixmap PasswordRowDelegate::icon(const QString& service, qreal devicePixelRatio) const
{
    const std::optional<QString> name = ServiceIconView::iconName(service, ServiceIconView::knownServices());
    const QString key = name.value_or(QString()) + u'@' + QString::number(devicePixelRatio);
    auto found = m_icons.constFind(key);
    if (found == m_icons.constEnd()) {
        found = m_icons.insert(key,
                               name ? ServiceIconView::logo(*name, iconSize, devicePixelRatio)
                                    : ServiceIconView::brandImage(iconSize, devicePixelRatio));
    }
    return *found;
}

void PasswordRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.data(PasswordListModel::isHeaderRole).toBool()) {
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

    int x = rect.left() + horizontalPadding;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(QRect(x, rect.center().y() - iconSize / 2 + 1, iconSize, iconSize),
                        icon(index.data(PasswordListModel::rawServiceRole).toString(), dpr));
    x += iconSize + spacing;

    int right = rect.right() - horizontalPadding;
    if (index.data(PasswordListModel::hasTOTPRole).toBool()) {
        const QFont badgeFont = systemFont(10, QFont::Bold);
        const QString badge = PasswordListModel::tr("2FA");
        const int width = QFontMetrics(badgeFont).horizontalAdvance(badge) + 12;
        const int height = QFontMetrics(badgeFont).height() + 4;
        const QRectF capsule(right - width + 1, rect.center().y() - height / 2.0, width, height);
        QPainterPath path;
        path.addRoundedRect(capsule, height / 2.0, height / 2.0);
        painter->fillPath(path, Palette::withOpacity(Palette::interfaceAccent(), 0.22));
        painter->setFont(badgeFont);
        painter->setPen(Palette::primary(Palette::current(), 0.8));
        painter->drawText(capsule, Qt::AlignCenter, badge);
        right -= width + 6;
    }
    const QFont dateFont = systemFont(10);
    const QString date = DateStyle::abbreviated(index.data(PasswordListModel::dateRole).toDateTime().date());
    const int dateWidth = QFontMetrics(dateFont).horizontalAdvance(date);
    painter->setFont(dateFont);
    painter->setPen(Palette::secondary());
    painter->drawText(QRect(right - dateWidth, rect.top(), dateWidth, rect.height()), Qt::AlignVCenter, date);
    right -= dateWidth + 4;

    const QRect text(x, rect.top() + 3, std::max(0, right - x), rect.height() - 6);
    const QFont titleFont = systemFont(13, QFont::DemiBold);
    const QString subtitle = index.data(PasswordListModel::subtitleRole).toString();
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(systemFont(11));
    const int block = titleMetrics.height() + (subtitle.isEmpty() ? 0 : 1 + subtitleMetrics.height());
    int y = text.top() + (text.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(Palette::primary());
    painter->drawText(QRect(text.left(), y, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    if (!subtitle.isEmpty()) {
        y += titleMetrics.height() + 1;
        painter->setFont(systemFont(11));
        painter->setPen(Palette::secondary());
        painter->drawText(QRect(text.left(), y, text.width(), subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(subtitle, Qt::ElideRight, text.width()));
    }
    painter->restore();
}

void PasswordRowDelegate::paintHeader(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    painter->save();
    const QRect rect = option.rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0);
    const bool collapsed = index.data(PasswordListModel::isCollapsedRole).toBool();
    const QIcon chevron = Symbols::icon(collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                        10, Palette::secondary());
    chevron.paint(painter, QRect(rect.left(), rect.center().y() - 5, 10, 10));
    const QFont font = systemFont(11, QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(Palette::secondary());
    const QString count = QString::number(index.data(PasswordListModel::countRole).toInt());
    const int countWidth = QFontMetrics(font).horizontalAdvance(count);
    painter->drawText(QRect(rect.right() - countWidth, rect.top(), countWidth, rect.height()), Qt::AlignVCenter, count);
    const QRect title(rect.left() + 16, rect.top(), rect.width() - 16 - countWidth - 8, rect.height());
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, title.width()));
    painter->restore();
}
