#pragma once

#include "autofill-extension/CredentialProviderExtension.h"
#include "common/Error.h"
#include "common/JsonWriter.h"

#include <QByteArrayView>
#include <QList>
#include <span>

struct HostOutcome;

// One request of the host's protocol (--protocol), as it came in a frame.
struct HostRequest
{
    enum class Kind
    {
        list,
        listCodes,
        provide,
        provideWithoutUI,
        configure,
    };

    Kind kind = Kind::configure;
    // list, listCodes.
    QList<CredentialServiceIdentifier> serviceIdentifiers;
    // provide, provideWithoutUI.
    CredentialRequest credentialRequest;
};

// A frame that holds no request the host understands. The text says what is wrong with it and
// never repeats what it held.
class HostProtocolError : public Error
{
public:
    explicit HostProtocolError(QString message);
    QString localizedDescription() const override { return m_message; }

private:
    QString m_message;
};

// The host's protocol: each request and each answer is one JSON object in one frame (see
// HostFrameReader). Requests: {"request": "list" | "listCodes", "serviceIdentifiers": [...]},
// {"request": "provide" | "provideWithoutUI", "credentialIdentity": {...}, "type": ...} and
// {"request": "configure"}. Answers: {"result": "complete", ...}, {"result": "cancel", "domain",
// "code"} and {"result": "error", "message"}.
namespace HostProtocol {

// Throws HostProtocolError.
HostRequest parseRequest(QByteArrayView payload);

// A writer with room for the frame's length before the answer.
JsonWriter makeWriter();
// The outcome of a request as its answer; the writer wipes what it held when it goes.
void writeAnswer(JsonWriter& writer, const HostOutcome& outcome);
void writeError(JsonWriter& writer, const QString& message);
// The whole frame of what `writer` holds, its length filled in.
std::span<const char> frame(JsonWriter& writer);

} // namespace HostProtocol
