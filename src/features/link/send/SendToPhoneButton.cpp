/*
 * Offers a record to the connected phone from a menu and prepares the picture its card carries.
 * addTo ties the entry to the link's signals, so the entry shows or hides itself for as long as
 * the menu keeps it. Choosing it runs present, which fills in the request's preview, from
 * rowSnapshot when there is a row to draw, and hands the request to the send panel. The functions
 * share no stored state: what they need travels in the entry, which the triggered handler keeps a
 * copy of.
 */
#include "features/link/send/SendToPhoneButton.h"

#include "app/kit/Palette.h"
#include "app/shell/AppModel.h"
#include "app/shell/AppServices.h"
#include "features/link/card/LinkDragCard.h"
#include "services/link/LinkService.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace SendToPhoneButtonParts {

// The plate a row is drawn on, in points.
constexpr int rowWidth = 340;
constexpr int rowPaddingX = 12;
constexpr int rowPaddingY = 8;
// Pixels per point: a plate of 340 × 60 points becomes an image of 680 × 120 pixels.
constexpr double rowScale = 2;

} // namespace SendToPhoneButtonParts

void SendToPhoneButton::addTo(QMenu* menu, const SendToPhoneEntry& entry)
{
    LinkService* link = entry.services.link();
    if (!link)
        return;
    auto* action = menu->addAction(QString());
    action->setObjectName(QStringLiteral("sendToPhoneEntry"));
    QAction* divider = menu->addSeparator();
    // The handlers belong to the action, which may outlive the link, so they look at the link
    // through a guarded pointer.
    const QPointer<LinkService> guard(link);
    const auto follow = [guard, action, divider] {
        const bool shows = guard && guard->connectedDevice() && guard->session();
        action->setVisible(shows);
        divider->setVisible(shows);
        if (shows) {
            // A name as the phone gave it: never read as a shortcut marker.
            QString name = guard->connectedDevice()->name;
            // Doubling the ampersand makes the menu show it: "Tom & Jo" is passed as "Tom && Jo"
            // and reads as "Tom & Jo".
            action->setText(QObject::tr("Send to %1…").arg(name.replace(u'&', QStringLiteral("&&"))));
        }
    };
    // The signals below report changes only, so the first state has to be set by hand.
    follow();
    QObject::connect(link, &LinkService::connectedDeviceChanged, action, follow);
    QObject::connect(link, &LinkService::sessionChanged, action, follow);
    QObject::connect(action, &QAction::triggered, action, [entry, guard] {
        if (guard)
            present(entry, *guard);
    });
}

void SendToPhoneButton::present(const SendToPhoneEntry& entry, LinkService& link)
{
    PhoneDragRequest request = entry.request;
    std::optional<QByteArray> preview;
    if (entry.row)
        preview = rowSnapshot(*entry.row);
    if (!preview && entry.preview)
        preview = LinkDragCard::jpegPreview(*entry.preview);
    request.item.preview = preview;
    QWidget* window = entry.app.mainWindow();
    entry.services.sendToPhone().show(request, link, window ? window->screen() : nullptr);
}

std::optional<QByteArray> SendToPhoneButton::rowSnapshot(const SendToPhoneRow& row)
{
    using namespace SendToPhoneButtonParts;
    QAbstractItemView* view = row.view;
    if (!view || !row.index.isValid())
        return std::nullopt;
    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(row.index);
    if (!delegate)
        return std::nullopt;

    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.decorationSize = view->iconSize();
    // The delegate is asked for its height at the width it will get, 340 − 2 × 12 = 316 points;
    // the height is still open and stays 0.
    option.rect = QRect(0, 0, rowWidth - 2 * rowPaddingX, 0);
    const int rowHeight = delegate->sizeHint(option, row.index).height();
    if (rowHeight <= 0)
        return std::nullopt;
    option.rect = QRect(rowPaddingX, rowPaddingY, rowWidth - 2 * rowPaddingX, rowHeight);

    const QSize points(rowWidth, rowHeight + 2 * rowPaddingY);
    QImage image(points * rowScale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(rowScale);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(points)), 10, 10);
        // Lists draw on the window's backdrop with a transparent base; the card needs a solid plate.
        painter.fillPath(plate, Palette::standardPalette(Palette::current()).color(QPalette::Base));
        // Keeps what the delegate paints, such as a full-width background, inside the rounded
        // corners.
        painter.setClipPath(plate);
        delegate->paint(&painter, option, row.index);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}
