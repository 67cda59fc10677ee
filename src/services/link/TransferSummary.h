#pragma once

// What a vault received over the device link did to this vault.
struct TransferSummary
{
    int restored = 0;
    int skipped = 0;
    int conflicts = 0;
    bool operator==(const TransferSummary&) const = default;
};
