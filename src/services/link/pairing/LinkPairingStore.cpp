/*
 * Turns paired-device records into JSON and keeps them as items of one keychain service, told
 * apart by account. Saving encodes a record and then updates or adds its item; loading reads the
 * whole service, decodes the values and sorts the devices. The JSON carries the link secret in
 * readable form, so the code wipes its buffers and parsed objects once they have served. The store
 * caches nothing, so what a load returns is a snapshot.
 */
#include "services/link/pairing/LinkPairingStore.h"

#include "common/Json.h"
#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "platform/keychain/KeychainError.h"

#include <algorithm>

LinkPairingStore::LinkPairingStore(QString service, std::shared_ptr<Keychain> keychain)
    : m_service(std::move(service))
    , m_keychain(std::move(keychain))
{
    Q_ASSERT(m_keychain);
}

KeychainQuery LinkPairingStore::baseQuery() const
{
    return { m_service, QString(), std::nullopt };
}

KeychainQuery LinkPairingStore::query(const PairedDevice& device) const
{
    return { m_service, UuidText::format(device.id), std::nullopt };
}

LinkPairingStore::Loaded LinkPairingStore::load() const
{
    KeychainReadAllResult found = m_keychain->readAll(m_service);
    Loaded loaded;
    // No items at all is no pairings, whichever way the keychain says it.
    loaded.status = found.status == KeychainStatus::itemNotFound ? KeychainStatus::success : found.status;
    // The loop visits all values even when the status is a failure, because wiping must not depend
    // on whether a value was decoded.
    for (QByteArray& value : found.values) {
        if (loaded.status == KeychainStatus::success) {
            if (std::optional<PairedDevice> device = decode(value))
                loaded.devices.append(std::move(*device));
        }
        secureWipe(value);
    }
    std::stable_sort(loaded.devices.begin(), loaded.devices.end(),
                     [](const PairedDevice& a, const PairedDevice& b) { return a.pairedAt < b.pairedAt; });
    return loaded;
}

void LinkPairingStore::save(const PairedDevice& device) const
{
    QByteArray json = encode(device);
    // Set up before the first keychain call, so the JSON is wiped on the throw below as well as on
    // a normal return.
    const ScopedWipe wipeJson([&] { secureWipe(json); });
    const KeychainQuery item = query(device);
    // An existing item keeps how it was created; only a missing one is added.
    KeychainStatus status = m_keychain->update(item, json);
    if (status == KeychainStatus::itemNotFound)
        status = m_keychain->add(item, json, KeychainAccess::unrestricted);
    if (status != KeychainStatus::success)
        throw KeychainError(status);
}

KeychainStatus LinkPairingStore::remove(const PairedDevice& device) const
{
    const KeychainStatus status = m_keychain->remove(query(device));
    return status == KeychainStatus::itemNotFound ? KeychainStatus::success : status;
}

KeychainStatus LinkPairingStore::removeAll() const
{
    const KeychainStatus status = m_keychain->remove(baseQuery());
    return status == KeychainStatus::itemNotFound ? KeychainStatus::success : status;
}

QByteArray LinkPairingStore::encode(const PairedDevice& device)
{
    Json::Value object = Json::Value::object();
    // Declared after the object, the guard runs while the object still exists, and only after the
    // return expression has produced the encoded bytes.
    const ScopedWipe wipeObject([&] { Json::wipe(object); });
    Json::put(object, "id", device.id);
    Json::put(object, "name", device.name);
    Json::put(object, "platform", device.platform);
    Json::put(object, "secret", device.secret.data());
    Json::put(object, "pairedAt", device.pairedAt);
    return Json::encode(object);
}

std::optional<PairedDevice> LinkPairingStore::decode(const QByteArray& json)
{
    try {
        Json::Value object = Json::decode(json);
        // When a key is missing or has the wrong type, unwinding runs this guard before the
        // handler below is entered, so a half-read record is wiped too.
        const ScopedWipe wipeObject([&] { Json::wipe(object); });
        PairedDevice device;
        device.id = Json::need(object, "id", Json::uuid);
        device.name = Json::need(object, "name", Json::string);
        device.platform = Json::need(object, "platform", Json::string);
        device.secret = LinkSecret(Json::need(object, "secret", Json::data));
        device.pairedAt = Json::need(object, "pairedAt", Json::date);
        return device;
    } catch (const std::exception&) {
        // One bad item costs only itself: of three items with one lacking "secret", load returns
        // two devices and still reports success.
        return std::nullopt;
    }
}
