/*
 * Unlocks the vault for a request, loads the logins and sorts them into the lists that the
 * AutoFill interface shows. prepare() runs the unlock as a worker task, and its outcome goes to
 * finishPrepare, which keeps the key, reads the snapshot and sets the mode, or to fail(), which
 * drops key and logins and sets a message. The filters return positions in m_credentials, which
 * hold only until the next setCredentials. credentialMatching reads the snapshot again with the
 * kept key, and reset() forgets both key and logins.
 */
#include "autofill-extension/CredentialProviderViewModel.h"

#include "autofill-extension/AutoFillSnapshotReader.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "common/WorkerTask.h"
#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/services/WebsiteDomain.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/keychain/KeychainError.h"

#include <QCollator>
#include <QPromise>
#include <QSet>
#include <algorithm>

namespace CredentialProviderViewModelDetail {

// Whether `service` (a website address or a bare domain) is the login's domain or lies below it.
bool belongsTo(const std::optional<QString>& loginDomain, const QString& service)
{
    if (!loginDomain)
        return false;
    const std::optional<QString> domain = normalizedDomain(*loginDomain);
    const std::optional<QString> host = normalizedDomain(service);
    if (!domain || !host)
        return false;
    // The dot keeps mere look-alike endings out: for the domain example.com, login.example.com
    // belongs and badexample.com does not. It works one way only, so a login for the subdomain is
    // not matched by the parent.
    return *host == *domain || host->endsWith(QLatin1Char('.') + *domain);
}

bool contains(const QString& text, const QString& query)
{
    return text.contains(query, Qt::CaseInsensitive);
}

// The logins leave memory only through here, so their secrets do not outlive them.
void wipe(QList<AutoFillCredential>& credentials)
{
    // The secrets are overwritten before clear(), which would only release their memory. Title,
    // user name and domain are released without a wipe.
    for (AutoFillCredential& credential : credentials) {
        secureWipe(credential.password);
        if (credential.totpURI)
            secureWipe(*credential.totpURI);
    }
    credentials.clear();
}

} // namespace CredentialProviderViewModelDetail

using namespace CredentialProviderViewModelDetail;

CredentialProviderViewModel::CredentialProviderViewModel(AutoFillAuthenticationService authentication, QObject* parent)
    : QObject(parent)
    , m_authentication(authentication)
{
}

CredentialProviderViewModel::~CredentialProviderViewModel()
{
    wipe(m_credentials);
}

void CredentialProviderViewModel::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged();
}

void CredentialProviderViewModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
}

void CredentialProviderViewModel::setCredentials(QList<AutoFillCredential> credentials)
{
    // An equal list is not announced, but the incoming copy still holds secrets and has to be
    // wiped here.
    if (m_credentials == credentials) {
        wipe(credentials);
        return;
    }
    // After the swap `credentials` holds the former logins. They are wiped before the signal goes
    // out, so listeners find only the new list.
    std::swap(m_credentials, credentials);
    wipe(credentials);
    emit credentialsChanged();
}

void CredentialProviderViewModel::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void CredentialProviderViewModel::setWasAuthenticationCancelled(bool cancelled)
{
    if (m_wasAuthenticationCancelled == cancelled)
        return;
    m_wasAuthenticationCancelled = cancelled;
    emit wasAuthenticationCancelledChanged();
}

void CredentialProviderViewModel::setRequestedServices(const QStringList& services)
{
    if (m_requestedServices == services)
        return;
    m_requestedServices = services;
    emit requestedServicesChanged();
}

QFuture<void> CredentialProviderViewModel::prepare(const QStringList& services, bool isCodeRequest,
                                                   AutoFillCancellation cancellation)
{
    // An empty continuation lets the other form call `then` without testing it.
    return prepare(services, isCodeRequest, std::move(cancellation), [] {});
}

QFuture<void> CredentialProviderViewModel::prepare(const QStringList& services, bool isCodeRequest,
                                                   AutoFillCancellation cancellation, std::function<void()> then)
{
    // These are set before the worker starts, so the interface shows loading while the prompt
    // waits. The logins and the message of an earlier request stay until the outcome arrives.
    setMode(Mode::loading);
    setWasAuthenticationCancelled(false);
    setRequestedServices(services);
    // The prompt blocks until the owner answers: never on the main thread.
    return WorkerTask::run(
        this, [authentication = m_authentication, cancellation] { return authentication.unlock(cancellation); },
        [this, isCodeRequest, cancellation, then = std::move(then)](WorkerOutcome<SymmetricKey> outcome) {
            // A request given up meanwhile leaves no trace.
            if (cancellation && cancellation->load()) {
                // Runs for a request given up as well, because credentialForRecord finishes its
                // future there. The mode is not touched on this path.
                then();
                return;
            }
            if (outcome.failed())
                finishPrepare(std::nullopt, outcome.error(), isCodeRequest);
            else
                finishPrepare(outcome.value(), nullptr, isCodeRequest);
            // Comes after finishPrepare, so the continuation finds the new logins in place, or
            // none after a failure.
            then();
        });
}

