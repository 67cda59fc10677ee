#include "platform/keychain/SecretServiceKeychain.h"

#include "common/SecureWipe.h"
#include "platform/auth/AuthenticationContext.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <vector>

// GLib's headers use "signals" as a member name, which Qt defines as a macro; the files compiled
// after this one in its batch still need the macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

const char* const serviceAttribute = "service";
const char* const accountAttribute = "account";
const char* const accessGroupAttribute = "access-group";
const char* const accessControlAttribute = "access-control";
const char* const userPresenceValue = "userPresence";
const char* const schemaName = "net.holmvarde.Moravelle";
const char* const serviceBusName = "org.freedesktop.secrets";

const SecretSchema* schema()
{
    // Every item is created with it; searches check it on what they find (see Search).
    static const SecretSchema value = {
        schemaName,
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
    enum class Account
    {
        exact,
        // An empty account matches every account of a given service.
        emptyMatchesAny,
    };

    Attributes(const KeychainQuery& query, const std::optional<QString>& group, Account account = Account::exact)
        : m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        // An empty service, as with the old account-only item, is simply not matched on.
        if (!query.service.isEmpty())
            put(serviceAttribute, query.service);
        if (!(account == Account::emptyMatchesAny && query.account.isEmpty() && !query.service.isEmpty()))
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
void unrefCollection(SecretCollection* collection)
{
    g_object_unref(collection);
}
void unrefCancellable(GCancellable* cancellable)
{
    g_object_unref(cancellable);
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
        return KeychainStatus::userCanceled;
    return KeychainStatus::internalFailure;
}

// The unique name of the daemon that owns the Secret Service's name now; empty when none does
// (yet: the bus may start one on the first call).
QByteArray currentOwner()
{
    GPtr<GError, freeError> error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error.value);
    if (!bus)
        return {};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", serviceBusName), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return {};
    const gchar* name = nullptr;
    g_variant_get(reply, "(&s)", &name);
    const QByteArray owner(name);
    g_variant_unref(reply);
    return owner;
}

// Whether `item` has the attribute `name` set to `value`. A locked collection of the keyring
// daemon shows only digests of its items' attributes (under a "gkr:compat:hashed:" name), and
// reports a generic schema for them; nullopt when the item does not tell.
std::optional<bool> hasAttribute(SecretItem* item, const char* name, const char* value)
{
    GHashTable* attributes = secret_item_get_attributes(item);
    if (!attributes)
        return std::nullopt;
    std::optional<bool> result;
    if (secret_item_get_locked(item)) {
        const QByteArray hashedName = QByteArray("gkr:compat:hashed:") + name;
        if (const auto* digest = static_cast<const char*>(g_hash_table_lookup(attributes, hashedName.constData())))
            result = QCryptographicHash::hash(value, QCryptographicHash::Md5).toHex() == digest;
    } else {
        const auto* actual = static_cast<const char*>(g_hash_table_lookup(attributes, name));
        result = actual && std::strcmp(actual, value) == 0;
    }
    g_hash_table_unref(attributes);
    return result;
}

// Items whose attributes match, found without unlocking anything and without loading secrets.
// The search leaves out the schema name, which the daemon does not match on items of a locked
// collection (so the vault key would look absent); the schema is checked on what comes back.
class Search
{
public:
    Search(SecretService* service, GHashTable* attributes)
    {
        GPtr<GError, freeError> error;
        m_all = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error.value);
        if (error.value) {
            status = statusForError(error.value);
            return;
        }
        for (GList* entry = m_all; entry; entry = entry->next) {
            auto* item = static_cast<SecretItem*>(entry->data);
            const std::optional<bool> ours = hasAttribute(item, "xdg:schema", schemaName);
            if (ours.value_or(true))
                items.push_back(item);
            if (ours.value_or(false))
                confirmed.push_back(item);
        }
        status = items.empty() ? KeychainStatus::itemNotFound : KeychainStatus::success;
    }
    ~Search() { g_list_free_full(m_all, g_object_unref); }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    bool anyLocked() const
    {
        return std::any_of(items.begin(), items.end(), [](SecretItem* item) { return secret_item_get_locked(item); });
    }

    KeychainStatus status = KeychainStatus::internalFailure;
    // Ours, or locked items that cannot tell: whatever might be ours counts as present.
    std::vector<SecretItem*> items;
    // Only the items known to be ours: nothing else is ever read or deleted.
    std::vector<SecretItem*> confirmed;

private:
    GList* m_all = nullptr;
};

