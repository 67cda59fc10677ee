#pragma once

#include "services/backup/BackupProgress.h"

#include <mutex>
#include <vector>

// What a backup operation reported, in order; its callback may be called from a worker.
struct ProgressReports
{
    std::mutex mutex;
    std::vector<BackupProgress> list;
    BackupProgressCallback callback()
    {
        return [this](const BackupProgress& p) {
            std::lock_guard lock(mutex);
            list.push_back(p);
        };
    }
};
