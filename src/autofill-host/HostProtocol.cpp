/*
 * Turns a frame's payload into a HostRequest and an outcome into a framed JSON answer.
 * parseRequest() picks the kind by name and works down through the helpers, which throw
 * HostProtocolError at the first value of the wrong shape, so a malformed request yields no partly
 * filled result. Answers need a fixed order: makeWriter() leaves room for the length,
 * writeAnswer() or writeError() adds the object, and frame() fills in the length last.
 */
#include "autofill-host/HostProtocol.h"

#include "autofill-host/HostFrameReader.h"
#include "autofill-host/HostOutcome.h"
#include "common/Json.h"

#include <QtEndian>

HostProtocolError::HostProtocolError(QString message)
    : Error("HostProtocolError", 0)
    , m_message(std::move(message))
{
}

namespace HostProtocol {

namespace protocol {

// `required` only decides what happens when the key is absent: an error or an empty text. A value
// of another type is refused either way, so "user": 5 throws although the user is optional.
QString text(const Json::Value& object, const char* key, bool required)
{
    const Json::Value* value = Json::present(object, key);
    if (!value) {
        if (required)
            throw HostProtocolError(QStringLiteral("\"%1\" is missing.").arg(QLatin1String(key)));
        return {};
    }
    if (!value->is_string())
        throw HostProtocolError(QStringLiteral("\"%1\" must be a text.").arg(QLatin1String(key)));
    return QString::fromStdString(value->get<std::string>());
}

// Returns a reference and not a copy, so the parsed document has to outlive its use.
const Json::Value& object(const Json::Value& parent, const char* key)
{
    const Json::Value* value = Json::present(parent, key);
    if (!value || !value->is_object())
        throw HostProtocolError(QStringLiteral("\"%1\" must be an object.").arg(QLatin1String(key)));
    return *value;
}

CredentialServiceIdentifier serviceIdentifier(const Json::Value& value)
{
    // Needed here because elements of the array come straight from the list, without having passed
    // through object().
    if (!value.is_object())
        throw HostProtocolError(QStringLiteral("A service identifier must be an object."));
    CredentialServiceIdentifier identifier;
    identifier.identifier = text(value, "identifier", true);
    const QString type = text(value, "type", true);
    if (type == QLatin1String("domain"))
        identifier.type = CredentialServiceIdentifier::Type::domain;
    else if (type == QLatin1String("url"))
        identifier.type = CredentialServiceIdentifier::Type::url;
    else
        throw HostProtocolError(QStringLiteral("\"type\" of a service identifier must be \"domain\" or \"url\"."));
    return identifier;
}

QList<CredentialServiceIdentifier> serviceIdentifiers(const Json::Value& request)
{
    const Json::Value* list = Json::present(request, "serviceIdentifiers");
    if (!list || !list->is_array())
        throw HostProtocolError(QStringLiteral("\"serviceIdentifiers\" must be an array."));
    QList<CredentialServiceIdentifier> identifiers;
    identifiers.reserve(qsizetype(list->size()));
    for (const auto& element : *list)
        identifiers.append(serviceIdentifier(element));
    return identifiers;
}

// "password" and "oneTimeCode", the two kinds of identity and of request.
bool isCode(const Json::Value& object, const char* key)
{
    // The comparison is exact, so "Password" throws instead of being taken for either kind.
    const QString kind = text(object, key, true);
    if (kind == QLatin1String("password"))
        return false;
    if (kind == QLatin1String("oneTimeCode"))
        return true;
    throw HostProtocolError(QStringLiteral("\"%1\" must be \"password\" or \"oneTimeCode\".").arg(QLatin1String(key)));
}

CredentialRequest credentialRequest(const Json::Value& request)
{
    const Json::Value& identityObject = object(request, "credentialIdentity");
    CredentialRequestIdentity identity;
    identity.kind = isCode(identityObject, "kind") ? CredentialRequestIdentity::Kind::oneTimeCode
                                                   : CredentialRequestIdentity::Kind::password;
    identity.serviceIdentifier = serviceIdentifier(object(identityObject, "serviceIdentifier"));
    identity.user = text(identityObject, "user", false);
    identity.label = text(identityObject, "label", false);
    // Assigned only when the key is present, so that an absent identifier keeps the field's
    // default instead of becoming an empty text.
    if (Json::present(identityObject, "recordIdentifier"))
        identity.recordIdentifier = text(identityObject, "recordIdentifier", true);
    CredentialRequest credentialRequest;
    // The type is read from the request itself, whereas the kind above comes from the identity
    // inside it.
    credentialRequest.type = isCode(request, "type") ? CredentialRequest::oneTimeCode : CredentialRequest::password;
    credentialRequest.identity = std::move(identity);
    return credentialRequest;
}

} // namespace protocol

HostRequest parseRequest(QByteArrayView payload)
{
    Json::Value value;
    try {
        value = Json::decode(payload);
    } catch (const Json::JsonError&) {
        // The decoder's error is turned into the one type that the session catches, with a fixed
        // text.
        throw HostProtocolError(QStringLiteral("The request is not JSON."));
    }
    if (!value.is_object())
        throw HostProtocolError(QStringLiteral("The request is not a JSON object."));
    const QString name = protocol::text(value, "request", true);
    // Just the fields belonging to the named kind are filled below; the others keep their
    // defaults, and extra keys in the object are not looked at.
    HostRequest request;
    if (name == QLatin1String("list") || name == QLatin1String("listCodes")) {
        request.kind = name == QLatin1String("list") ? HostRequest::Kind::list : HostRequest::Kind::listCodes;
        request.serviceIdentifiers = protocol::serviceIdentifiers(value);
    } else if (name == QLatin1String("provide") || name == QLatin1String("provideWithoutUI")) {
        request.kind
            = name == QLatin1String("provide") ? HostRequest::Kind::provide : HostRequest::Kind::provideWithoutUI;
        request.credentialRequest = protocol::credentialRequest(value);
    } else if (name == QLatin1String("configure")) {
        request.kind = HostRequest::Kind::configure;
    } else {
        throw HostProtocolError(QStringLiteral("The request is of no known kind."));
    }
    return request;
}

// frame() writes the length into the bytes set aside here, so a writer meant for it has to be made
// with this room.
JsonWriter makeWriter()
{
    return JsonWriter(64, HostFrameReader::headerSize);
}

void writeAnswer(JsonWriter& writer, const HostOutcome& outcome)
{
    writer.beginObject();
    // Three kinds share the result "complete", and the reader tells them apart by the members that
    // follow: user and password, code alone, or none. Note that "code" is a text for a one-time
    // code but a number for a cancellation.
    switch (outcome.kind) {
    case HostOutcome::Kind::password:
        writer.put("result", QStringLiteral("complete"));
        writer.put("user", outcome.user);
        writer.put("password", outcome.password);
        break;
    case HostOutcome::Kind::oneTimeCode:
        writer.put("result", QStringLiteral("complete"));
        writer.put("code", outcome.code);
        break;
    case HostOutcome::Kind::configured:
        writer.put("result", QStringLiteral("complete"));
        break;
    case HostOutcome::Kind::cancelled:
        writer.put("result", QStringLiteral("cancel"));
        writer.put("domain", outcome.errorDomain);
        writer.put("code", qint64(outcome.errorCode));
        break;
    }
    writer.endObject();
}

void writeError(JsonWriter& writer, const QString& message)
{
    writer.beginObject();
    writer.put("result", QStringLiteral("error"));
    writer.put("message", message);
    writer.endObject();
}

// The length counts the JSON text without the header: 300 bytes of text are preceded by 2C 01 00
// 00 and give a span of 304 bytes. The span views the writer's own storage, so the writer must
// stay alive and unchanged until the bytes are sent.
std::span<const char> frame(JsonWriter& writer)
{
    const std::span<char> framed = writer.framed();
    qToLittleEndian(quint32(writer.text().size()), framed.data());
    return framed;
}

} // namespace HostProtocol
