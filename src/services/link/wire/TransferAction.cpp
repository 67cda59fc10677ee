/*
 * Converts a request's action to its wire word and back, with parsing and hashing both built on
 * the writer's words.
 */
#include "services/link/wire/TransferAction.h"

#include <QHashFunctions>

QString transferActionRawValue(TransferAction action)
{
    // Every value but send becomes "receive", so a third action would need its own branch here and
    // a place in the parser's list.
    return action == TransferAction::send ? QStringLiteral("send") : QStringLiteral("receive");
}

std::optional<TransferAction> transferActionFromRawValue(QStringView rawValue)
{
    for (const TransferAction action : { TransferAction::send, TransferAction::receive }) {
        if (rawValue == transferActionRawValue(action))
            return action;
    }
    return std::nullopt;
}

size_t qHash(TransferAction action, size_t seed) noexcept
{
    return qHash(transferActionRawValue(action), seed);
}
