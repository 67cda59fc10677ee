#pragma once

#include "platform/auth/AuthenticationContext.h"
#include "platform/keychain/Keychain.h"

#include <QByteArray>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

// An in-memory keychain with the same rules as the real one: adds never replace, probes never
// prompt, userPresence items need an authenticated context. Items come in the order of their
// service, account and group.
class FakeKeychain : public Keychain
{
public:
    struct Item
    {
        QByteArray value;
        KeychainAccess access = KeychainAccess::unrestricted;
    };
    using Key = std::tuple<QString, QString, QString>; // service, account, group

    static inline const QString defaultGroup = QStringLiteral("default-group");

    KeychainStatus probe(const KeychainQuery& query) override
    {
        std::lock_guard lock(mutex);
        ++probes;
        if (failure)
            return *failure;
        return find(query) ? (probeStatus ? *probeStatus : KeychainStatus::success) : KeychainStatus::itemNotFound;
    }

    KeychainStatus add(const KeychainQuery& query, QByteArrayView value, KeychainAccess access) override
    {
        std::lock_guard lock(mutex);
        ++adds;
        if (failure)
            return *failure;
        const Key key { query.service, query.account, query.accessGroup.value_or(defaultGroup) };
        if (items.count(key))
            return KeychainStatus::duplicateItem;
        items[key] = Item { value.toByteArray(), access };
        return KeychainStatus::success;
    }

    KeychainReadResult read(const KeychainQuery& query, const AuthenticationContext* context) override
    {
        std::lock_guard lock(mutex);
        ++reads;
        if (failure)
            return { *failure, {} };
        const Item* item = find(query);
        if (!item)
            return { KeychainStatus::itemNotFound, {} };
        if (item->access == KeychainAccess::userPresence && !(context && context->isAuthenticated()))
            return { KeychainStatus::authFailed, {} };
        return { KeychainStatus::success, item->value };
    }

    KeychainReadAllResult readAll(const QString& service) override
    {
        std::lock_guard lock(mutex);
        ++reads;
        if (failure)
            return { *failure, {} };
        KeychainReadAllResult result { KeychainStatus::success, {} };
        for (const auto& [key, item] : items) {
            if (std::get<0>(key) == service && item.access == KeychainAccess::unrestricted)
                result.values.append(item.value);
        }
        return result;
    }

    KeychainStatus update(const KeychainQuery& query, QByteArrayView value) override
    {
        std::lock_guard lock(mutex);
        ++updates;
        if (failure)
            return *failure;
        std::vector<Item*> matching;
        for (auto& [key, item] : items) {
            if (matches(key, query))
                matching.push_back(&item);
        }
        if (matching.empty())
            return KeychainStatus::itemNotFound;
        for (const Item* item : matching) {
            if (item->access == KeychainAccess::userPresence)
                return KeychainStatus::authFailed;
        }
        for (Item* item : matching)
            item->value = value.toByteArray();
        return KeychainStatus::success;
    }

    KeychainStatus remove(const KeychainQuery& query) override
    {
        std::lock_guard lock(mutex);
        ++removes;
        if (failure)
            return *failure;
        bool removed = false;
        for (auto it = items.begin(); it != items.end();) {
            if (matches(it->first, query, query.account.isEmpty() && !query.service.isEmpty())) {
                it = items.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
        return removed ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }

    void put(const QString& service, const QString& account, const QByteArray& value,
             KeychainAccess access = KeychainAccess::userPresence)
    {
        std::lock_guard lock(mutex);
        items[Key { service, account, defaultGroup }] = Item { value, access };
    }
    std::optional<QByteArray> value(const QString& service, const QString& account)
    {
        std::lock_guard lock(mutex);
        const Item* item = find(KeychainQuery { service, account, std::nullopt });
        return item ? std::optional(item->value) : std::nullopt;
    }

    std::mutex mutex;
    std::map<Key, Item> items;
    // Every call reports this instead of doing anything.
    std::optional<KeychainStatus> failure;
    // What a probe that finds the item reports (a locked keyring: interactionNotAllowed).
    std::optional<KeychainStatus> probeStatus;
    int probes = 0;
    int adds = 0;
    int reads = 0;
    int updates = 0;
    int removes = 0;

private:
    static bool matches(const Key& key, const KeychainQuery& query, bool anyAccount = false)
    {
        return (query.service.isEmpty() || std::get<0>(key) == query.service)
            && (anyAccount || std::get<1>(key) == query.account)
            && (!query.accessGroup || std::get<2>(key) == *query.accessGroup);
    }
    const Item* find(const KeychainQuery& query) const
    {
        for (const auto& [key, item] : items) {
            if (matches(key, query))
                return &item;
        }
        return nullptr;
    }
};
