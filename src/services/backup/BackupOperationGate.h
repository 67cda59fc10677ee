#pragma once

#include <memory>

// One export or restore at a time in this process. An export holds the gate from its start until
// its result is handed over, a restore from its staging folder's creation until the folder is
// removed. A second one is refused rather than queued: the backup screens and the device link each
// show or send a failure and have no queue to wait in.
class BackupOperationGate
{
public:
    // Holds the gate while any copy of it lives; may be released on any thread.
    using Ticket = std::shared_ptr<void>;

    // Throws BackupServiceError(operationInProgress) while another ticket lives.
    static Ticket enter();
    static bool isHeld();
};