// Asks the keyring to unlock `items` (it may show its own prompt, which `cancellable` dismisses).
KeychainStatus unlock(SecretService* service, const std::vector<SecretItem*>& items, GCancellable* cancellable)
{
    GList* list = nullptr;
    for (SecretItem* item : items)
        list = g_list_prepend(list, item);
    GPtr<GError, freeError> error;
    const gint unlocked = secret_service_unlock_sync(service, list, cancellable, nullptr, &error.value);
    g_list_free(list);
    if (error.value)
        return statusForError(error.value);
    return unlocked == static_cast<gint>(items.size()) ? KeychainStatus::success : KeychainStatus::userCanceled;
}

// Our items that match `attributes`, the locked ones unlocked first (the keyring may ask): a locked
// item can neither be changed nor deleted, nor told apart from another program's. `status` says
// why there is no search.
std::unique_ptr<Search> unlockedSearch(SecretService* service, const Attributes& attributes, KeychainStatus& status)
{
    auto search = std::make_unique<Search>(service, attributes.table());
    if ((status = search->status) != KeychainStatus::success)
        return nullptr;
    if (search->anyLocked()) {
        if ((status = unlock(service, search->items, nullptr)) != KeychainStatus::success)
            return nullptr;
        search = std::make_unique<Search>(service, attributes.table());
    }
    return search;
}

void wipeAll(QList<QByteArray>& values)
{
    for (QByteArray& value : values)
        secureWipe(value);
    values.clear();
}

bool needsUserPresence(SecretItem* item)
{
    // An item that cannot tell is treated as the stricter kind.
    return hasAttribute(item, accessControlAttribute, userPresenceValue).value_or(true);
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(QString defaultAccessGroup)
    : m_defaultAccessGroup(std::move(defaultAccessGroup))
{
}

SecretServiceKeychain::~SecretServiceKeychain()
{
    if (m_service)
        g_object_unref(m_service);
}

SecretService* SecretServiceKeychain::openService(KeychainStatus& status)
{
    std::lock_guard lock(m_serviceMutex);
    status = KeychainStatus::success;
    const QByteArray owner = currentOwner();
    if (m_service && !owner.isEmpty() && owner == m_owner)
        return static_cast<SecretService*>(g_object_ref(m_service));
    if (m_service) {
        g_object_unref(m_service);
        m_service = nullptr;
    }
    GPtr<GError, freeError> error;
    m_service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error.value);
    if (!m_service) {
        status = error.value && error.value->domain == SECRET_ERROR ? statusForError(error.value)
                                                                    : KeychainStatus::missingEntitlement;
        return nullptr;
    }
    // Opening may have started the daemon.
    m_owner = owner.isEmpty() ? currentOwner() : owner;
    return static_cast<SecretService*>(g_object_ref(m_service));
}

KeychainStatus SecretServiceKeychain::probe(const KeychainQuery& query)
{
    KeychainStatus status;
    ServicePtr service { openService(status) };
    if (!service.value)
        return status;
    const Attributes attributes(query, query.accessGroup);
    return Search(service.value, attributes.table()).status;
}