void CredentialProviderViewModel::finishPrepare(std::optional<SymmetricKey> key, std::exception_ptr error,
                                                bool isCodeRequest)
{
    if (error) {
        fail(error);
        return;
    }
    // Kept beyond this load so that credentialMatching can open the snapshot again without another
    // prompt.
    m_key = std::move(key);
    QList<AutoFillCredential> loaded;
    try {
        AutoFillSharedStore store;
        loaded = AutoFillSnapshotReader::loadCredentials(store, *m_key);
    } catch (...) {
        // fail() also takes back the key stored just above, so a key that did not lead to a list
        // of logins is not kept.
        fail(std::current_exception());
        return;
    }
    // Titles are ordered by the locale's rules without regard to case; equal titles keep the order
    // of the snapshot.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(loaded.begin(), loaded.end(), [&](const AutoFillCredential& a, const AutoFillCredential& b) {
        return collator.compare(a.title, b.title) < 0;
    });
    // The logins go in before the mode changes, so a listener on modeChanged can build its lists
    // at once.
    setCredentials(std::move(loaded));
    setMode(isCodeRequest ? Mode::codes : Mode::accounts);
}

void CredentialProviderViewModel::fail(const std::exception_ptr& error)
{
    // Whatever an earlier request unlocked goes first, so the error state keeps neither key nor
    // logins.
    m_key.reset();
    setCredentials({});
    try {
        // Thrown again only to learn its type. A cancellation by the owner sets the flag; the rest
        // is swallowed here, as the message below covers it.
        std::rethrow_exception(error);
    } catch (const OwnerAuthenticationError& authentication) {
        if (authentication.isCancellation())
            setWasAuthenticationCancelled(true);
    } catch (...) {
    }
    setErrorMessage(errorMessage(error));
    // Last, so that the message and the cancelled flag are in place when modeChanged is heard.
    setMode(Mode::error);
}

QString CredentialProviderViewModel::errorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AutoFillStoreError& store) {
        switch (store.code()) {
        case AutoFillStoreError::unavailable:
            return tr("Moravelle can't reach its AutoFill data. Open Moravelle and turn Password AutoFill on again.");
        case AutoFillStoreError::disabled:
            return tr("Open Moravelle and turn on Password AutoFill in Settings.");
        default:
            // Takes in a missing snapshot and one of an unsupported version.
            return tr("Open Moravelle and unlock it once, so AutoFill can see your passwords.");
        }
    } catch (const OwnerAuthenticationError&) {
        return tr("Moravelle couldn't be unlocked. Try again.");
    } catch (const KeychainError&) {
        return tr("Moravelle couldn't read its vault key. Open Moravelle, unlock it, and try again.");
    } catch (...) {
        // Errors without a branch of their own end here, such as a CipherError from a key that
        // does not open the snapshot, or a Json::JsonError.
        return tr("Open Moravelle, unlock it, and turn on Password AutoFill in Settings.");
    }
}

QFuture<std::optional<AutoFillCredential>>
CredentialProviderViewModel::credentialForRecord(const QString& recordIdentifier, bool isCodeRequest,
                                                 AutoFillCancellation cancellation)
{
    // Unfinished when the model goes first: the promise's end then cancels the future.
    auto found = std::make_shared<QPromise<std::optional<AutoFillCredential>>>();
    found->start();
    prepare({}, isCodeRequest, cancellation, [this, found, recordIdentifier, cancellation] {
        std::optional<AutoFillCredential> result;
        // The logins of an earlier request are no answer to one given up.
        if (!cancellation || !cancellation->load()) {
            // After a failed prepare the list is empty, so the result is none. The failure itself
            // shows only in the model's mode and message, not in the future.
            for (const AutoFillCredential& credential : m_credentials) {
                // An exact text comparison: `recordIdentifier` must be written just as
                // UuidText::format writes it, letter case included.
                if (UuidText::format(credential.id) == recordIdentifier) {
                    result = credential;
                    break;
                }
            }
        }
        // The result has to go in before finish(), since a finished promise takes no more results.
        found->addResult(std::move(result));
        found->finish();
    });
    return found->future();
}

std::optional<AutoFillCredential>
CredentialProviderViewModel::credentialMatching(const QUuid& id, const std::optional<QString>& user,
                                                const std::optional<QString>& serviceIdentifier) const
{
    // There is no key before a successful prepare, nor after fail() or reset().
    if (!m_key)
        return std::nullopt;
    QList<AutoFillCredential> fresh;
    try {
        AutoFillSharedStore store;
        // Read from the file again rather than taken from m_credentials, so a login changed or
        // removed since the list was loaded is judged by its present state.
        fresh = AutoFillSnapshotReader::loadCredentials(store, *m_key);
    } catch (...) {
        // Unlike in prepare, a failed reading leaves mode, message and logins as they are; the
        // caller just gets none.
        return std::nullopt;
    }
    std::optional<AutoFillCredential> found;
    const auto first = std::find_if(fresh.begin(), fresh.end(),
                                    [&](const AutoFillCredential& credential) { return credential.id == id; });
    // The id decides which login is looked at, and only the first with that id. A user or service
    // that was not given is not checked; one that was given must match, or nothing is returned.
    if (first != fresh.end() && (!user || first->username == *user)
        && (!serviceIdentifier || belongsTo(first->domain, *serviceIdentifier)))
        found = *first;
    wipe(fresh);
    return found;
}

