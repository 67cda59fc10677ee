/*
 * Turns a credential into JSON, as a tree or by direct writing, and back from a tree. The same six
 * keys appear in both writers, toJson and fromJson, so a change to one must be made in all four;
 * domain and totpURI are left out when absent.
 */
#include "credentials/autofill/AutoFillCredential.h"

Json::Value AutoFillCredential::toJson() const
{
    Json::Value object = Json::Value::object();
    Json::put(object, "id", id);
    Json::put(object, "title", title);
    Json::put(object, "username", username);
    Json::put(object, "password", password);
    Json::put(object, "domain", domain);
    Json::put(object, "totpURI", totpURI);
    return object;
}

void AutoFillCredential::write(JsonWriter& writer) const
{
    writer.beginObject();
    writer.put("id", id);
    writer.put("title", title);
    writer.put("username", username);
    writer.put("password", password);
    writer.put("domain", domain);
    writer.put("totpURI", totpURI);
    writer.endObject();
}

// Writes straight from the pieces, without a credential object. The password and totpURI must
// already be valid UTF-8, since putUtf8 does not check them.
void AutoFillCredential::write(JsonWriter& writer, const QUuid& id, QStringView title, QStringView username,
                               QByteArrayView password, const std::optional<QString>& domain,
                               std::optional<QByteArrayView> totpURI)
{
    writer.beginObject();
    writer.put("id", id);
    writer.put("title", title);
    writer.put("username", username);
    writer.putUtf8("password", password);
    writer.put("domain", domain);
    if (totpURI)
        writer.putUtf8("totpURI", *totpURI);
    writer.endObject();
}

// A domain adds 12 for its comma, quoted key, colon and quotes (1 + 8 + 1 + 2), and totpURI 13
// likewise. Lengths are taken before escaping and encoding, so the text can come out longer; the
// writer then grows.
qsizetype AutoFillCredential::expectedJsonSize() const
{
    // Keys, quotes, separators and the identifier's 36 characters come to about 100 bytes.
    return 100 + title.size() + username.size() + password.size() + (domain ? domain->size() + 12 : 0)
        + (totpURI ? totpURI->size() + 13 : 0);
}

AutoFillCredential AutoFillCredential::fromJson(const Json::Value& object)
{
    AutoFillCredential credential;
    // These four go through Json::required; the last two may be absent.
    credential.id = Json::required(Json::uuid(object, "id"), "id");
    credential.title = Json::required(Json::string(object, "title"), "title");
    credential.username = Json::required(Json::string(object, "username"), "username");
    credential.password = Json::required(Json::string(object, "password"), "password");
    credential.domain = Json::string(object, "domain");
    credential.totpURI = Json::string(object, "totpURI");
    return credential;
}
