#include "credentials/store/AutoFillSync.h"

#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "common/WorkerTask.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/autofill/SealedCredentialIdentityStore.h"
#include "credentials/services/ServiceCatalogue.h"
#include "credentials/services/ServiceDomains.h"
#include "credentials/services/ServiceNameMatcher.h"
#include "credentials/services/WebsiteDomain.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringDecoder>
#include <QThreadPool>
#include <algorithm>

namespace {

std::unique_ptr<AutoFillSync>& sharedInstance()
{
    static std::unique_ptr<AutoFillSync> instance;
    return instance;
}

enum class Opened
{
    none,
    ascii,
    utf8,
};

// A sealed field's UTF-8 bytes, opened into `plain`: none for absent or empty sealed bytes, and
// when they do not open under the key or are not UTF-8 (`plain` is then wiped and empty).
Opened openField(const std::optional<QByteArray>& sealed, AesGcmOpener& opener, QByteArray& plain)
{
    if (!sealed || sealed->isEmpty())
        return Opened::none;
    try {
        plain = opener.open(makeSealedBox(*sealed));
    } catch (const Error&) {
        return Opened::none;
    }
    if (std::all_of(plain.cbegin(), plain.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return Opened::ascii;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(plain);
    secureWipe(text);
    if (!decoder.hasError())
        return Opened::utf8;
    secureWipe(plain);
    plain.clear();
    return Opened::none;
}

// The text of bytes that openField found to be UTF-8; an initial byte-order mark is kept as a character.
QString textOf(const QByteArray& plain, Opened opened)
{
    // Most fields are ASCII, whose UTF-8 reading is its Latin-1 one, without a decoder to set up.
    if (opened == Opened::ascii)
        return QString::fromLatin1(QByteArrayView(plain));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(plain);
}

QString capitalisedFirstLetter(const QString& name)
{
    if (name.isEmpty())
        return name;
    const qsizetype first = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.first(first).toUpper() + name.sliced(first);
}

// The host's window waits for the user as long as they take: its own thread, which nothing waits
// for when the application quits.
QThreadPool& hostRequests()
{
    static auto* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

// The suggestions kept for the AutoFill host name logins and websites: they go whenever the
// shared files go, also while no host reports itself on.
void removeSealedIdentities()
{
    try {
        SealedCredentialIdentityStore().removeAllCredentialIdentities();
    } catch (const std::exception&) {
    }
}

} // namespace

AutoFillSync::AutoFillSync(std::shared_ptr<CredentialIdentityStore> identityStore, QObject* parent)
    : QObject(parent)
    , m_identityStore(std::move(identityStore))
{
    try {
        AutoFillSharedStore store;
        m_isEnabled = store.defaults().boolean(AutoFillSharedStore::enabledKey);
    } catch (const Error&) {
        m_isEnabled = false;
    }
    m_pendingSync.setSingleShot(true);
    m_pendingSync.setTimerType(Qt::PreciseTimer);
    m_pendingSync.setInterval(defaultSyncDelay);
    connect(&m_pendingSync, &QTimer::timeout, this, [this] {
        try {
            sync();
        } catch (const std::exception&) {
            // A scheduled synchronisation reports nothing; the next save or unlock tries again.
        }
    });
}

AutoFillSync::~AutoFillSync() = default;

AutoFillSync& AutoFillSync::shared()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<AutoFillSync>(std::make_shared<SealedCredentialIdentityStore>());
    return *instance;
}

void AutoFillSync::resetShared(std::unique_ptr<AutoFillSync> replacement)
{
    sharedInstance() = std::move(replacement);
}

void AutoFillSync::start(std::shared_ptr<ModelContainer> container)
{
    m_container = std::move(container);
    // Saves are observed on the context of the current container, so a second start moves the one
    // save observer over instead of adding another.
    disconnect(m_saveObserver);
    if (m_container)
        m_saveObserver
            = connect(&m_container->mainContext(), &ModelContext::didSave, this, &AutoFillSync::scheduleSync);
    if (m_unlockObserver)
        return;
    m_unlockObserver = connect(&VaultEvents::shared(), &VaultEvents::vaultDidUnlock, this, &AutoFillSync::scheduleSync);
    QTimer::singleShot(0, this, &AutoFillSync::refreshSystemState);
}

void AutoFillSync::scheduleSync()
{
    m_pendingSync.start();
}

void AutoFillSync::sync()
{
    const auto key = currentVaultKey.load();
    if (!m_isEnabled || !m_container || !key)
        return;

    AutoFillSharedStore store;
    QMap<QString, QString> overrides;
    try {
        overrides = store.readDomains(*key);
    } catch (const std::exception&) {
        // Unreadable overrides: every login falls back to the domain of its service name.
    }

    const auto items = m_container->mainContext().fetch<PassItem>();
    const ServiceNameMatcher::Prepared catalogue(ServiceCatalogue::load());
    std::vector<const PassItem*> kept;
    kept.reserve(items.size());
    for (const auto& item : items) {
        if (!item->deletedAt)
            kept.push_back(item.get());
    }
    // Opening every field and writing the snapshot's text is the bulk of the work and touches
    // nothing shared, so it is spread over the workers in slices while this thread waits; each
    // slice writes its own text and suggestions, joined here in the order of the fetch. A slice's
    // text holds passwords: its writer wipes it when the slice goes.
    constexpr std::size_t sliceSize = 256;
    struct Slice
    {
        std::optional<JsonWriter> json;
        QList<CredentialIdentity> identities;
    };
    std::vector<Slice> slices((kept.size() + sliceSize - 1) / sliceSize);
    WorkerTask::forEachPart(slices.size(), [&](std::size_t index) {
        const std::size_t start = index * sliceSize;
        const std::size_t end = std::min(start + sliceSize, kept.size());
        Slice& slice = slices[index];
        // About what a login of usual lengths takes, so that the text is seldom copied as it grows.
        slice.json.emplace(static_cast<qsizetype>(end - start) * 256);
        std::optional<AesGcmOpener> opener;
        try {
            opener.emplace(*key);
        } catch (const Error&) {
            return; // as when no field opens: the slice's logins are left out
        }
        // A password suggestion and a code suggestion at most per login.
        slice.identities.reserve(static_cast<qsizetype>(2 * (end - start)));
        for (std::size_t i = start; i < end; ++i)
            writeCredential(*kept[i], overrides, *opener, catalogue, *slice.json, slice.identities);
    });
    std::vector<QByteArrayView> texts;
    texts.reserve(slices.size());
    for (const Slice& slice : slices)
        texts.push_back(slice.json->text());
    store.writeSnapshotSlices(texts, AutoFillSharedStore::snapshotFileName, *key);

    QList<CredentialIdentity> all;
    qsizetype count = 0;
    for (const Slice& slice : slices)
        count += slice.identities.size();
    all.reserve(count);
    for (Slice& slice : slices)
        all.append(std::move(slice.identities));
    replaceIdentitiesLater(std::move(all));
}

void AutoFillSync::writeCredential(const PassItem& item, const QMap<QString, QString>& overrides, AesGcmOpener& opener,
                                   const ServiceNameMatcher::Prepared& catalogue, JsonWriter& json,
                                   QList<CredentialIdentity>& identities)
{
    QByteArray password, service, username, totpURI;
    const ScopedWipe wipeFields([&] {
        for (QByteArray* field : { &password, &service, &username, &totpURI })
            secureWipe(*field);
    });
    const Opened openedPassword = openField(item.encryptedPassword, opener, password);
    if (openedPassword == Opened::none || password.isEmpty())
        return;
    const Opened openedService = openField(item.encryptedService, opener, service);
    const QString serviceName = openedService == Opened::none ? item.service : textOf(service, openedService);
    const Opened openedUsername = openField(item.encryptedUsername, opener, username);
    const QString user = openedUsername == Opened::none ? QString() : textOf(username, openedUsername);
    const auto matched = catalogue.match(serviceName);
    const QString title = matched ? capitalisedFirstLetter(*matched) : serviceName;
    // Overrides are rare: no identifier text is made for the logins of a vault without them.
    const auto override = overrides.isEmpty() ? overrides.cend() : overrides.constFind(UuidText::format(item.id));
    const std::optional<QString> domain
        = override != overrides.cend() ? std::optional<QString>(*override) : domainForService(serviceName);
    const bool hasTOTP = item.encryptedTOTPURI && openField(item.encryptedTOTPURI, opener, totpURI) != Opened::none;

    AutoFillCredential::write(json, item.id, title, user, password, domain,
                              hasTOTP ? std::optional<QByteArrayView>(totpURI) : std::nullopt);
    identities.append(AutoFillSync::identities(item.id, title, user, domain, hasTOTP));
}

QList<CredentialIdentity> AutoFillSync::identities(const QUuid& id, const QString& title, const QString& username,
                                                   const std::optional<QString>& domain, bool hasTOTP)
{
    if (!domain)
        return {};
    const QString record = UuidText::format(id);
    QList<CredentialIdentity> result;
    result.append({ CredentialIdentity::password, *domain, username, {}, record });
    if (hasTOTP) {
        const QString label = username.isEmpty() ? title : title + QLatin1String(" (") + username + QLatin1Char(')');
        result.append({ CredentialIdentity::oneTimeCode, *domain, {}, label, record });
    }
    return result;
}

void AutoFillSync::replaceIdentitiesLater(QList<CredentialIdentity> identities)
{
    QTimer::singleShot(0, this, [this, identities = std::move(identities)] { replaceIdentities(identities); });
}

void AutoFillSync::replaceIdentities(const QList<CredentialIdentity>& identities)
{
    if (!m_identityStore->isEnabled())
        return;
    try {
        // Emptying needs no key, so turning off also works while the vault is locked.
        if (identities.isEmpty())
            m_identityStore->removeAllCredentialIdentities();
        else
            m_identityStore->replaceCredentialIdentities(identities);
    } catch (const std::exception&) {
        setErrorMessage(tr("AutoFill suggestions couldn't be updated. Unlock Moravelle and try again."));
    }
}

void AutoFillSync::refreshSystemState()
{
    setEnabledInSystem(m_identityStore->isEnabled());
}

QFuture<void> AutoFillSync::enable()
{
    setErrorMessage(QString());
    if (!m_container) {
        setErrorMessage(tr("AutoFill is not available in this copy of Moravelle."));
        return QtFuture::makeReadyFuture();
    }
    try {
        {
            AutoFillSharedStore store;
            store.defaults().setValue(AutoFillSharedStore::enabledKey, true);
            store.defaults().sync();
        }
        setEnabled(true);
        sync();
    } catch (const std::exception& error) {
        setErrorMessage(tr("AutoFill couldn't be turned on: ") + Error::describe(error, "AutoFillSync"));
        return QtFuture::makeReadyFuture();
    }
    refreshSystemState();
    if (m_isEnabledInSystem)
        return QtFuture::makeReadyFuture();
    return requestToTurnOn();
}

QFuture<void> AutoFillSync::requestToTurnOn()
{
    if (!m_turnOnRequest.isFinished())
        return m_turnOnRequest;
    m_turnOnRequest = WorkerTask::run(
        this, [store = m_identityStore] { return store->requestToTurnOn(); },
        [this](WorkerOutcome<bool> outcome) {
            try {
                setEnabledInSystem(outcome.value());
            } catch (const std::exception&) {
                refreshSystemState();
            }
        },
        &hostRequests());
    return m_turnOnRequest;
}

void AutoFillSync::disable()
{
    setErrorMessage(QString());
    if (!m_container)
        return;
    try {
        AutoFillSharedStore store;
        store.defaults().setValue(AutoFillSharedStore::enabledKey, false);
        store.defaults().sync();
        store.deleteSnapshot();
    } catch (const std::exception&) {
        // Off is off: the switch and the suggestions follow even when the files could not.
    }
    removeSealedIdentities();
    setEnabled(false);
    replaceIdentitiesLater({});
}

void AutoFillSync::removeSharedStore()
{
    if (!m_container)
        return;
    try {
        AutoFillSharedStore store;
        store.disable();
    } catch (const std::exception&) {
    }
    removeSealedIdentities();
    setEnabled(false);
    replaceIdentitiesLater({});
}

QMap<QString, QString> AutoFillSync::readDomains()
{
    const auto key = currentVaultKey.load();
    if (!m_container || !key)
        return {};
    try {
        AutoFillSharedStore store;
        return store.readDomains(*key);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<QString> AutoFillSync::domainOverride(const QUuid& recordID)
{
    const auto domains = readDomains();
    const auto found = domains.constFind(UuidText::format(recordID));
    if (found == domains.cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> AutoFillSync::effectiveDomain(const QUuid& recordID, const QString& serviceName)
{
    if (auto domain = domainOverride(recordID))
        return domain;
    return domainForService(serviceName);
}

bool AutoFillSync::setDomainOverride(const QString& typedText, const QUuid& recordID)
{
    const auto key = currentVaultKey.load();
    if (!m_container || !key)
        return false;
    try {
        AutoFillSharedStore store;
        // An overrides file that exists but does not open is left alone: writing a fresh dictionary
        // over it would drop every other login's website.
        QMap<QString, QString> domains = store.readDomains(*key);
        const QString text = typedText.trimmed();
        const QString recordText = UuidText::format(recordID);
        if (text.isEmpty()) {
            domains.remove(recordText);
        } else {
            const auto domain = normalizedDomain(text);
            if (!domain)
                return false;
            domains.insert(recordText, *domain);
        }
        store.writeDomains(domains, AutoFillSharedStore::domainsFileName, *key);
    } catch (const std::exception&) {
        return false;
    }
    scheduleSync();
    return true;
}

void AutoFillSync::setEnabled(bool enabled)
{
    if (m_isEnabled == enabled)
        return;
    m_isEnabled = enabled;
    emit isEnabledChanged();
}

void AutoFillSync::setEnabledInSystem(bool enabled)
{
    if (m_isEnabledInSystem == enabled)
        return;
    m_isEnabledInSystem = enabled;
    emit isEnabledInSystemChanged();
}

void AutoFillSync::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message && m_errorMessage.isNull() == message.isNull())
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}
