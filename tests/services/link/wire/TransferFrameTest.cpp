/*
 * Pins the byte format of link messages: one type byte, a four-byte length with its high byte
 * first, then the payload. A table pairs messages with their expected bytes; encoding must give
 * those bytes, and a TransferFrameReader fed the same bytes must give equal messages back. The
 * reader works in a cycle: feed takes bytes up to the end of one frame, hasFrame tells that it is
 * whole, and takeMessage decodes it and makes room for the next. The other tests cover which odd
 * payloads are tolerated, which error each kind of bad input raises, and how errors compare.
 */
#include "services/link/wire/TransferFrame.h"

#include "services/link/wire/TransferError.h"
#include "services/link/wire/TransferFrameReader.h"
#include "support/ErrorMatchers.h"

#include <gtest/gtest.h>
#include <optional>
#include <variant>

namespace {
namespace transferframes {

using M = TransferMessage;
using Kind = LinkItemSelection::Kind;

// Lower case here, while the hello frame expected below spells it in upper case: encoding changes
// the case, and decoding takes either.
const QUuid deviceID = QUuid::fromString(u"6f1c2a7e-3b4d-4e5f-8a9b-0c1d2e3f4a5b");

// Takes the length apart from any payload, so that a test can announce bytes it never sends, such
// as one more than the limit.
QByteArray header(quint8 type, quint32 length)
{
    QByteArray bytes(1, static_cast<char>(type));
    // High byte first: a length of 7 becomes 00 00 00 07.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((length >> shift) & 0xFF));
    return bytes;
}

QByteArray frame(quint8 type, const QByteArray& payload)
{
    return header(type, static_cast<quint32>(payload.size())) + payload;
}

// Every message a stream of `bytes` holds, fed in pieces of `step` bytes.
QList<TransferMessage> readAll(const QByteArray& bytes, qsizetype step)
{
    TransferFrameReader reader;
    QList<TransferMessage> messages;
    // The loop advances by what feed took, not by the piece it was offered, because the reader
    // stops at the end of a frame and the rest of the piece must be offered again.
    for (qsizetype at = 0; at < bytes.size();) {
        const QByteArrayView piece = QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at));
        at += reader.feed(piece);
        // The message has to be taken before the next feed: a reader holding a whole frame takes
        // no bytes, and the loop would never end.
        if (reader.hasFrame())
            messages.append(reader.takeMessage());
    }
    // Between frames the reader waits for a complete header, so a stream that ended inside a
    // header would show here as a smaller count.
    EXPECT_EQ(reader.missingByteCount(), TransferFrame::headerSize);
    return messages;
}

