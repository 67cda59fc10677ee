#pragma once

#include "common/Json.h"

// What a vault received over the device link did to the receiving vault; the receiver sends it back.
struct TransferSummary
{
    // Records added.
    int restored = 0;
    // Records that were there already and were left untouched.
    int skipped = 0;
    // Records that differed from one there and were added beside it.
    int conflicts = 0;
    bool operator==(const TransferSummary&) const = default;

    Json::Value toJson() const;
    // Throws Json::JsonError for a missing key or a count that is not a whole number in range.
    static TransferSummary fromJson(const Json::Value& object);
};
