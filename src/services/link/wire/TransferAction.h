#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// What a request asks of the peer: `receive` asks it for its whole vault; `send` announces an
// archive that is about to follow.
enum class TransferAction
{
    send,
    receive,
};

// What the request carries; never localized.
QString transferActionRawValue(TransferAction action);
// Exact, case-sensitive match; nullopt for any other text.
std::optional<TransferAction> transferActionFromRawValue(QStringView rawValue);

size_t qHash(TransferAction action, size_t seed = 0) noexcept;