KeychainStatus SecretServiceKeychain::add(const KeychainQuery& query, QByteArrayView value, KeychainAccess access)
{
    std::lock_guard lock(m_writeMutex);
    KeychainStatus status;
    ServicePtr service { openService(status) };
    if (!service.value)
        return status;

    // Whatever might be the item already, locked or not, is left exactly as it is.
    Attributes attributes(query, query.accessGroup.value_or(m_defaultAccessGroup));
    const auto existing = [&] {
        const Search search(service.value, attributes.table());
        if (search.status == KeychainStatus::success)
            return KeychainStatus::duplicateItem;
        return search.status == KeychainStatus::itemNotFound ? KeychainStatus::success : search.status;
    };
    if ((status = existing()) != KeychainStatus::success)
        return status;

    GPtr<GError, freeError> error;
    GPtr<SecretCollection, unrefCollection> collection { secret_collection_for_alias_sync(
        service.value, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error.value) };
    if (!collection.value && !error.value) {
        // A keyring without a default collection: the keyring asks for the new one's password.
        collection.value = secret_collection_create_sync(service.value, "Login", SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_CREATE_NONE, nullptr, &error.value);
    }
    if (!collection.value)
        return error.value ? statusForError(error.value) : KeychainStatus::authFailed;
    if (secret_collection_get_locked(collection.value)) {
        GList single { collection.value, nullptr, nullptr };
        GPtr<GError, freeError> unlockError;
        if (secret_service_unlock_sync(service.value, &single, nullptr, nullptr, &unlockError.value) < 1)
            return unlockError.value ? statusForError(unlockError.value) : KeychainStatus::userCanceled;
        // Unlocked, the keyring may show items it hid before: look again before adding.
        if ((status = existing()) != KeychainStatus::success)
            return status;
    }
    if (access == KeychainAccess::userPresence)
        attributes.put(accessControlAttribute, QString::fromLatin1(userPresenceValue));

    // secret_value_new copies into the library's non-pageable memory, which it wipes on release.
    SecretValue* secret = secret_value_new(value.data(), value.size(), "application/octet-stream");
    const QByteArray label = QStringLiteral("Moravelle: %1").arg(query.account).toUtf8();
    // Created, never stored over: the library's store call would replace an item with equal
    // attributes.
    SecretItem* created = secret_item_create_sync(collection.value, schema(), attributes.table(), label.constData(),
                                                  secret, SECRET_ITEM_CREATE_NONE, nullptr, &error.value);
    secret_value_unref(secret);
    if (!created)
        return error.value ? statusForError(error.value) : KeychainStatus::authFailed;
    g_object_unref(created);
    return KeychainStatus::success;
}