TEST(TransferFrameTest, EachMessageHasItsTypeAndPayloadAndReadsBack)
{
    // The preview bytes 01 02 appear in the JSON as Base64, "AQI=". The member left as nullopt has
    // no key there at all, rather than a null.
    const LinkDragItem item { Kind::photo, "Sea", std::nullopt, QByteArray("\x01\x02", 2) };
    // Frames are compared byte for byte, so the order of JSON keys and the absence of spaces count
    // too. Lengths count UTF-8 bytes, not characters: "Busy ✓" is 5 + 3 = 8. The hello row expects
    // "Linux" and so holds only where thisPlatform() gives that name.
    const struct
    {
        TransferMessage message;
        QByteArray frame;
    } cases[] = {
        { M::End {}, QByteArray::fromHex("0500000000") },
        { M::Proximity { true }, QByteArray::fromHex("080000000101") },
        { M::Proximity { false }, QByteArray::fromHex("080000000100") },
        { M::DragEnd { false }, QByteArray::fromHex("0B0000000100") },
        { M::DragEnd { true }, QByteArray::fromHex("0B0000000101") },
        { M::Request { TransferAction::receive }, QByteArray::fromHex("0200000007") + "receive" },
        { M::Request { TransferAction::send }, QByteArray::fromHex("0200000004") + "send" },
        { M::Begin { 0 }, QByteArray::fromHex("030000000130") },
        { M::Begin { 1048576 }, QByteArray::fromHex("0300000007") + "1048576" },
        { M::Begin { -1 }, frame(3, "-1") },
        { M::Chunk {}, QByteArray::fromHex("0400000000") },
        { M::Chunk { QByteArray("\x00\xff", 2) }, QByteArray::fromHex("040000000200FF") },
        { M::Failure { "Busy ✓" }, frame(7, "Busy \xe2\x9c\x93") },
        { M::Result { { 3, 1, 2 } }, frame(6, R"({"restored":3,"skipped":1,"conflicts":2})") },
        { M::Hello { { 2, deviceID, "Ada's computer", TransferHello::thisPlatform() } },
          frame(1,
                R"({"protocolVersion":2,"deviceID":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B",)"
                R"("deviceName":"Ada's computer","platform":"Linux"})") },
        { M::DragBegin { item }, frame(9, R"({"kind":"photo","title":"Sea","preview":"AQI="})") },
        { M::DragMove { { LinkEdge::right, 0.5, 0.25, std::nullopt } },
          frame(10, R"({"edge":"right","progress":0.5,"along":0.25})") },
    };
    QByteArray stream;
    QList<TransferMessage> sent;
    for (const auto& c : cases) {
        EXPECT_EQ(TransferFrame::encode(c.message).toHex(' '), c.frame.toHex(' '));
        // Built from the expected bytes rather than from the encoder's output, so an error made
        // alike in encoding and decoding cannot hide.
        stream += c.frame;
        sent.append(c.message);
    }
    // One frame after another, whether the bytes come one at a time, in odd pieces or all at once.
    for (const qsizetype step : { qsizetype(1), qsizetype(7), stream.size() })
        EXPECT_TRUE(readAll(stream, step) == sent) << "in pieces of " << step;
}

TEST(TransferFrameTest, ReceivedPayloads)
{
    const auto near = [](bool value) { return TransferMessage(M::Proximity { value }); };
    const struct
    {
        quint8 type;
        // A plain literal ends at its first zero byte, which is why the payload 01 00 states its
        // length.
        QByteArray payload;
        // Has to be set in every row, since the loop dereferences it unchecked.
        std::optional<TransferMessage> expected;
    } accepted[] = {
        { 5, "ignored", M::End {} },
        { 8, "\x02", near(false) },
        { 8, "", near(false) },
        { 8, QByteArray("\x01\x00", 2), near(true) },
        { 11, "", M::DragEnd { false } },
        { 11, "\x01\x01", M::DragEnd { true } },
        { 7,
          "\xff"
          "ok",
          M::Failure { QStringLiteral("\ufffdok") } },
        { 7, "\xef\xbb\xbfok", M::Failure { QStringLiteral("\ufeffok") } },
        { 7, "", M::Failure {} },
        { 3, " 7 ", M::Begin { 7 } },
        { 3, "9223372036854775807", M::Begin { std::numeric_limits<qint64>::max() } },
        { 1,
          R"({"extra":{"a":[1]},"platform":"phone","deviceName":"","deviceID":"6f1c2a7e-3b4d-4e5f-8a9b-0c1d2e3f4a5b",)"
          R"("protocolVersion":3})",
          M::Hello { { 3, deviceID, "", "phone" } } },
    };
    // For the flag types 8 and 11 the first byte decides: 1 is true, while 2 or an empty payload
    // is false, and bytes after it are ignored. Bad UTF-8 in a failure text turns into U+FFFD
    // instead of an error, and a leading byte order mark is kept.
    for (const auto& c : accepted)
        EXPECT_TRUE(TransferFrame::decode(c.type, c.payload) == *c.expected)
            << int(c.type) << " " << c.payload.toStdString();

    // Types 0, 12 and 255 have no message. A request's payload is the bare word and not JSON, so
    // another case, a trailing space or quotes around it are refused.
    const struct
    {
        quint8 type;
        QByteArray payload;
    } unexpected[] = {
        { 0, "" },        { 12, "" },     { 12, "x" }, { 255, "" },       { 2, "SEND" },
        { 2, "Receive" }, { 2, "send " }, { 2, "" },   { 2, "\"send\"" },
    };
    for (const auto& c : unexpected)
        EXPECT_TRUE(throwsCase<TransferError>([&] { TransferFrame::decode(c.type, c.payload); },
                                              TransferError::unexpectedMessage))
            << int(c.type) << " " << c.payload.toStdString();

    // JSON that does not decode fails with the decoder's own error.
    const struct
    {
        quint8 type;
        const char* payload;
    } undecodable[] = {
        { 3, R"("1048576")" },
        { 3, "3.5" },
        { 3, "9223372036854775808" },
        { 3, "" },
        { 1, R"({"protocolVersion":2,"deviceID":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B","deviceName":"A"})" },
        { 1,
          R"({"protocolVersion":"2","deviceID":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B","deviceName":"A","platform":"x"})" },
        { 1, R"({"protocolVersion":2,"deviceID":"not-a-uuid","deviceName":"A","platform":"x"})" },
        { 6, R"({"restored":3,"skipped":1})" },
        { 6, R"({"restored":3,"skipped":1,"conflicts":0.5})" },
        { 6, R"({"restored":3,"skipped":1,"conflicts":4294967296})" },
        { 9, R"({"kind":"Photo","title":"Sea"})" },
        { 10, R"({"edge":"left","progress":1})" },
        { 10, "{" },
    };
    // The numeric rows sit just past a range: 9223372036854775808 is one more than a qint64 holds,
    // and 4294967296 is 2 to the power 32. An empty payload fails for type 3, though types 7, 8
    // and 11 accept one.
    for (const auto& c : undecodable)
        EXPECT_THROW(TransferFrame::decode(c.type, c.payload), Json::JsonError) << int(c.type) << " " << c.payload;
}

