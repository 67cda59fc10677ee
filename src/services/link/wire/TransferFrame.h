#pragma once

#include "services/link/wire/TransferMessage.h"

#include <QByteArray>
#include <QtGlobal>

// The frame of one message: a type byte, the payload's length as four big-endian bytes, the
// payload. JSON payloads are written compact, optional keys left out.
namespace TransferFrame {

inline constexpr qsizetype headerSize = 5;
// A longer payload is refused before any of it is read; one of exactly this length is accepted.
inline constexpr quint32 maximumPayloadLength = 4'194'304;

// The type byte of each case, fixed by the protocol.
quint8 type(TransferMessage::Kind kind);

// The whole frame, to be written at once. Throws Json::JsonError when a payload cannot be written
// as JSON (a number that is not finite), std::length_error for a payload past 32 bits of length.
// The maximum is not checked here: the sender keeps its chunks smaller.
QByteArray encode(const TransferMessage& message);

// The message of a received frame. Throws TransferError(unexpectedMessage) for an unknown type or
// request, Json::JsonError for a JSON payload that does not decode.
TransferMessage decode(quint8 type, const QByteArray& payload);

} // namespace TransferFrame
