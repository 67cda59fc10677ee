#include "services/link/LinkService.h"

#include "platform/keychain/KeychainCall.h"
#include "vault/lifecycle/VaultKeyStore.h"

LinkService::LinkService(QString pairingService, std::shared_ptr<Keychain> keychain, QObject* parent)
    : QObject(parent)
    , m_pairingService(std::move(pairingService))
    , m_keychain(std::move(keychain))
{
    Q_ASSERT(m_keychain);
}

QString LinkService::standardPairingService()
{
    const QString identifier = VaultKeyStore::bundleIdentifier;
    return (identifier.isEmpty() ? QStringLiteral("Moravelle") : identifier) + QStringLiteral(".link-pairing");
}

KeychainQuery LinkService::pairingQuery(const PairedDevice& device) const
{
    return { m_pairingService, device.id.toString(QUuid::WithoutBraces).toUpper(), std::nullopt };
}

void LinkService::setPairings(const QList<PairedDevice>& pairings)
{
    if (m_pairings == pairings)
        return;
    m_pairings = pairings;
    emit pairingsChanged();
}

void LinkService::setConnectedDevice(const std::optional<PairedDevice>& device)
{
    if (m_connectedDevice == device)
        return;
    m_connectedDevice = device;
    emit connectedDeviceChanged();
}

void LinkService::setProximity(ProximityMonitor* monitor)
{
    if (m_proximity == monitor)
        return;
    if (m_proximity)
        disconnect(m_proximity, nullptr, this, nullptr);
    m_proximity = monitor;
    if (monitor) {
        connect(monitor, &ProximityMonitor::readingsChanged, this, &LinkService::proximityChanged);
        connect(monitor, &QObject::destroyed, this, &LinkService::proximityChanged);
    }
    emit proximityChanged();
}

void LinkService::stop()
{
    setProximity(nullptr);
    setConnectedDevice(std::nullopt);
    emit stopped();
}

KeychainStatus LinkService::forget(const QUuid& device)
{
    const auto found = std::find_if(m_pairings.cbegin(), m_pairings.cend(),
                                    [&](const PairedDevice& paired) { return paired.id == device; });
    if (found == m_pairings.cend())
        return KeychainStatus::success;
    const KeychainQuery query = pairingQuery(*found);
    const KeychainStatus status = keychainCall([&] { return m_keychain->remove(query); });
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        return status;
    QList<PairedDevice> kept = m_pairings;
    kept.removeIf([&](const PairedDevice& paired) { return paired.id == device; });
    setPairings(kept);
    if (m_connectedDevice && m_connectedDevice->id == device)
        setConnectedDevice(std::nullopt);
    return KeychainStatus::success;
}