TEST(TransferFrameTest, ALengthPastTheLimitIsRefusedBeforeItsPayload)
{
    TransferFrameReader refusing;
    const QByteArray tooLong = header(4, TransferFrame::maximumPayloadLength + 1) + QByteArray(64, 'x');
    EXPECT_TRUE(throwsCase<TransferError>([&] { refusing.feed(tooLong); }, TransferError::unexpectedMessage));
    // No more than the header may be held, which shows that the announced length is judged before
    // payload is stored.
    EXPECT_LE(refusing.heldByteCount(), TransferFrame::headerSize);
    // Out of step for good.
    EXPECT_TRUE(throwsCase<TransferError>([&] { refusing.feed(frame(5, {})); }, TransferError::unexpectedMessage));

    TransferFrameReader reader;
    EXPECT_EQ(reader.feed(header(4, TransferFrame::maximumPayloadLength)), TransferFrame::headerSize);
    // Once the header is in, the count turns to the payload. A length exactly at the limit is
    // still accepted.
    EXPECT_EQ(reader.missingByteCount(), TransferFrame::maximumPayloadLength);
    const QByteArray payload(TransferFrame::maximumPayloadLength, 'p');
    // Takes the payload and nothing of the frame after it.
    EXPECT_EQ(reader.feed(payload + frame(5, {})), payload.size());
    EXPECT_LE(reader.heldByteCount(), TransferFrame::headerSize + TransferFrame::maximumPayloadLength);
    ASSERT_TRUE(reader.hasFrame());
    // With a frame waiting, feed takes nothing and returns 0 instead of failing, so the caller
    // keeps those bytes.
    EXPECT_EQ(reader.feed("more"), 0);
    EXPECT_TRUE(reader.takeMessage() == M::Chunk { payload });
}

TEST(TransferFrameTest, AnUnknownTypeIsRefusedOnceItsPayloadIsRead)
{
    TransferFrameReader reader;
    EXPECT_EQ(reader.feed(header(0, 0)), TransferFrame::headerSize);
    // A length of 0 completes the frame with its header. The unknown type does not matter until
    // takeMessage decodes it.
    ASSERT_TRUE(reader.hasFrame());
    EXPECT_TRUE(throwsCase<TransferError>([&] { reader.takeMessage(); }, TransferError::unexpectedMessage));

    // The failed take has already dropped the frame, or this feed would return 0.
    EXPECT_EQ(reader.feed(header(12, 3)), TransferFrame::headerSize);
    EXPECT_EQ(reader.missingByteCount(), 3);
    EXPECT_EQ(reader.feed("abc"), 3);
    EXPECT_TRUE(throwsCase<TransferError>([&] { reader.takeMessage(); }, TransferError::unexpectedMessage));
    // Still in step: the next frame reads.
    EXPECT_EQ(reader.feed(frame(5, {})), TransferFrame::headerSize);
    EXPECT_TRUE(reader.takeMessage() == M::End {});
}

TEST(TransferFrameTest, NumbersThatAreNotFiniteAreNotSent)
{
    // JSON has no way to write NaN, so encoding has to throw instead of giving back a frame.
    const TransferMessage move = M::DragMove { { LinkEdge::top, std::numeric_limits<double>::quiet_NaN(), 0, 0 } };
    EXPECT_TRUE(throwsCase<Json::JsonError>([&] { TransferFrame::encode(move); }, Json::JsonError::nonFiniteNumber));
}

TEST(TransferFrameTest, ErrorsAreEqualByCaseAndText)
{
    // Text is compared exactly, "Busy" against "busy" included, and the same text under another
    // case is a different error.
    EXPECT_EQ(TransferError(TransferError::remoteFailure, "Busy"), TransferError(TransferError::remoteFailure, "Busy"));
    EXPECT_FALSE(TransferError(TransferError::remoteFailure, "Busy")
                 == TransferError(TransferError::remoteFailure, "busy"));
    EXPECT_FALSE(TransferError(TransferError::connectionFailed, "x")
                 == TransferError(TransferError::remoteFailure, "x"));
    EXPECT_EQ(TransferError(TransferError::addressInUse), TransferError(TransferError::addressInUse));
}

} // namespace transferframes
} // namespace
