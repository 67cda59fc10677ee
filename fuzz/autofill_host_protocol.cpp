// The AutoFill host reads its requests from whatever started it. The stream is read twice, all at
// once and a byte at a time, and must give the same requests; the reader never takes a byte of a
// payload past the limit, and nothing but the protocol's own error comes out of the parser.
#include "FuzzSupport.h"
#include "autofill-host/HostFrameReader.h"
#include "autofill-host/HostProtocol.h"

#include <optional>

namespace {

// What one frame gave: the request's kind and what it carries, or its error's text.
struct Outcome
{
    int kind = -1;
    QStringList fields;
    QString error;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome(const HostRequest& request)
{
    Outcome result { int(request.kind), {}, {} };
    for (const auto& identifier : request.serviceIdentifiers)
        result.fields << identifier.identifier << QString::number(int(identifier.type));
    const CredentialRequest& provide = request.credentialRequest;
    result.fields << QString::number(provide.type) << QString::number(int(provide.identity.kind))
                  << provide.identity.serviceIdentifier.identifier << provide.identity.user << provide.identity.label
                  << provide.identity.recordIdentifier.value_or(QStringLiteral("(none)"));
    return result;
}

QList<Outcome> read(QByteArrayView stream, qsizetype step)
{
    HostFrameReader reader;
    QList<Outcome> outcomes;
    qsizetype at = 0;
    while (at < stream.size()) {
        const QByteArrayView piece = stream.sliced(at, std::min(step, stream.size() - at));
        const qsizetype taken = reader.feed(piece);
        FUZZ_CHECK(taken >= 0 && taken <= piece.size());
        at += taken;
        if (reader.refused()) {
            // The length was the last thing taken.
            FUZZ_CHECK(reader.feed(piece.sliced(taken)) == 0);
            outcomes.append({ -2, {}, {} });
            return outcomes;
        }
        if (!reader.hasFrame())
            continue;
        const QByteArray payload = reader.takeFrame();
        FUZZ_CHECK(payload.size() <= HostFrameReader::maximumLength);
        try {
            outcomes.append(outcome(HostProtocol::parseRequest(payload)));
        } catch (const HostProtocolError& e) {
            FUZZ_CHECK(!e.localizedDescription().isEmpty());
            outcomes.append({ -1, {}, e.localizedDescription() });
        }
    }
    return outcomes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray stream = fuzzBytes(data, size);
    FUZZ_CHECK(read(stream, 1) == read(stream, stream.size()));
    return 0;
}
