/*
 * Holds the one function that adds the entry and forwards each request to it; setting an empty
 * function makes addEntry leave menus unchanged again.
 */
#include "app/shell/link/SendToPhoneMenu.h"

namespace SendToPhoneMenuParts {

SendToPhoneMenu::AddEntry& registeredMaker()
{
    static SendToPhoneMenu::AddEntry maker;
    return maker;
}

} // namespace SendToPhoneMenuParts

void SendToPhoneMenu::setEntryMaker(AddEntry add)
{
    SendToPhoneMenuParts::registeredMaker() = std::move(add);
}

void SendToPhoneMenu::addEntry(QMenu* menu, const SendToPhoneEntry& entry)
{
    if (const AddEntry& add = SendToPhoneMenuParts::registeredMaker())
        add(menu, entry);
}
