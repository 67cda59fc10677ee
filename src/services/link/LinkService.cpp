/*
 * Listens on a port of its own for each pairing secret while the service is active, and turns an
 * incoming connection into a LinkSession. A connection passes through accept, receiveHello, admit,
 * finishHandshake and runSession. Between these steps the code waits on futures, so the
 * continuations ask stillWanted before going on: a lock, a forgotten phone or a cancelled offer
 * may have come in between. The map m_listeners decides what is still wanted, and m_loadGeneration
 * makes keyring answers from before the last start or stop count for nothing.
 */
#include "services/link/LinkService.h"

#include "common/Clock.h"
#include "common/WorkerTask.h"
#include "platform/dnssd/ServiceAdvertiser.h"
#include "platform/keychain/KeychainCall.h"
#include "platform/keychain/KeychainError.h"
#include "services/backup/BackupCrypto.h"
#include "services/link/LinkErrorMessage.h"
#include "services/link/channel/TransferChannel.h"
#include "services/link/pairing/LinkProtocol.h"
#include "services/link/wire/TransferError.h"
#include "services/link/wire/TransferMessage.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/lifecycle/VaultKeyStore.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

Q_LOGGING_CATEGORY(linkLog, "moravelle.link")

namespace linkservice {

// Ends the connection from the event loop, never from inside the call that decided it: its
// signals run the futures of the channel, whose continuations may be what is calling here.
void abortLater(QSslSocket* socket)
{
    // The call is queued on the socket itself, so it is dropped if the socket is deleted first.
    if (socket)
        QMetaObject::invokeMethod(socket, &QAbstractSocket::abort, Qt::QueuedConnection);
}

} // namespace linkservice

using linkservice::abortLater;

// What serves one secret. The map holds it by shared_ptr and handshakes only weakly, so taking it
// out of the map ends it along with its server and announcement.
struct LinkService::Listener
{
    // Declared before the advertisement and so destroyed after it: the announcement object goes
    // before the port it names is closed.
    std::unique_ptr<QSslServer> server;
    std::unique_ptr<ServiceAdvertisement> advertisement;
    // Connections still in their handshake.
    int handshakes = 0;
    // An entry turns null when its socket is deleted; Handshake::release sweeps such entries out.
    QList<QPointer<QSslSocket>> pending;

    // A listener that goes takes the handshakes it started with it.
    ~Listener()
    {
        for (const QPointer<QSslSocket>& socket : std::as_const(pending))
            abortLater(socket);
    }
};

// One incoming connection until its session starts or it is refused.
struct LinkService::Handshake
{
    // Weak, so that a handshake under way cannot keep a removed listener open. A failed lock tells
    // it that the listener is gone.
    std::weak_ptr<Listener> listener;
    LinkSecret secret;
    // Null once runSession has moved it into the session or refuse has let go of it.
    std::unique_ptr<TransferChannel> channel;
    // Kept apart from the channel because refuse gives up the channel before it calls release,
    // which needs the socket to find its entry in `pending`.
    QPointer<QSslSocket> socket;
    std::unique_ptr<QTimer> helloLimit;
    // The phone's hello, once it came.
    TransferHello peer;
    // True while this connection takes up one of the listener's places. Both refuse and runSession
    // call release, and the destructor calls it again, yet only one place may be given back.
    bool counted = true;

    // Frees its place among the listener's handshakes, once.
    void release()
    {
        if (!counted)
            return;
        counted = false;
        if (const std::shared_ptr<Listener> owner = listener.lock()) {
            --owner->handshakes;
            owner->pending.removeAll(socket);
            owner->pending.removeAll(nullptr);
        }
    }
    ~Handshake()
    {
        release();
        // The last reference may go inside one of the channel's own callbacks, which go on using
        // the channel and its promises after the callback returns.
        if (channel)
            channel.release()->deleteLater();
    }
};

// With an empty bundle identifier the result is "Moravelle.link-pairing".
QString LinkService::standardPairingService()
{
    const QString identifier = VaultKeyStore::bundleIdentifier;
    return (identifier.isEmpty() ? QStringLiteral("Moravelle") : identifier) + QStringLiteral(".link-pairing");
}

