/*
 * Checks both directions of the exchange: a byte stream is cut into payloads and each payload
 * parsed into a request, and an outcome is written out as a framed answer. The frames fed to the
 * reader are built here by hand, so an error in the protocol's own framing cannot hide one in the
 * reader. Answers are checked for their length prefix, then decoded and compared as JSON values
 * rather than as text. Parsing signals failure by throwing, while the reader signals it by a state
 * that has to be asked for.
 */
#include "autofill-host/HostProtocol.h"

#include "autofill-host/HostFrameReader.h"
#include "autofill-host/HostOutcome.h"
#include "common/Json.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace protocoltest {

// The length counts the payload alone, not its own four bytes: "one" becomes 03 00 00 00 followed
// by three bytes, seven in all, and an empty payload becomes four zero bytes.
QByteArray frame(QByteArrayView payload)
{
    char length[4];
    qToLittleEndian(quint32(payload.size()), length);
    return QByteArray(length, 4) + payload.toByteArray();
}

// A length with no payload behind it, so that a test can announce a huge frame without having to
// allocate one.
QByteArray header(quint32 length)
{
    char bytes[4];
    qToLittleEndian(length, bytes);
    return QByteArray(bytes, 4);
}

// Feeds `stream` in pieces of `step` bytes, as a reader of a pipe would, and collects the frames.
QList<QByteArray> frames(HostFrameReader& reader, QByteArrayView stream, qsizetype step)
{
    QList<QByteArray> found;
    qsizetype at = 0;
    // A refused reader takes no bytes, so without the second condition `at` would stop moving and
    // the loop would never end.
    while (at < stream.size() && !reader.refused()) {
        // `feed` may take less than it is offered. Advancing by what it took offers the remainder
        // again on the next turn, and the `min` keeps the last slice inside the stream. The frame
        // has to be taken out before that next turn, because a reader that holds one takes
        // nothing.
        at += reader.feed(stream.sliced(at, std::min(step, stream.size() - at)));
        if (reader.hasFrame())
            found.append(reader.takeFrame());
    }
    return found;
}

TEST(HostFrameReaderTest, FramesComeWholeHoweverTheBytesArrive)
{
    // The stream is 11 + 4 + 6 = 21 bytes long. With a step of 5 the first two pieces end inside
    // the first frame, and the third offers five bytes of which only one still belongs to it. The
    // empty frame is complete with its header, without a payload byte to announce it.
    const QByteArray stream = frame("{\"a\":1}") + frame("") + frame("{}");
    for (const qsizetype step : { qsizetype(1), qsizetype(3), qsizetype(5), stream.size() }) {
        HostFrameReader reader;
        EXPECT_EQ(frames(reader, stream, step), (QList<QByteArray> { "{\"a\":1}", "", "{}" })) << "step " << step;
        // Once the last frame is out the reader waits for a whole new header, so nothing of the
        // stream was left half read.
        EXPECT_EQ(reader.missingByteCount(), HostFrameReader::headerSize);
    }
}

TEST(HostFrameReaderTest, TakesNothingPastTheFrameItReads)
{
    const QByteArray stream = frame("one") + frame("two");
    HostFrameReader reader;
    // Four bytes of header and three of payload; the second frame was offered too but stays with
    // the caller.
    EXPECT_EQ(reader.feed(stream), 7);
    ASSERT_TRUE(reader.hasFrame());
    // A finished frame blocks the reader until it is taken, so later bytes cannot overwrite it.
    EXPECT_EQ(reader.feed(QByteArrayView(stream).sliced(7)), 0);
    EXPECT_EQ(reader.takeFrame(), "one");
    EXPECT_EQ(reader.feed(QByteArrayView(stream).sliced(7)), 7);
    EXPECT_EQ(reader.takeFrame(), "two");
}

