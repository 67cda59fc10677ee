// The device link reads frames from the other end of a connection, whoever that turns out to be,
// before and after the handshake. The stream is read twice, all at once and a byte at a time, and
// must give the same messages; the reader never holds more than one frame, every message it gives
// is written back into a frame that reads as the same message, and nothing but the link's and the
// JSON reader's own errors come out.
#include "FuzzSupport.h"
#include "common/Json.h"
#include "services/link/wire/TransferError.h"
#include "services/link/wire/TransferFrame.h"
#include "services/link/wire/TransferFrameReader.h"

#include <optional>

namespace {

// What one frame gave: its message, or the case of the error it was refused with.
struct Outcome
{
    std::optional<TransferMessage> message;
    int error = -1;
    bool operator==(const Outcome&) const = default;
};

QList<Outcome> read(QByteArrayView stream, qsizetype step)
{
    TransferFrameReader reader;
    QList<Outcome> outcomes;
    qsizetype at = 0;
    while (at < stream.size()) {
        const QByteArrayView piece = stream.sliced(at, std::min(step, stream.size() - at));
        try {
            const qsizetype taken = reader.feed(piece);
            FUZZ_CHECK(taken >= 0 && taken <= piece.size());
            at += taken;
        } catch (const TransferError& e) {
            // A refused length ends the stream.
            FUZZ_CHECK(e.code() == TransferError::unexpectedMessage);
            FUZZ_CHECK(reader.heldByteCount() <= TransferFrame::headerSize);
            outcomes.append({ std::nullopt, 1000 });
            return outcomes;
        }
        FUZZ_CHECK(reader.heldByteCount() <= TransferFrame::headerSize + TransferFrame::maximumPayloadLength);
        if (!reader.hasFrame())
            continue;
        try {
            outcomes.append({ reader.takeMessage(), -1 });
        } catch (const TransferError& e) {
            FUZZ_CHECK(e.code() == TransferError::unexpectedMessage);
            outcomes.append({ std::nullopt, e.code() });
        } catch (const Json::JsonError& e) {
            outcomes.append({ std::nullopt, 100 + e.code() });
        }
    }
    return outcomes;
}

void checkRoundTrip(const TransferMessage& message)
{
    const QByteArray frame = TransferFrame::encode(message);
    FUZZ_CHECK(frame.size() >= TransferFrame::headerSize);
    FUZZ_CHECK(static_cast<quint8>(frame[0]) == TransferFrame::type(message.kind()));
    TransferFrameReader reader;
    FUZZ_CHECK(reader.feed(frame) == frame.size());
    FUZZ_CHECK(reader.hasFrame());
    FUZZ_CHECK(reader.takeMessage() == message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray stream = fuzzBytes(data, size);
    const QList<Outcome> whole = read(stream, stream.size());
    FUZZ_CHECK(read(stream, 1) == whole);
    for (const Outcome& outcome : whole) {
        if (outcome.message)
            checkRoundTrip(*outcome.message);
    }
    return 0;
}