LinkService::LinkService(Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
{
    // Reads the known phones without opening listeners; those wait for start, which reads the
    // keyring again.
    loadPairings(false);
    if (m_configuration.makeScanner) {
        m_ownProximity = std::make_unique<ProximityMonitor>(m_configuration.makeScanner);
        setProximity(m_ownProximity.get());
    }
    // Only the signals are watched, so a vault that is already unlocked at this moment starts
    // nothing here.
    observeVaultLock();
}

LinkService::~LinkService()
{
    // Its own monitor goes with it; that is no news for the screens watching this service, which
    // would read members already gone.
    if (m_proximity)
        disconnect(m_proximity, nullptr, this, nullptr);
    m_ownProximity.reset();
}

// Worked out anew from the fields at each call. Being inactive outranks everything else, and an
// open pairing offer does not show: without pairings the answer stays notPaired until a phone has
// been saved.
LinkService::Status LinkService::status() const
{
    if (!m_isActive)
        return { Status::inactive, std::nullopt };
    if (m_connectedDevice)
        return { Status::connected, m_connectedDevice };
    return { m_pairings.isEmpty() ? Status::notPaired : Status::waiting, std::nullopt };
}

void LinkService::observeVaultLock()
{
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidUnlock, this, &LinkService::start);
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, &LinkService::stop);
}

// Reads the keyring on a worker and applies the answer on return. Reads may overlap, as the
// constructor's and that of start do, so m_loading counts them and loadingChanged is emitted only
// when the count leaves zero or comes back to it.
void LinkService::loadPairings(bool thenListen)
{
    if (m_loading++ == 0)
        emit loadingChanged();
    // Remembered at the time of asking. If start raises the number from 0 to 1 while the
    // constructor's read is under way, that read returns with 0 and is dropped.
    const quint64 generation = m_loadGeneration;
    WorkerTask::run(
        this, [store = m_configuration.store] { return store.load(); },
        [this, generation, thenListen](WorkerOutcome<LinkPairingStore::Loaded> outcome) {
            // Lowers the count on the early return below as well; otherwise a dropped answer would
            // leave the service loading for good.
            const auto ended = qScopeGuard([this] {
                if (--m_loading == 0)
                    emit loadingChanged();
            });
            if (generation != m_loadGeneration)
                return;
            // A read that threw is treated as a keyring failure with no devices, so it replaces
            // nothing in m_pairings.
            const LinkPairingStore::Loaded loaded
                = outcome.failed() ? LinkPairingStore::Loaded { KeychainStatus::internalFailure, {} } : outcome.value();
            if (m_pairingStoreStatus != loaded.status) {
                m_pairingStoreStatus = loaded.status;
                emit pairingStoreStatusChanged();
            }
            // A keyring that cannot be read says nothing about the phones: the ones known stay.
            if (loaded.status == KeychainStatus::success)
                setPairings(loaded.devices);
            // This happens after a failed read too: listeners then open for the phones already
            // known. The activity is checked again because it may have changed during the read.
            if (thenListen && m_isActive) {
                for (const PairedDevice& device : std::as_const(m_pairings))
                    startListener(device.secret);
                updateProximity();
            }
        });
}

void LinkService::start()
{
    if (m_isActive)
        return;
    // Must come before the listeners, as startListener does nothing while the service is inactive.
    setActive(true);
    // Raised before the new read takes its copy, so that this read counts and earlier ones do not.
    ++m_loadGeneration;
    // The keyring is read again at every start; the listeners follow once it has answered.
    loadPairings(true);
}

// Takes everything down but the list of pairings, which stays for the screens. The signal
// `stopped` comes last, when no session or listener is left.
void LinkService::stop()
{
    // Goes first, so that a slot or continuation running from here on finds the service inactive
    // and cannot open a listener or continue a handshake.
    setActive(false);
    ++m_loadGeneration;
    if (m_proximity)
        m_proximity->stop();
    cancelPairing();
    // The session is taken out of m_session before it is closed. The continuation in runSession
    // then sees that it is no longer the current one and merely deletes it.
    LinkSession* current = m_session;
    setSession(nullptr);
    setConnectedDevice(std::nullopt);
    if (current)
        closeSession(current);
    // Destroying the listeners also aborts the connections still in their handshakes.
    m_listeners.clear();
    m_ports.clear();
    emit stopped();
}

