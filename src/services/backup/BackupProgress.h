#pragma once

#include <functional>

// What export, check, staging and commit report as they go. The callback is called on the thread
// doing the work, often not the main thread.
struct BackupProgress
{
    enum class Phase
    {
        inspecting,
        encrypting,
        verifying,
        restoring,
        committing,
    };

    Phase phase = Phase::inspecting;
    int completed = 0;
    int total = 0;

    bool operator==(const BackupProgress&) const = default;
};

using BackupProgressCallback = std::function<void(const BackupProgress&)>;
