/*
 * Turns messages into wire frames and back. encode() gets the payload bytes from the message's
 * active case, then puts the type byte and length in front of them; decode() takes a type byte and
 * a payload already split from its header, and picks the parser by that byte. The numbers in
 * type() and the case labels in decode() are two copies of one table and must change together.
 * Nothing here keeps state between calls.
 */
#include "services/link/wire/TransferFrame.h"

#include "services/link/wire/TransferError.h"

#include <QStringDecoder>
#include <QtEndian>
#include <limits>
#include <stdexcept>

namespace {
namespace transferframe {

QByteArray json(const Json::Value& value)
{
    return Json::encode(value);
}

QByteArray flag(bool value)
{
    // One byte on the wire, 1 or 0, rather than a JSON boolean.
    return QByteArray(1, value ? '\x01' : '\x00');
}

bool flag(const QByteArray& payload)
{
    // Only a first byte of 1 means true. An empty payload or another first byte, such as 2, reads
    // as false instead of throwing, and bytes after the first are ignored.
    return !payload.isEmpty() && payload.front() == '\x01';
}

// Invalid sequences become U+FFFD; a byte order mark stays in the text, as the peer keeps it.
QString text(const QByteArray& payload)
{
    // Without this flag the decoder would swallow a leading EF BB BF, and the text would come out
    // one character shorter than the peer's.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(payload);
}

QByteArray payload(const TransferMessage& message)
{
    using M = TransferMessage;
    // The visitor is instantiated for each case of the variant. A case without a branch of its own
    // falls to the last else and travels with an empty payload, as End does, so a new case that
    // carries data needs a branch here.
    return std::visit(
        [](const auto& c) -> QByteArray {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, M::Hello>)
                return json(c.hello.toJson());
            else if constexpr (std::is_same_v<C, M::Request>)
                return transferActionRawValue(c.action).toUtf8();
            else if constexpr (std::is_same_v<C, M::Begin>)
                return json(Json::Value(static_cast<std::int64_t>(c.size)));
            else if constexpr (std::is_same_v<C, M::Chunk>)
                return c.bytes;
            else if constexpr (std::is_same_v<C, M::Result>)
                return json(c.summary.toJson());
            else if constexpr (std::is_same_v<C, M::Failure>)
                return c.text.toUtf8();
            else if constexpr (std::is_same_v<C, M::Proximity>)
                return flag(c.isNear);
            else if constexpr (std::is_same_v<C, M::DragBegin>)
                return json(c.item.toJson());
            else if constexpr (std::is_same_v<C, M::DragMove>)
                return json(c.position.toJson());
            else if constexpr (std::is_same_v<C, M::DragEnd>)
                return flag(c.dropped);
            else
                return {};
        },
        message.value());
}

} // namespace transferframe
} // namespace

namespace TransferFrame {

quint8 type(TransferMessage::Kind kind)
{
    using K = TransferMessage::Kind;
    // The enum's own value cannot be cast to the byte: Kind::end is 10 in the enum but 5 on the
    // wire, while Kind::dragMove is 8 there and 10 here.
    switch (kind) {
    case K::hello:
        return 1;
    case K::request:
        return 2;
    case K::begin:
        return 3;
    case K::chunk:
        return 4;
    case K::end:
        return 5;
    case K::result:
        return 6;
    case K::failure:
        return 7;
    case K::proximity:
        return 8;
    case K::dragBegin:
        return 9;
    case K::dragMove:
        return 10;
    case K::dragEnd:
        return 11;
    }
    Q_UNREACHABLE();
    return 0;
}

QByteArray encode(const TransferMessage& message)
{
    const QByteArray payload = transferframe::payload(message);
    // Checked before the size is narrowed to quint32 below; a longer payload would otherwise be
    // announced with a wrapped length and put the stream out of step.
    if (static_cast<quint64>(payload.size()) > std::numeric_limits<quint32>::max())
        throw std::length_error("a frame's payload does not fit its length field");
    // Uninitialised is enough because the three writes below cover every byte: the type at 0, the
    // length at 1 to 4, the payload from 5. A four-byte payload of type 2 becomes 02 00 00 00 04
    // and those four bytes, nine in all.
    QByteArray frame(headerSize + payload.size(), Qt::Uninitialized);
    frame[0] = static_cast<char>(type(message.kind()));
    qToBigEndian(static_cast<quint32>(payload.size()), frame.data() + 1);
    std::copy(payload.cbegin(), payload.cend(), frame.begin() + headerSize);
    return frame;
}

TransferMessage decode(quint8 type, const QByteArray& payload)
{
    using M = TransferMessage;
    switch (type) {
    case 1:
        return M::Hello { TransferHello::fromJson(Json::decode(payload)) };
    case 2:
        // Compared as bytes: no other sequence, valid or not, reads as either word.
        if (payload == "send")
            return M::Request { TransferAction::send };
        if (payload == "receive")
            return M::Request { TransferAction::receive };
        // Leaves the switch for the throw at the end, which unknown type bytes reach too.
        break;
    case 3: {
        const auto size = Json::integer(Json::decode(payload));
        if (!size)
            throw Json::JsonError(Json::JsonError::wrongType, "size");
        return M::Begin { *size };
    }
    case 4:
        return M::Chunk { payload };
    case 5:
        // The payload is not looked at, so an End frame that carries bytes is still accepted.
        return M::End {};
    case 6:
        return M::Result { TransferSummary::fromJson(Json::decode(payload)) };
    case 7:
        return M::Failure { transferframe::text(payload) };
    case 8:
        return M::Proximity { transferframe::flag(payload) };
    case 9:
        return M::DragBegin { LinkDragItem::fromJson(Json::decode(payload)) };
    case 10:
        return M::DragMove { LinkDragPosition::fromJson(Json::decode(payload)) };
    case 11:
        return M::DragEnd { transferframe::flag(payload) };
    }
    throw TransferError(TransferError::unexpectedMessage);
}

} // namespace TransferFrame
