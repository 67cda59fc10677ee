#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/auth/AuthenticationContext.h"

#include <QByteArray>
#include <cstring>
#include <list>

// GLib's headers use "signals" as a member name, which Qt defines as a macro.
#undef signals
#include <libsecret/secret.h>

namespace {

const char* const serviceAttribute = "service";
const char* const accountAttribute = "account";
const char* const accessGroupAttribute = "access-group";
const char* const accessControlAttribute = "access-control";
const char* const userPresenceValue = "userPresence";

const SecretSchema* schema()
{
    // SECRET_SCHEMA_NONE: the schema name is matched on every search and delete.
    static const SecretSchema value = {
        "net.holmvarde.Moravelle",
        SECRET_SCHEMA_NONE,
        {
            { serviceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
            { accountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
            { accessGroupAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
            { accessControlAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

// Owns a GLib attribute table built from a query; the strings are kept alive beside it.
class Attributes
{
public:
    Attributes(const KeychainQuery& query, const std::optional<QString>& group)
        : m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        // An empty service, as with the old account-only item, is simply not matched on.
        if (!query.service.isEmpty())
            put(serviceAttribute, query.service);
        put(accountAttribute, query.account);
        if (group)
            put(accessGroupAttribute, *group);
    }
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    void put(const char* name, const QString& value)
    {
        m_values.push_back(value.toUtf8());
        g_hash_table_insert(m_table, const_cast<char*>(name), m_values.back().data());
    }
    GHashTable* table() const { return m_table; }

private:
    GHashTable* m_table;
    std::list<QByteArray> m_values;
};

template<typename T, void (*Free)(T*)> struct GPtr
{
    T* value = nullptr;
    ~GPtr()
    {
        if (value)
            Free(value);
    }
};

void freeError(GError* error)
{
    g_error_free(error);
}
void unrefService(SecretService* service)
{
    g_object_unref(service);
}
void freeItemList(GList* list)
{
    g_list_free_full(list, g_object_unref);
}

using ServicePtr = GPtr<SecretService, unrefService>;

KeychainStatus statusForError(const GError* error)
{
    if (!error)
        return KeychainStatus::internalFailure;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return KeychainStatus::interactionNotAllowed;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
        return KeychainStatus::itemNotFound;
    if (error->domain == G_DBUS_ERROR
        && (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER
            || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED))
        return KeychainStatus::missingEntitlement;
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)
        return KeychainStatus::authFailed;
    return KeychainStatus::internalFailure;
}

// The session's Secret Service, or missingEntitlement when none can be reached.
SecretService* connectService(KeychainStatus& status)
{
    GPtr<GError, freeError> error;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error.value);
    if (!service) {
        status = error.value && error.value->domain == SECRET_ERROR ? statusForError(error.value)
                                                                    : KeychainStatus::missingEntitlement;
        return nullptr;
    }
    status = KeychainStatus::success;
    return service;
}

// Every matching item, locked or not, without unlocking anything and without loading secrets.
KeychainStatus searchItems(SecretService* service, GHashTable* attributes, GList*& items)
{
    GPtr<GError, freeError> error;
    items = secret_service_search_sync(service, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error.value);
    if (error.value)
        return statusForError(error.value);
    return items ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

bool needsUserPresence(SecretItem* item)
{
    GHashTable* attributes = secret_item_get_attributes(item);
    if (!attributes)
        return true;
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, accessControlAttribute));
    const bool restricted = value && std::strcmp(value, userPresenceValue) == 0;
    g_hash_table_unref(attributes);
    return restricted;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(QString defaultAccessGroup)
    : m_defaultAccessGroup(std::move(defaultAccessGroup))
{
}

KeychainStatus SecretServiceKeychain::probe(const KeychainQuery& query)
{
    KeychainStatus status;
    ServicePtr service { connectService(status) };
    if (!service.value)
        return status;
    const Attributes attributes(query, query.accessGroup);
    GPtr<GList, freeItemList> items;
    return searchItems(service.value, attributes.table(), items.value);
}

KeychainStatus SecretServiceKeychain::add(const KeychainQuery& query, QByteArrayView value, KeychainAccess access)
{
    std::lock_guard lock(m_writeMutex);
    KeychainStatus status;
    ServicePtr service { connectService(status) };
    if (!service.value)
        return status;

    // The store call replaces an item with equal attributes; an existing item must stay as it is.
    Attributes attributes(query, query.accessGroup.value_or(m_defaultAccessGroup));
    {
        GPtr<GList, freeItemList> existing;
        status = searchItems(service.value, attributes.table(), existing.value);
        if (status == KeychainStatus::success)
            return KeychainStatus::duplicateItem;
        if (status != KeychainStatus::itemNotFound)
            return status;
    }
    if (access == KeychainAccess::userPresence)
        attributes.put(accessControlAttribute, QString::fromLatin1(userPresenceValue));

    // secret_value_new copies into the library's non-pageable memory, which it wipes on release.
    SecretValue* secret = secret_value_new(value.data(), value.size(), "application/octet-stream");
    const QByteArray label = QStringLiteral("Moravelle: %1").arg(query.account).toUtf8();
    GPtr<GError, freeError> error;
    const gboolean stored
        = secret_service_store_sync(service.value, schema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
                                    label.constData(), secret, nullptr, &error.value);
    secret_value_unref(secret);
    if (!stored)
        return error.value ? statusForError(error.value) : KeychainStatus::authFailed;
    return KeychainStatus::success;
}

KeychainReadResult SecretServiceKeychain::read(const KeychainQuery& query, const AuthenticationContext* context)
{
    KeychainReadResult result;
    ServicePtr service { connectService(result.status) };
    if (!service.value)
        return result;
    const Attributes attributes(query, query.accessGroup);
    GPtr<GList, freeItemList> items;
    result.status = searchItems(service.value, attributes.table(), items.value);
    if (result.status != KeychainStatus::success)
        return result;
    auto* item = static_cast<SecretItem*>(items.value->data);

    if (needsUserPresence(item) && !(context && context->isAuthenticated())) {
        result.status = context && context->interactionNotAllowed() ? KeychainStatus::interactionNotAllowed
                                                                    : KeychainStatus::authFailed;
        return result;
    }
    if (secret_item_get_locked(item)) {
        if (context && context->interactionNotAllowed()) {
            result.status = KeychainStatus::interactionNotAllowed;
            return result;
        }
        // May show the keyring's own unlock prompt.
        GList single { item, nullptr, nullptr };
        GPtr<GError, freeError> error;
        const gint unlocked = secret_service_unlock_sync(service.value, &single, nullptr, nullptr, &error.value);
        if (unlocked < 1) {
            result.status = error.value ? statusForError(error.value) : KeychainStatus::authFailed;
            return result;
        }
    }
    GPtr<GError, freeError> error;
    if (!secret_item_load_secret_sync(item, nullptr, &error.value)) {
        result.status = statusForError(error.value);
        return result;
    }
    SecretValue* secret = secret_item_get_secret(item);
    if (!secret) {
        result.status = KeychainStatus::interactionNotAllowed;
        return result;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    result.value = QByteArray(bytes, static_cast<qsizetype>(length));
    secret_value_unref(secret);
    result.status = KeychainStatus::success;
    return result;
}

KeychainStatus SecretServiceKeychain::remove(const KeychainQuery& query)
{
    std::lock_guard lock(m_writeMutex);
    KeychainStatus status;
    ServicePtr service { connectService(status) };
    if (!service.value)
        return status;
    const Attributes attributes(query, query.accessGroup);
    GPtr<GError, freeError> error;
    const gboolean removed
        = secret_service_clear_sync(service.value, schema(), attributes.table(), nullptr, &error.value);
    if (error.value)
        return statusForError(error.value);
    return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
}