// Returns the open offer if there is one, so repeated calls show the same code. Meant to be called
// while active, since startListener opens nothing otherwise.
LinkPairingCode LinkService::beginPairing()
{
    if (m_pairingCode)
        return *m_pairingCode;
    LinkPairingCode code { LinkSecret(BackupCrypto::randomBytes()), m_configuration.deviceID,
                           m_configuration.deviceName };
    setPairingCode(code);
    startListener(code.secret);
    return code;
}

void LinkService::cancelPairing()
{
    if (!m_pairingCode)
        return;
    // Copied before the offer is cleared, because the secret is still needed to find the listener.
    const LinkSecret secret = m_pairingCode->secret;
    setPairingCode(std::nullopt);
    // A secret that a saved pairing uses keeps its listener and its port.
    const bool taken = std::any_of(m_pairings.cbegin(), m_pairings.cend(),
                                   [&](const PairedDevice& device) { return device.secret == secret; });
    if (taken)
        return;
    removeListener(secret);
    m_ports.remove(secret);
}

// Removes the phone from the keyring first and touches the state in memory only when that worked,
// so a failure leaves the pairing, its listener and its session as they were. An unknown id counts
// as success.
KeychainStatus LinkService::forget(const QUuid& device)
{
    const auto found = std::find_if(m_pairings.cbegin(), m_pairings.cend(),
                                    [&](const PairedDevice& paired) { return paired.id == device; });
    if (found == m_pairings.cend())
        return KeychainStatus::success;
    // A copy, because setPairings replaces the list that `found` points into while the secret is
    // still needed.
    const PairedDevice forgotten = *found;
    const LinkPairingStore& store = m_configuration.store;
    const KeychainStatus status = keychainCall([&] { return store.remove(forgotten); });
    if (status != KeychainStatus::success)
        return status;
    QList<PairedDevice> kept = m_pairings;
    kept.removeIf([&](const PairedDevice& paired) { return paired.id == device; });
    setPairings(kept);
    removeListener(forgotten.secret);
    updateProximity();
    if (m_connectedDevice && m_connectedDevice->id == device) {
        LinkSession* current = m_session;
        setSession(nullptr);
        setConnectedDevice(std::nullopt);
        if (current)
            closeSession(current);
    }
    return KeychainStatus::success;
}

// Watches the given monitor in place of the former one, which is disconnected and stopped. Null is
// allowed and leaves the service without one. Ownership stays with the caller.
void LinkService::setProximity(ProximityMonitor* monitor)
{
    if (m_proximity == monitor)
        return;
    if (m_proximity) {
        disconnect(m_proximity, nullptr, this, nullptr);
        if (m_proximity != monitor)
            m_proximity->stop();
    }
    m_proximity = monitor;
    attachProximity();
    emit proximityChanged();
}

void LinkService::attachProximity()
{
    if (!m_proximity)
        return;
    connect(m_proximity, &ProximityMonitor::nearChanged, this, &LinkService::nearChanged);
    connect(m_proximity, &ProximityMonitor::readingsChanged, this, &LinkService::proximityChanged);
    connect(m_proximity, &QObject::destroyed, this, &LinkService::proximityChanged);
    updateProximity();
}

// Gives the monitor the current list, so it has to be called again after the pairings change;
// otherwise it would go on with the old one.
void LinkService::updateProximity()
{
    if (!m_proximity)
        return;
    if (m_isActive)
        m_proximity->monitor(m_pairings);
    else
        m_proximity->stop();
}

// Passes on changes of the connected phone only. The value a session begins with is sent by
// runSession.
void LinkService::nearChanged(const QUuid& device, bool isNear)
{
    if (m_connectedDevice && m_connectedDevice->id == device && m_session)
        m_session->sendProximity(isNear);
}

