#pragma once

#include "services/link/wire/LinkDragItem.h"
#include "services/link/wire/LinkDragPosition.h"

#include <optional>

// The phone's drag as this computer knows it, kept up to date by the link session. Never sent.
struct LinkRemoteDrag
{
    enum class Phase
    {
        // The card is still held.
        dragging,
        // Let go past the edge: the records are on their way.
        dropped,
        // Let go without sending.
        cancelled,
    };

    LinkDragItem item;
    // Absent until the first move arrives.
    std::optional<LinkDragPosition> position;
    Phase phase = Phase::dragging;

    // The session leaves its state untouched, and notifies nobody, when a message repeats it.
    bool operator==(const LinkRemoteDrag&) const = default;
};
