#pragma once

#include "services/backup/LinkItemSelection.h"
#include "services/link/wire/LinkDragItem.h"

// What one "Send to" entry hands to the send panel: the card to drag and the records that the
// send is limited to.
struct PhoneDragRequest
{
    LinkDragItem item;
    LinkItemSelection selection;
};