// Opens a listener for the secret unless it has one already. It enters the map only at the end, so
// a failed listen leaves no entry behind and a later call can try again.
void LinkService::startListener(const LinkSecret& secret)
{
    if (!m_isActive || m_listeners.contains(secret))
        return;
    auto listener = std::make_shared<Listener>();
    listener->server = std::make_unique<QSslServer>();
    // Set before listening, so that no connection is met without the parameters derived from this
    // secret.
    TransferChannel::parameters(secret).applyTo(*listener->server);
    // The signal comes when encryption begins, not when it is complete, so accept also counts
    // connections that have yet to prove they know the secret. The lambda holds the secret rather
    // than the listener, which would otherwise keep itself alive.
    connect(listener->server.get(), &QSslServer::startedEncryptionHandshake, this,
            [this, secret](QSslSocket* socket) { accept(socket, secret); });
    // Port 0 lets the system choose a free one; the number it chose is read back below for the
    // announcement.
    if (!listener->server->listen(m_configuration.listenAddress, 0)) {
        qCWarning(linkLog) << "A link listener could not listen:" << listener->server->errorString();
        return;
    }
    const quint16 port = listener->server->serverPort();
    m_ports.insert(secret, port);
    if (m_configuration.advertises && m_configuration.advertiser) {
        listener->advertisement = m_configuration.advertiser->advertise(
            secret.serviceName(), QString::fromLatin1(LinkProtocol::serviceType), port);
        // The phone looks for exactly this name; a taken one cannot be worked around.
        connect(listener->advertisement.get(), &ServiceAdvertisement::failed, this, [](const QString& reason) {
            qCWarning(linkLog) << "A link listener could not be announced:" << reason;
        });
    }
    m_listeners.insert(secret, std::move(listener));
}

void LinkService::removeListener(const LinkSecret& secret)
{
    // Connections already taken live on in their handshakes, which then find their listener gone.
    m_listeners.remove(secret);
}

int LinkService::pendingHandshakes(const LinkSecret& secret) const
{
    const std::shared_ptr<Listener> listener = m_listeners.value(secret);
    return listener ? listener->handshakes : 0;
}

// Compares the listener itself and not just the secret. After a stop and a start the same secret
// has a new listener, and a handshake begun under the old one must not go on.
bool LinkService::stillWanted(const Handshake& handshake) const
{
    const std::shared_ptr<Listener> listener = handshake.listener.lock();
    return m_isActive && listener && m_listeners.value(handshake.secret) == listener;
}

// Ends a handshake at whatever step it has reached and frees its place at once, while the
// connection and channel go later from the event loop. A second call finds no channel and no place
// to free. Without an `error` the last error stays as it was.
void LinkService::refuse(Handshake& handshake, const std::optional<QString>& error)
{
    if (handshake.helloLimit)
        handshake.helloLimit->stop();
    if (handshake.channel) {
        abortLater(handshake.channel->connection());
        // Not here: this may run inside a continuation of the channel's own futures.
        handshake.channel.release()->deleteLater();
    }
    handshake.release();
    if (error)
        setLastError(error);
}

void LinkService::accept(QSslSocket* socket, const LinkSecret& secret)
{
    const std::shared_ptr<Listener> listener = m_listeners.value(secret);
    // The limit bounds how many unproven connections one secret can hold open. Here the socket can
    // be aborted directly, as no channel has been built on it yet.
    if (!listener || listener->handshakes >= handshakesPerListener) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Counted before the Handshake exists, whose `counted` starts out true; its release takes back
    // exactly this one.
    ++listener->handshakes;
    listener->pending.append(socket);
    auto handshake = std::make_shared<Handshake>();
    handshake->listener = listener;
    handshake->secret = secret;
    handshake->socket = socket;
    handshake->channel = std::make_unique<TransferChannel>(socket);
    // The continuation's shared_ptr keeps the handshake alive between steps. It takes the future
    // rather than a result because a failure would otherwise skip it, and the refusal with it.
    handshake->channel->start().then(this, [this, handshake](QFuture<void> started) {
        try {
            started.waitForFinished();
        } catch (const TransferError& error) {
            // Anyone on the network can get this far; what they get wrong is not the user's news.
            qCInfo(linkLog) << "A link connection failed its handshake:" << error.text();
            refuse(*handshake, std::nullopt);
            return;
        } catch (...) {
            refuse(*handshake, std::nullopt);
            return;
        }
        if (!stillWanted(*handshake) || (m_configuration.requiresPeerToPeer && !handshake->channel->isPeerToPeer())) {
            refuse(*handshake, std::nullopt);
            return;
        }
        receiveHello(handshake);
    });
}

