#pragma once

#include "app/shell/link/SendToPhoneMenu.h"

#include <QByteArray>
#include <optional>

class LinkService;

// The "Send to" entry of a record's menu, shown while a phone is connected and its session is
// current, and what choosing it does: the record's card on the send panel.
namespace SendToPhoneButton {

// Adds the entry and the divider after it; both follow the phone as it connects, is renamed and
// goes. Nothing while the application has no link.
void addTo(QMenu* menu, const SendToPhoneEntry& entry);
// Gives the card its preview (the row, else the picture) and shows the panel on the main window's
// screen.
void present(const SendToPhoneEntry& entry, LinkService& link);
// The row drawn 340 points wide on a rounded plate at scale 2, as PNG; none when it cannot be drawn.
std::optional<QByteArray> rowSnapshot(const SendToPhoneRow& row);

} // namespace SendToPhoneButton