TEST(HostFrameReaderTest, RefusesALengthPastTheLimitBeforeItsPayload)
{
    // The limit is inclusive: a payload of exactly the maximum length passes, here in pieces of
    // 65536 bytes, and the same reader can be used afterwards.
    const QByteArray exact(HostFrameReader::maximumLength, 'x');
    HostFrameReader reader;
    EXPECT_EQ(frames(reader, frame(exact), 1 << 16), QList<QByteArray> { exact });
    EXPECT_FALSE(reader.refused());

    // One byte past the limit is refused on the header alone. The four payload bytes offered with
    // it are not taken, and from then on the reader asks for nothing and accepts nothing.
    const QByteArray past = header(quint32(HostFrameReader::maximumLength + 1)) + "xxxx";
    EXPECT_EQ(reader.feed(past), 4);
    EXPECT_TRUE(reader.refused());
    EXPECT_FALSE(reader.hasFrame());
    EXPECT_EQ(reader.missingByteCount(), 0);
    EXPECT_EQ(reader.feed("xxxx"), 0);

    HostFrameReader largest;
    // The largest length four bytes can hold. Read as a signed 32-bit number it would be -1 and
    // slip under a plain upper limit.
    EXPECT_EQ(largest.feed(header(0xffffffff)), 4);
    EXPECT_TRUE(largest.refused());
}

HostRequest parse(const char* text)
{
    return HostProtocol::parseRequest(QByteArrayView(text));
}