// Waits for the phone's first message, which must be its hello. The timer only aborts a connection
// that stays silent; refusing it is left to the continuation of receive.
void LinkService::receiveHello(const std::shared_ptr<Handshake>& handshake)
{
    handshake->helloLimit = std::make_unique<QTimer>();
    handshake->helloLimit->setSingleShot(true);
    // Held weakly: the limit must not keep a finished handshake alive.
    connect(handshake->helloLimit.get(), &QTimer::timeout, this, [weak = std::weak_ptr<Handshake>(handshake)] {
        if (const std::shared_ptr<Handshake> late = weak.lock()) {
            // Aborted directly, since a timer fires from the event loop and not from inside a
            // callback of the channel.
            if (late->channel && late->channel->connection())
                late->channel->connection()->abort();
        }
    });
    handshake->helloLimit->start(m_configuration.helloLimit);
    handshake->channel->receive().then(this, [this, handshake](QFuture<TransferMessage> received) {
        handshake->helloLimit->stop();
        std::optional<TransferMessage> message;
        try {
            message = received.result();
        } catch (...) {
            // The error is shown only if the handshake was still wanted; a connection cut by a
            // stop or a cancelled offer is no news.
            refuse(*handshake,
                   stillWanted(*handshake) ? std::optional(linkErrorMessage(std::current_exception())) : std::nullopt);
            return;
        }
        if (!stillWanted(*handshake)) {
            refuse(*handshake, std::nullopt);
            return;
        }
        if (const auto* hello = message->as<TransferMessage::Hello>()) {
            handshake->peer = hello->hello;
            admit(handshake, hello->hello);
            return;
        }
        // A failure message carries the phone's own text, which is passed on. Any other kind of
        // message at this point is a breach of the order.
        const TransferError error = message->as<TransferMessage::Failure>()
            ? TransferError(TransferError::remoteFailure, message->as<TransferMessage::Failure>()->text)
            : TransferError(TransferError::unexpectedMessage);
        refuse(*handshake, linkErrorMessage(std::make_exception_ptr(error)));
    });
}

// Decides by the secret who may come in: a phone already paired under it, or a new one if it
// belongs to the open offer. The record is saved to the keyring before the phone gets an answer,
// so a pairing that could not be stored is never confirmed to it.
void LinkService::admit(const std::shared_ptr<Handshake>& handshake, const TransferHello& hello)
{
    if (hello.protocolVersion != TransferHello::currentProtocolVersion) {
        refuse(*handshake,
               linkErrorMessage(std::make_exception_ptr(TransferError(TransferError::incompatibleVersion))));
        return;
    }
    const LinkSecret& secret = handshake->secret;
    const auto known = std::find_if(m_pairings.cbegin(), m_pairings.cend(),
                                    [&](const PairedDevice& device) { return device.secret == secret; });
    PairedDevice record;
    if (known != m_pairings.cend()) {
        // A phone that knows the secret but not its own identity is not the phone that paired.
        if (known->id != hello.deviceID) {
            refuse(*handshake, std::nullopt);
            return;
        }
        // The id, secret and pairing date stay; the name and platform follow what the phone now
        // says.
        record = *known;
        record.name = hello.deviceName;
        record.platform = hello.platform;
    } else if (m_pairingCode && m_pairingCode->secret == secret) {
        record = PairedDevice { hello.deviceID, hello.deviceName, hello.platform, secret, Clock::now() };
        // The offer's listener stays: it now serves this phone.
        setPairingCode(std::nullopt);
    } else {
        refuse(*handshake, std::nullopt);
        return;
    }
    // Paired again under a new secret: the old one no longer admits anybody.
    const auto earlier = std::find_if(m_pairings.cbegin(), m_pairings.cend(),
                                      [&](const PairedDevice& device) { return device.id == record.id; });
    // If phone A was paired under secret S1 and now comes with S2, the listener of S1 goes and
    // that of S2 stays. An ordinary reconnection has equal secrets and must keep its listener.
    if (earlier != m_pairings.cend() && !(earlier->secret == secret))
        removeListener(earlier->secret);

    WorkerTask::run(
        this, [store = m_configuration.store, record] { store.save(record); },
        [this, handshake, record](WorkerOutcome<void> saved) {
            if (saved.failed()) {
                refuse(*handshake, linkErrorMessage(saved.error()));
                return;
            }
            // Saving took time, and the listener may have been removed meanwhile.
            if (!stillWanted(*handshake)) {
                refuse(*handshake, std::nullopt);
                return;
            }
            // Starts from the list as it is now, not as it was before the save. Removing by id
            // first keeps one record for each phone.
            QList<PairedDevice> pairings = m_pairings;
            pairings.removeIf([&](const PairedDevice& device) { return device.id == record.id; });
            pairings.append(record);
            setPairings(pairings);
            updateProximity();
            finishHandshake(handshake, record);
        });
}

