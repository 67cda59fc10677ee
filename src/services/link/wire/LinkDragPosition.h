#pragma once

#include "common/Json.h"
#include "services/link/wire/LinkEdge.h"

#include <optional>

// Where a dragged card is relative to one edge of the sender's screen; the payload of each move.
// This computer sends values between 0 and 1; a received one may hold any finite numbers.
struct LinkDragPosition
{
    // The edge the card is nearest to.
    LinkEdge edge = LinkEdge::left;
    // 1 once the card touches or passes the edge.
    double progress = 0;
    // Where the card's centre lies along the edge, from the top or the left.
    double along = 0;
    // The share of the card beyond the edge.
    std::optional<double> crossed;

    // As floating-point numbers compare: a NaN equals nothing.
    bool operator==(const LinkDragPosition&) const = default;

    // An absent `crossed` is left out. Throws Json::JsonError(nonFiniteNumber) for a number that
    // is not finite.
    Json::Value toJson() const;
    // Any JSON number reads as a double; null reads as absent. Throws Json::JsonError for a missing
    // "edge", "progress" or "along", a value of another form, an unknown edge or a number too
    // large for a double.
    static LinkDragPosition fromJson(const Json::Value& object);
};
