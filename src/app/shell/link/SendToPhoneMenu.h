#pragma once

#include "app/shell/link/PhoneDragRequest.h"

#include <QImage>
#include <QPersistentModelIndex>
#include <QPointer>
#include <functional>
#include <optional>

class AppModel;
class AppServices;
class QAbstractItemView;
class QMenu;

// A record's list row, drawn by its view's delegate.
struct SendToPhoneRow
{
    QPointer<QAbstractItemView> view;
    QPersistentModelIndex index;
};

// What a record's menu offers to send to the phone.
struct SendToPhoneEntry
{
    AppModel& app;
    AppServices& services;
    PhoneDragRequest request;
    // A picture of the record, used when no row is given or it cannot be drawn.
    std::optional<QImage> preview;
    std::optional<SendToPhoneRow> row;
};

// Where the record screens get their "Send to" entry: the device-link screens hand in how it is
// made at start-up; until then the menus get none.
namespace SendToPhoneMenu {

using AddEntry = std::function<void(QMenu* menu, const SendToPhoneEntry& entry)>;

void setEntryMaker(AddEntry add);
// Adds the entry for `entry` to the end of `menu`.
void addEntry(QMenu* menu, const SendToPhoneEntry& entry);

} // namespace SendToPhoneMenu
