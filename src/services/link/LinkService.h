#pragma once

#include "platform/keychain/Keychain.h"
#include "services/link/PairedDevice.h"
#include "services/link/pairing/LinkPairingCode.h"
#include "services/link/pairing/LinkPairingStore.h"
#include "services/link/pairing/LinkSecret.h"
#include "services/link/proximity/ProximityMonitor.h"
#include "services/link/session/LinkSession.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class QSslSocket;
class ServiceAdvertiser;
class TransferChannel;

// The device link: the paired phones, a listener for each of them while the vault is unlocked,
// the pairing offer, the one connection with a phone and how near the paired phones are. Main
// thread.
class LinkService : public QObject
{
    Q_OBJECT
public:
    struct Status
    {
        enum Kind
        {
            connected,
            inactive,
            notPaired,
            waiting,
        };
        Kind kind = inactive;
        // The connected phone.
        std::optional<PairedDevice> device;
        bool operator==(const Status&) const = default;
    };

    // What the service is made of.
    struct Configuration
    {
        Configuration(LinkPairingStore pairingStore, QUuid id, QString name)
            : store(std::move(pairingStore))
            , deviceID(id)
            , deviceName(std::move(name))
        {
        }

        LinkPairingStore store;
        // This computer on the link.
        QUuid deviceID;
        QString deviceName;
        // Admits only connections over peer-to-peer Wi-Fi, which Linux does not have: off here.
        bool requiresPeerToPeer = false;
        // Each listener is announced on the local network through `advertiser`.
        bool advertises = true;
        std::shared_ptr<ServiceAdvertiser> advertiser;
        LinkSession::MakeArchive makeArchive;
        LinkSession::RestoreArchive restoreArchive;
        // Where incoming archives are written.
        QString temporaryFolder;
        LinkSession::Limits sessionLimits;
        // The radio the proximity monitor listens with; none leaves the service without one.
        ProximityMonitor::ScannerFactory makeScanner;
        // Where the listeners listen; tests keep them on the loopback.
        QHostAddress listenAddress = QHostAddress::Any;
        // A peer that finished the TLS handshake but has not sent its hello loses the connection
        // after this.
        std::chrono::milliseconds helloLimit { std::chrono::seconds(10) };
    };
    // Connections of one listener that are still in their handshake; more are refused at once.
    static constexpr int handshakesPerListener = 4;

    // The keyring service of this application's pairings.
    static QString standardPairingService();

    // Inactive; the pairings are read from the keyring meanwhile, and the service starts and
    // stops as the vault unlocks and locks.
    explicit LinkService(Configuration configuration, QObject* parent = nullptr);
    ~LinkService() override;

    Status status() const;
    // As the keyring gave them, earliest first; a phone moves to the end when it connects again.
    const QList<PairedDevice>& pairings() const { return m_pairings; }
    // How the last read of the keyring went: a locked or unreachable keyring leaves `pairings`
    // empty without meaning that no phone is paired.
    KeychainStatus pairingStoreStatus() const { return m_pairingStoreStatus; }
    // True until the first read of the keyring has ended.
    bool isLoadingPairings() const { return m_loading > 0; }
    const std::optional<LinkPairingCode>& pairingCode() const { return m_pairingCode; }
    LinkSession* session() const { return m_session; }
    const std::optional<PairedDevice>& connectedDevice() const { return m_connectedDevice; }
    bool isActive() const { return m_isActive; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    ProximityMonitor* proximity() const { return m_proximity; }
    // Replaces the monitor (the service's own until then) and hands it the pairings.
    void setProximity(ProximityMonitor* monitor);
    const LinkPairingStore& store() const { return m_configuration.store; }
    // The port of each listener that is listening.
    const QHash<LinkSecret, quint16>& ports() const { return m_ports; }
    bool isListening(const LinkSecret& secret) const { return m_listeners.contains(secret); }
    // Connections of that listener still in their handshake.
    int pendingHandshakes(const LinkSecret& secret) const;

    // Listens for every paired phone. Called on unlock.
    void start();
    // Ends every listener, the offer and the connection; the pairings stay. Called on lock and by
    // erase-all.
    void stop();
    // The open offer, made and listened for when none is open.
    LinkPairingCode beginPairing();
    void cancelPairing();
    // Deletes the device's pairing item, then drops it from `pairings`, ends its listener and its
    // connection. When the keyring keeps the item the device stays paired (it would still be
    // trusted) and the keyring's status is returned; success otherwise, also when it was gone.
    KeychainStatus forget(const QUuid& device);

signals:
    void pairingsChanged();
    void pairingStoreStatusChanged();
    // isLoadingPairings changed.
    void loadingChanged();
    void pairingCodeChanged();
    void sessionChanged();
    void connectedDeviceChanged();
    void isActiveChanged();
    void lastErrorChanged();
    void proximityChanged();
    // stop() ended everything.
    void stopped();

private:
    struct Listener;
    struct Handshake;

    void observeVaultLock();
    void loadPairings(bool thenListen);
    void setPairings(const QList<PairedDevice>& pairings);
    void setPairingCode(const std::optional<LinkPairingCode>& code);
    void setSession(LinkSession* session);
    void setConnectedDevice(const std::optional<PairedDevice>& device);
    void setActive(bool active);
    void setLastError(const std::optional<QString>& text);

    void startListener(const LinkSecret& secret);
    void removeListener(const LinkSecret& secret);
    void accept(QSslSocket* socket, const LinkSecret& secret);
    // The steps of a handshake after each wait: true while the service is active and the
    // connection's listener is still the one for its secret.
    bool stillWanted(const Handshake& handshake) const;
    void refuse(Handshake& handshake, const std::optional<QString>& error);
    void receiveHello(const std::shared_ptr<Handshake>& handshake);
    void admit(const std::shared_ptr<Handshake>& handshake, const TransferHello& hello);
    void finishHandshake(const std::shared_ptr<Handshake>& handshake, const PairedDevice& record);
    void runSession(const std::shared_ptr<Handshake>& handshake, const PairedDevice& record);
    void closeSession(LinkSession* session);

    void attachProximity();
    void updateProximity();
    void nearChanged(const QUuid& device, bool isNear);

    Configuration m_configuration;
    QList<PairedDevice> m_pairings;
    KeychainStatus m_pairingStoreStatus = KeychainStatus::success;
    int m_loading = 0;
    // Loads started before the last start or stop are stale when they end.
    quint64 m_loadGeneration = 0;
    std::optional<LinkPairingCode> m_pairingCode;
    QPointer<LinkSession> m_session;
    std::optional<PairedDevice> m_connectedDevice;
    bool m_isActive = false;
    std::optional<QString> m_lastError;
    std::unique_ptr<ProximityMonitor> m_ownProximity;
    QPointer<ProximityMonitor> m_proximity;
    QHash<LinkSecret, std::shared_ptr<Listener>> m_listeners;
    QHash<LinkSecret, quint16> m_ports;
};