QList<qsizetype> CredentialProviderViewModel::filteredPositions() const
{
    // Spaces around the search text do not count, so a text of spaces alone filters nothing.
    const QString query = m_searchText.trimmed();
    QList<qsizetype> result;
    result.reserve(m_credentials.size());
    for (qsizetype i = 0; i < m_credentials.size(); ++i) {
        const AutoFillCredential& credential = m_credentials.at(i);
        if (m_mode == Mode::codes && !credential.totpURI)
            continue;
        // A match in title, user name or domain is enough. Positions are added in rising order, so
        // the result keeps the title order of m_credentials.
        if (!query.isEmpty() && !contains(credential.title, query) && !contains(credential.username, query)
            && !(credential.domain && contains(*credential.domain, query)))
            continue;
        result.append(i);
    }
    return result;
}

bool CredentialProviderViewModel::isSuggested(const AutoFillCredential& credential,
                                              const QList<QString>& requestedHosts)
{
    if (!credential.domain || requestedHosts.isEmpty())
        return false;
    // Only the login's domain is normalised here: `requestedHosts` must already be normalised, as
    // sections() does once for all logins.
    const std::optional<QString> domain = normalizedDomain(*credential.domain);
    if (!domain)
        return false;
    // The same rule as belongsTo, without building a string for each host. For login.example.com
    // (17 characters) and example.com (11), position 17 - 11 - 1 = 5 holds the dot; for
    // badexample.com position 2 holds a "d", so it does not match.
    return std::any_of(requestedHosts.cbegin(), requestedHosts.cend(), [&](const QString& host) {
        return host == *domain
            || (host.size() > domain->size() && host.endsWith(*domain)
                && host.at(host.size() - domain->size() - 1) == QLatin1Char('.'));
    });
}

CredentialProviderViewModel::Sections CredentialProviderViewModel::sections() const
{
    const QList<qsizetype> filtered = filteredPositions();
    Sections sections;
    // Without a requested service there is nothing to suggest, so every filtered login goes to
    // `other`.
    if (m_requestedServices.isEmpty()) {
        sections.other = filtered;
        return sections;
    }
    // The services are the same for every login: normalised once. One that does not normalise
    // never matches.
    QList<QString> hosts;
    for (const QString& service : m_requestedServices) {
        if (std::optional<QString> host = normalizedDomain(service))
            hosts.append(std::move(*host));
    }
    QSet<QUuid> suggestedIds;
    for (const qsizetype i : filtered) {
        if (isSuggested(m_credentials.at(i), hosts)) {
            sections.suggested.append(i);
            suggestedIds.insert(m_credentials.at(i).id);
        }
    }
    // The suggested positions are a part of the filtered ones, so the difference cannot be
    // negative: 10 filtered with 3 suggested reserves 7.
    sections.other.reserve(filtered.size() - sections.suggested.size());
    for (const qsizetype i : filtered) {
        // Sorted out by id rather than position, so a login sharing its id with a suggested one
        // does not appear under `other` either.
        if (suggestedIds.isEmpty() || !suggestedIds.contains(m_credentials.at(i).id))
            sections.other.append(i);
    }
    return sections;
}

QList<AutoFillCredential> CredentialProviderViewModel::filteredCredentials() const
{
    QList<AutoFillCredential> result;
    for (const qsizetype i : filteredPositions())
        result.append(m_credentials.at(i));
    return result;
}

QList<AutoFillCredential> CredentialProviderViewModel::suggestedCredentials() const
{
    // Each call filters and divides the logins afresh; a caller that needs both lists can take the
    // positions from a single sections() call.
    QList<AutoFillCredential> result;
    for (const qsizetype i : sections().suggested)
        result.append(m_credentials.at(i));
    return result;
}

QList<AutoFillCredential> CredentialProviderViewModel::otherCredentials() const
{
    QList<AutoFillCredential> result;
    for (const qsizetype i : sections().other)
        result.append(m_credentials.at(i));
    return result;
}

void CredentialProviderViewModel::reset()
{
    // From here on credentialMatching gives none until a prepare succeeds again. The logins are
    // wiped through setCredentials, while the requested services and the last message stay as they
    // are.
    m_key.reset();
    setCredentials({});
    setSearchText(QString());
    setMode(Mode::loading);
}