KeychainReadResult SecretServiceKeychain::read(const KeychainQuery& query, const AuthenticationContext* context)
{
    KeychainReadResult result;
    ServicePtr service { openService(result.status) };
    if (!service.value)
        return result;
    const Attributes attributes(query, query.accessGroup);
    const bool authenticated = context && context->isAuthenticated();
    const bool mayPrompt = !(context && context->interactionNotAllowed());

    std::optional<Search> search;
    search.emplace(service.value, attributes.table());
    if ((result.status = search->status) != KeychainStatus::success)
        return result;
    SecretItem* item = search->items.front();
    if (!authenticated && needsUserPresence(item)) {
        result.status = mayPrompt ? KeychainStatus::authFailed : KeychainStatus::interactionNotAllowed;
        return result;
    }
    if (secret_item_get_locked(item)) {
        if (!mayPrompt) {
            result.status = KeychainStatus::interactionNotAllowed;
            return result;
        }
        // May show the keyring's own unlock prompt; ending the context dismisses it.
        GPtr<GCancellable, unrefCancellable> cancellable { g_cancellable_new() };
        if (context) {
            GCancellable* toCancel = cancellable.value;
            if (!context->setPromptDismissal([toCancel] { g_cancellable_cancel(toCancel); })) {
                result.status = KeychainStatus::userCanceled;
                return result;
            }
        }
        result.status = unlock(service.value, { item }, cancellable.value);
        if (context)
            context->setPromptDismissal(nullptr);
        if (result.status != KeychainStatus::success)
            return result;
        // Unlocked, the item shows its real attributes: decide again on those.
        search.emplace(service.value, attributes.table());
        if (search->confirmed.empty()) {
            result.status = KeychainStatus::itemNotFound;
            return result;
        }
        item = search->confirmed.front();
        if (!authenticated && needsUserPresence(item)) {
            result.status = KeychainStatus::authFailed;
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

KeychainReadAllResult SecretServiceKeychain::readAll(const QString& serviceName)
{
    KeychainReadAllResult result;
    ServicePtr service { openService(result.status) };
    if (!service.value)
        return result;
    const Attributes attributes(KeychainQuery { serviceName, QString(), std::nullopt }, std::nullopt,
                                Attributes::Account::emptyMatchesAny);
    const Search search(service.value, attributes.table());
    if (search.status == KeychainStatus::itemNotFound) {
        result.status = KeychainStatus::success;
        return result;
    }
    if ((result.status = search.status) != KeychainStatus::success)
        return result;
    // Whatever a locked collection holds is unknown: an empty list would read as "none".
    if (search.anyLocked()) {
        result.status = KeychainStatus::interactionNotAllowed;
        return result;
    }
    GList* list = nullptr;
    for (SecretItem* item : search.confirmed) {
        if (!needsUserPresence(item))
            list = g_list_prepend(list, item);
    }
    list = g_list_reverse(list);
    GPtr<GError, freeError> error;
    const bool loaded = !list || secret_item_load_secrets_sync(list, nullptr, &error.value);
    for (GList* entry = list; loaded && entry; entry = entry->next) {
        SecretValue* secret = secret_item_get_secret(static_cast<SecretItem*>(entry->data));
        if (!secret) {
            result.status = KeychainStatus::interactionNotAllowed;
            break;
        }
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret, &length);
        result.values.append(QByteArray(bytes, static_cast<qsizetype>(length)));
        secret_value_unref(secret);
    }
    g_list_free(list);
    if (!loaded)
        result.status = statusForError(error.value);
    if (result.status != KeychainStatus::success)
        wipeAll(result.values);
    return result;
}

KeychainStatus SecretServiceKeychain::update(const KeychainQuery& query, QByteArrayView value)
{
    std::lock_guard lock(m_writeMutex);
    KeychainStatus status;
    ServicePtr service { openService(status) };
    if (!service.value)
        return status;
    const Attributes attributes(query, query.accessGroup);
    const std::unique_ptr<Search> search = unlockedSearch(service.value, attributes, status);
    if (!search)
        return status;
    if (search->confirmed.empty())
        return KeychainStatus::itemNotFound;
    if (std::any_of(search->confirmed.begin(), search->confirmed.end(), needsUserPresence))
        return KeychainStatus::authFailed;
    SecretValue* secret = secret_value_new(value.data(), value.size(), "application/octet-stream");
    for (SecretItem* item : search->confirmed) {
        GPtr<GError, freeError> error;
        if (!secret_item_set_secret_sync(item, secret, nullptr, &error.value)) {
            secret_value_unref(secret);
            return statusForError(error.value);
        }
    }
    secret_value_unref(secret);
    return KeychainStatus::success;
}

KeychainStatus SecretServiceKeychain::remove(const KeychainQuery& query)
{
    std::lock_guard lock(m_writeMutex);
    KeychainStatus status;
    ServicePtr service { openService(status) };
    if (!service.value)
        return status;
    const Attributes attributes(query, query.accessGroup, Attributes::Account::emptyMatchesAny);
    const std::unique_ptr<Search> search = unlockedSearch(service.value, attributes, status);
    if (!search)
        return status;
    if (search->confirmed.empty())
        return KeychainStatus::itemNotFound;
    for (SecretItem* item : search->confirmed) {
        GPtr<GError, freeError> error;
        if (!secret_item_delete_sync(item, nullptr, &error.value))
            return statusForError(error.value);
    }
    return KeychainStatus::success;
}
