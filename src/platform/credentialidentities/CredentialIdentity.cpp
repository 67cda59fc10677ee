/*
 * Converts a suggestion to JSON, either as a value tree or straight into a writer, and reads one
 * back. The two writing methods and the reader repeat the same key names by hand, so a changed key
 * has to be changed in all three. The kind decides whether the object carries a user or a label.
 */
#include "platform/credentialidentities/CredentialIdentity.h"

namespace {

const char* kindName(CredentialIdentity::Kind kind)
{
    return kind == CredentialIdentity::oneTimeCode ? "oneTimeCode" : "password";
}

} // namespace

Json::Value CredentialIdentity::toJson() const
{
    Json::Value object = Json::Value::object();
    object["kind"] = kindName(kind);
    Json::put(object, "serviceIdentifier", serviceIdentifier);
    Json::put(object, "serviceIdentifierType", QStringLiteral("domain"));
    // Only the field that belongs to the kind is written. A password suggestion with a label set
    // comes back with that label empty and then compares unequal to the one written.
    if (kind == password)
        Json::put(object, "user", user);
    else
        Json::put(object, "label", label);
    Json::put(object, "recordIdentifier", recordIdentifier);
    return object;
}

void CredentialIdentity::write(JsonWriter& writer) const
{
    writer.beginObject();
    writer.putUtf8("kind", kindName(kind));
    writer.put("serviceIdentifier", serviceIdentifier);
    writer.putUtf8("serviceIdentifierType", "domain");
    if (kind == password)
        writer.put("user", user);
    else
        writer.put("label", label);
    writer.put("recordIdentifier", recordIdentifier);
    writer.endObject();
}

CredentialIdentity CredentialIdentity::fromJson(const Json::Value& object)
{
    CredentialIdentity identity;
    const QString kind = Json::required(Json::string(object, "kind"), "kind");
    // The kind is settled first because it selects which key is required below. An unrecognised
    // name such as "other" is reported as wrongType on "kind".
    if (kind == QLatin1String("password"))
        identity.kind = password;
    else if (kind == QLatin1String("oneTimeCode"))
        identity.kind = oneTimeCode;
    else
        throw Json::JsonError(Json::JsonError::wrongType, "kind");
    identity.serviceIdentifier = Json::required(Json::string(object, "serviceIdentifier"), "serviceIdentifier");
    if (identity.kind == password)
        identity.user = Json::required(Json::string(object, "user"), "user");
    else
        identity.label = Json::required(Json::string(object, "label"), "label");
    identity.recordIdentifier = Json::required(Json::string(object, "recordIdentifier"), "recordIdentifier");
    return identity;
}
