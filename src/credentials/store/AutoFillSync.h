#pragma once

#include "credentials/autofill/AutoFillCredential.h"
#include "credentials/services/ServiceNameMatcher.h"
#include "platform/credentialidentities/CredentialIdentity.h"
#include "vault/crypto/SymmetricKey.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <memory>
#include <optional>

class AesGcmOpener;
class JsonWriter;
class CredentialIdentityStore;
class ModelContainer;
class PassItem;

// Keeps what the AutoFill plug-in can offer in step with the vault: after every store save and
// every unlock (debounced) it rebuilds the sealed credential snapshot and the AutoFill
// suggestions. It also turns AutoFill on and off and keeps the per-login website overrides.
// Main thread only.
class AutoFillSync : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool isEnabledInSystem READ isEnabledInSystem NOTIFY isEnabledInSystemChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
public:
    static constexpr std::chrono::milliseconds defaultSyncDelay { 300 };

    explicit AutoFillSync(std::shared_ptr<CredentialIdentityStore> identityStore, QObject* parent = nullptr);
    ~AutoFillSync() override;

    // The process-wide instance, made on first use with the system's identity store.
    static AutoFillSync& shared();
    // Replaces the process-wide instance (tests); null makes the next `shared()` build a new one.
    static void resetShared(std::unique_ptr<AutoFillSync> replacement = nullptr);

    // Where the suggestions go; erasing the vault empties it too.
    CredentialIdentityStore& identityStore() { return *m_identityStore; }

    bool isEnabled() const { return m_isEnabled; }
    bool isEnabledInSystem() const { return m_isEnabledInSystem; }
    // Null when there is nothing to report.
    QString errorMessage() const { return m_errorMessage; }

    // Remembers the container; the first call also starts observing saves and unlocks.
    void start(std::shared_ptr<ModelContainer> container);
    // A synchronisation one delay from now, replacing any pending one.
    void scheduleSync();
    // Synchronises now. Does nothing while AutoFill is off, without a container or while the vault
    // is locked; otherwise throws the error of the step that failed (store, fetch or write).
    void sync();
    // Ends once the host has answered a request to turn AutoFill on (asked off the main thread,
    // since the host waits for the user), or at once when no request was needed.
    QFuture<void> enable();
    // Asks the host to turn AutoFill on, unless a request is open already; ends once it answered.
    QFuture<void> requestToTurnOn();
    // The flag off, the snapshot and the sealed suggestions file gone; the overrides stay.
    void disable();
    // Erase-all: the flag off, the whole shared folder and the sealed suggestions file gone, the
    // suggestions emptied.
    void removeSharedStore();
    void refreshSystemState();

    // Record id text to domain; empty while locked or when the overrides cannot be read.
    QMap<QString, QString> readDomains();
    std::optional<QString> domainOverride(const QUuid& recordID);
    std::optional<QString> effectiveDomain(const QUuid& recordID, const QString& serviceName);
    // Stores the website typed for a login (empty text removes it). False, with nothing written,
    // when locked, when the text is no website, or when the overrides cannot be read or written.
    bool setDomainOverride(const QString& typedText, const QUuid& recordID);

    // Writes the credential the plug-in sees for one login into `json` and appends its suggestions
    // to `identities`; nothing when its password is empty or does not open. `opener` holds the
    // vault key; `catalogue` is the service catalogue, read once per synchronisation.
    static void writeCredential(const PassItem& item, const QMap<QString, QString>& overrides, AesGcmOpener& opener,
                                const ServiceNameMatcher::Prepared& catalogue, JsonWriter& json,
                                QList<CredentialIdentity>& identities);
    static QList<CredentialIdentity> identities(const QUuid& id, const QString& title, const QString& username,
                                                const std::optional<QString>& domain, bool hasTOTP);
    void replaceIdentities(const QList<CredentialIdentity>& identities);

    // How long `scheduleSync` waits (tests shorten it).
    void setSyncDelay(std::chrono::milliseconds delay) { m_pendingSync.setInterval(delay); }

signals:
    void isEnabledChanged();
    void isEnabledInSystemChanged();
    void errorMessageChanged();

private:
    void setEnabled(bool enabled);
    void setEnabledInSystem(bool enabled);
    void setErrorMessage(const QString& message);
    void replaceIdentitiesLater(QList<CredentialIdentity> identities);

    std::shared_ptr<CredentialIdentityStore> m_identityStore;
    bool m_isEnabled = false;
    bool m_isEnabledInSystem = false;
    QString m_errorMessage;
    std::shared_ptr<ModelContainer> m_container;
    QMetaObject::Connection m_saveObserver;
    QMetaObject::Connection m_unlockObserver;
    QTimer m_pendingSync;
    QFuture<void> m_turnOnRequest;
};