// Answers with this device's hello and starts the session only once that is sent, so no session
// message can overtake it.
void LinkService::finishHandshake(const std::shared_ptr<Handshake>& handshake, const PairedDevice& record)
{
    const TransferHello hello { TransferHello::currentProtocolVersion, m_configuration.deviceID,
                                m_configuration.deviceName, TransferHello::thisPlatform() };
    handshake->channel->send(TransferMessage::Hello { hello })
        .then(this, [this, handshake, record](QFuture<void> sent) {
            try {
                sent.waitForFinished();
            } catch (...) {
                refuse(*handshake,
                       stillWanted(*handshake) ? std::optional(linkErrorMessage(std::current_exception()))
                                               : std::nullopt);
                return;
            }
            if (!stillWanted(*handshake)) {
                refuse(*handshake, std::nullopt);
                return;
            }
            runSession(handshake, record);
        });
}

void LinkService::runSession(const std::shared_ptr<Handshake>& handshake, const PairedDevice& record)
{
    // Also takes the socket out of `pending`, so that a listener removed later does not abort the
    // running session.
    handshake->release();
    // There is one session at a time, and the newer connection wins. The old one is detached
    // before closing so that its end does not clear the new state.
    if (LinkSession* previous = m_session) {
        setSession(nullptr);
        closeSession(previous);
    }
    auto* session
        = new LinkSession(handshake->peer, std::move(handshake->channel), handshake->secret,
                          m_configuration.makeArchive, m_configuration.restoreArchive, m_configuration.temporaryFolder,
                          m_configuration.deviceName, m_configuration.sessionLimits, this);
    setSession(session);
    setConnectedDevice(record);
    setLastError(std::nullopt);
    // Sends the starting value, which is false without a monitor; nearChanged sends the later
    // ones.
    session->sendProximity(m_proximity ? m_proximity->isNear(record.id) : false);
    session->run().then(this, [this, session = QPointer<LinkSession>(session)] {
        if (!session)
            return;
        // A session that was replaced, stopped or forgotten is no longer m_session and must leave
        // the state alone.
        if (m_session == session) {
            setSession(nullptr);
            setConnectedDevice(std::nullopt);
        }
        session->deleteLater();
    });
}

// Expects the caller to have cleared m_session. The abort is queued, so close runs first, and
// deletion is left to the continuation in runSession.
void LinkService::closeSession(LinkSession* session)
{
    abortLater(session->channel().connection());
    session->close(std::make_exception_ptr(TransferError(TransferError::connectionFailed)));
}

// Like the setters below, stores the value before emitting, so that slots read the new one; an
// equal list emits nothing.
void LinkService::setPairings(const QList<PairedDevice>& pairings)
{
    if (m_pairings == pairings)
        return;
    m_pairings = pairings;
    emit pairingsChanged();
}

void LinkService::setPairingCode(const std::optional<LinkPairingCode>& code)
{
    if (m_pairingCode == code)
        return;
    m_pairingCode = code;
    emit pairingCodeChanged();
}

// Emits on every call without comparing, even when null replaces null, as in a stop without a
// session.
void LinkService::setSession(LinkSession* session)
{
    m_session = session;
    emit sessionChanged();
}

// The whole record is compared, so a changed name of the same phone is announced too.
void LinkService::setConnectedDevice(const std::optional<PairedDevice>& device)
{
    if (m_connectedDevice == device)
        return;
    m_connectedDevice = device;
    emit connectedDeviceChanged();
}

void LinkService::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    emit isActiveChanged();
}

// No text clears the error. The same text twice in a row emits only once.
void LinkService::setLastError(const std::optional<QString>& text)
{
    if (m_lastError == text)
        return;
    m_lastError = text;
    emit lastErrorChanged();
}