TEST(HostProtocolTest, ReadsEachKindOfRequest)
{
    const HostRequest list
        = parse(R"({"request":"list","serviceIdentifiers":[{"identifier":"example.com","type":"domain"},)"
                R"({"identifier":"https://a.example/login","type":"url"}]})");
    EXPECT_EQ(list.kind, HostRequest::Kind::list);
    EXPECT_EQ(list.serviceIdentifiers,
              (QList<CredentialServiceIdentifier> {
                  { QStringLiteral("example.com"), CredentialServiceIdentifier::Type::domain },
                  { QStringLiteral("https://a.example/login"), CredentialServiceIdentifier::Type::url } }));
    // An empty array is a valid list of identifiers, whereas leaving the member out is refused in
    // the malformed cases below.
    EXPECT_EQ(parse(R"({"request":"listCodes","serviceIdentifiers":[]})").kind, HostRequest::Kind::listCodes);
    EXPECT_EQ(parse(R"({"request":"configure","extra":true})").kind, HostRequest::Kind::configure);

    // The middle pieces use the delimiter `j` because the label's `(bob)"` contains the two
    // characters that would end a plain raw string.
    const HostRequest provide = parse(
        R"({"request":"provide","type":"oneTimeCode","credentialIdentity":{"kind":"oneTimeCode",)"
        R"j("serviceIdentifier":{"identifier":"example.com","type":"domain"},"user":"bob","label":"Mail (bob)",)j"
        R"("recordIdentifier":"0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B"}})");
    EXPECT_EQ(provide.kind, HostRequest::Kind::provide);
    const CredentialRequest& request = provide.credentialRequest;
    EXPECT_EQ(request.type, CredentialRequest::oneTimeCode);
    EXPECT_EQ(request.identity.kind, CredentialRequestIdentity::Kind::oneTimeCode);
    EXPECT_EQ(request.identity.serviceIdentifier.identifier, "example.com");
    EXPECT_EQ(request.identity.user, "bob");
    EXPECT_EQ(request.identity.label, "Mail (bob)");
    EXPECT_EQ(request.identity.recordIdentifier, QStringLiteral("0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B"));

    // Without a record identifier, a user or a label: the plug-in decides what that means.
    const HostRequest bare
        = parse(R"({"request":"provideWithoutUI","type":"password","credentialIdentity":)"
                R"({"kind":"password","serviceIdentifier":{"identifier":"example.com","type":"domain"}}})");
    EXPECT_EQ(bare.kind, HostRequest::Kind::provideWithoutUI);
    EXPECT_EQ(bare.credentialRequest.type, CredentialRequest::password);
    EXPECT_EQ(bare.credentialRequest.identity.recordIdentifier, std::nullopt);
    EXPECT_EQ(bare.credentialRequest.identity.user, "");
}

TEST(HostProtocolTest, RefusesMalformedRequestsWithoutRepeatingThem)
{
    const char* identity = R"("serviceIdentifier":{"identifier":"example.com","type":"domain"})";
    // The texts are `std::string` because some are joined from parts. The byte ff in the second
    // one cannot occur in valid UTF-8.
    const std::vector<std::pair<const char*, std::string>> cases {
        { "not JSON", "{\"request\":" },
        { "not UTF-8", "{\"request\":\"list\xff\"}" },
        { "not an object", R"(["list"])" },
        { "no request", R"({"serviceIdentifiers":[]})" },
        { "request not text", R"({"request":1})" },
        { "unknown request", R"({"request":"delete"})" },
        { "no identifiers", R"({"request":"list"})" },
        { "identifiers not an array", R"({"request":"list","serviceIdentifiers":{}})" },
        { "identifier not an object", R"({"request":"list","serviceIdentifiers":["example.com"]})" },
        { "identifier without type", R"({"request":"list","serviceIdentifiers":[{"identifier":"a.example"}]})" },
        { "unknown identifier type",
          R"({"request":"list","serviceIdentifiers":[{"identifier":"a.example","type":"app"}]})" },
        { "identifier not text", R"({"request":"list","serviceIdentifiers":[{"identifier":7,"type":"url"}]})" },
        { "no identity", R"({"request":"provide","type":"password"})" },
        { "no type",
          std::string(R"({"request":"provide","credentialIdentity":{"kind":"password",)") + identity + "}}" },
        { "unknown type",
          std::string(R"({"request":"provide","type":2,"credentialIdentity":{"kind":"password",)") + identity + "}}" },
        { "unknown kind",
          std::string(R"({"request":"provide","type":"password","credentialIdentity":{"kind":"x",)") + identity
              + "}}" },
        { "no service", R"({"request":"provide","type":"password","credentialIdentity":{"kind":"password"}})" },
        { "record not text",
          std::string(R"({"request":"provide","type":"password","credentialIdentity":)")
              + R"({"kind":"password","recordIdentifier":5,)" + identity + "}}" },
        { "user not text",
          std::string(R"({"request":"provide","type":"password","credentialIdentity":)")
              + R"({"kind":"password","user":["hunter2"],)" + identity + "}}" },
    };
    for (const auto& [name, text] : cases) {
        try {
            HostProtocol::parseRequest(QByteArrayView(text.data(), qsizetype(text.size())));
            // Does not leave the test, so one wrongly accepted text does not keep the later cases
            // from running.
            ADD_FAILURE() << name << ": accepted";
        } catch (const HostProtocolError& error) {
            EXPECT_FALSE(error.localizedDescription().isEmpty()) << name;
            // "hunter2" and "delete" are values from two of the cases. An error text may be shown
            // or logged, so it must not carry request content, which can include secrets.
            EXPECT_FALSE(error.localizedDescription().contains(QLatin1String("hunter2"))) << name;
            EXPECT_FALSE(error.localizedDescription().contains(QLatin1String("delete"))) << name;
        }
    }
}

// The calls build on each other: the writer is made, filled with the answer, then framed.
// `EXPECT_EQ` is used because the `ASSERT` macros return without a value and would not compile in
// a function that returns one.
Json::Value answer(const HostOutcome& outcome)
{
    JsonWriter writer = HostProtocol::makeWriter();
    HostProtocol::writeAnswer(writer, outcome);
    const std::span<const char> bytes = HostProtocol::frame(writer);
    // A span owns no memory, so the bytes are copied while the writer is still alive.
    const QByteArray framed(bytes.data(), qsizetype(bytes.size()));
    EXPECT_EQ(qFromLittleEndian<quint32>(framed.constData()), quint32(framed.size() - 4));
    return Json::decode(QByteArrayView(framed).sliced(4));
}

TEST(HostProtocolTest, WritesEachOutcomeAsItsAnswer)
{
    HostOutcome password;
    password.kind = HostOutcome::Kind::password;
    password.user = QStringLiteral("alice");
    // The quote has to be escaped in JSON and the ä takes two bytes in UTF-8, so a length counted
    // in characters would be caught by the prefix check.
    password.password = QStringLiteral("p\"ä");
    EXPECT_EQ(answer(password), Json::Value::parse(R"({"result":"complete","user":"alice","password":"p\"ä"})"));

    HostOutcome code;
    code.kind = HostOutcome::Kind::oneTimeCode;
    // The leading zero shows that a code has to travel as text; as a number it would lose a digit.
    code.code = QStringLiteral("012345");
    EXPECT_EQ(answer(code), Json::Value::parse(R"({"result":"complete","code":"012345"})"));

    HostOutcome configured;
    configured.kind = HostOutcome::Kind::configured;
    EXPECT_EQ(answer(configured), Json::Value::parse(R"({"result":"complete"})"));

    EXPECT_EQ(answer(HostOutcome::cancelled(QStringLiteral("ASExtensionErrorDomain"), 101)),
              Json::Value::parse(R"({"result":"cancel","domain":"ASExtensionErrorDomain","code":101})"));
}

} // namespace protocoltest
