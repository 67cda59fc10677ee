/*
 * One atomic flag is the whole gate: exchange admits a single caller, and the ticket's deleter,
 * which runs even for a null pointer, clears it.
 */
#include "services/backup/BackupOperationGate.h"

#include "services/backup/BackupServiceError.h"

#include <atomic>

namespace {
namespace operationgate {

std::atomic<bool> held = false;

} // namespace operationgate
} // namespace

using operationgate::held;

BackupOperationGate::Ticket BackupOperationGate::enter()
{
    if (held.exchange(true))
        throw BackupServiceError(BackupServiceError::operationInProgress);
    return Ticket(nullptr, [](void*) { held = false; });
}

bool BackupOperationGate::isHeld()
{
    return held;
}
