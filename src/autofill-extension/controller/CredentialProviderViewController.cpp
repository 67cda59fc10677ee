/*
 * Carries a host request from the owner's unlock to a password, a one-time code or a cancellation
 * code. A prepare call leaves a start closure, which runs once the interface is visible; it makes
 * a task flag, gives it to the model and picks up the outcome on this object's thread. A login
 * picked in the view or found by record goes through complete, which looks it up in the model
 * again before anything is handed over. Cancelling raises the flag before the model is reset, so a
 * late unlock cannot refill it.
 */
#include "autofill-extension/controller/CredentialProviderViewController.h"

#include "autofill-extension/view/CredentialProviderView.h"
#include "common/Clock.h"
#include "common/SecureWipe.h"
#include "credentials/totp/TOTPAccount.h"

#include <QFutureWatcher>
#include <QScopeGuard>

namespace CredentialProviderViewControllerDetail {

// Hands `future` to `then` once it has ended, on `owner`'s thread; never once `owner` is gone.
template<typename T, typename Then> void whenFinished(QFuture<T> future, QObject* owner, Then then)
{
    // The watcher is a child of `owner` and so dies with it.
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, then = std::move(then)]() mutable {
        watcher->deleteLater();
        QFuture<T> ended = watcher->future();
        // Drops the watcher's share of the result, which would otherwise live until the deferred
        // deletion; `then` can move the result out of the handle it gets.
        watcher->setFuture(QFuture<T>());
        then(ended);
    });
    // Comes after the connection, so a future that has already ended still reaches the handler.
    watcher->setFuture(std::move(future));
}

// Clears in place the two fields that hold secrets: the password, and the URI from which the
// code's secret is parsed.
void wipe(AutoFillCredential& login)
{
    secureWipe(login.password);
    if (login.totpURI)
        secureWipe(*login.totpURI);
}

QString errorDomain()
{
    return QString::fromLatin1(ExtensionError::domain);
}

} // namespace CredentialProviderViewControllerDetail

using namespace CredentialProviderViewControllerDetail;

CredentialProviderViewController::CredentialProviderViewController(ExtensionContext& context, Keychain& keychain,
                                                                   OwnerAuthenticator& authenticator, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_model(AutoFillAuthenticationService(keychain, authenticator))
{
}

CredentialProviderViewController::~CredentialProviderViewController()
{
    // An unlock still running must not hand its key to a model that is going.
    cancelAuthenticationTask();
    // The view refers to m_model, so it goes while the members still exist. If the host's window
    // has deleted it already, the pointer is null and this does nothing.
    delete m_view.data();
}

QWidget* CredentialProviderViewController::view()
{
    loadView();
    return m_view.data();
}

// Builds the view on first use, and again if the host's window has deleted the earlier one.
void CredentialProviderViewController::loadView()
{
    if (m_view)
        return;
    QPointer self(this);
    m_view = new CredentialProviderView(
        m_model,
        [self](const AutoFillCredential& login) {
            if (self)
                self->complete(login);
        },
        [self] {
            if (self)
                self->cancelRequest(ExtensionError::userCanceled);
        },
        [self] {
            if (self)
                self->finishConfiguration();
        });
}

void CredentialProviderViewController::viewDidAppear()
{
    m_isInterfaceVisible = true;
    // The member is emptied before the call, so the closure runs once and may clear or replace the
    // member without destroying itself.
    if (m_pendingAuthentication)
        std::exchange(m_pendingAuthentication, nullptr)();
}

// The host gets no answer from here. The task is given up before the reset, so that its unlock
// cannot put a key back into the emptied model.
void CredentialProviderViewController::viewDidDisappear()
{
    m_isInterfaceVisible = false;
    cancelAuthenticationTask();
    m_pendingAuthentication = nullptr;
    m_model.reset();
}

void CredentialProviderViewController::prepareCredentialList(
    const QList<CredentialServiceIdentifier>& serviceIdentifiers)
{
    prepareList(serviceIdentifiers, false);
}

void CredentialProviderViewController::prepareOneTimeCodeCredentialList(
    const QList<CredentialServiceIdentifier>& serviceIdentifiers)
{
    prepareList(serviceIdentifiers, true);
}

void CredentialProviderViewController::prepareList(const QList<CredentialServiceIdentifier>& serviceIdentifiers,
                                                   bool isCodeRequest)
{
    loadView();
    cancelAuthenticationTask();
    // An identity left from an earlier request would make complete demand that user and service of
    // whichever login is picked.
    m_requestedIdentity.reset();
    m_isCodeRequest = isCodeRequest;
    QStringList services;
    for (const CredentialServiceIdentifier& service : serviceIdentifiers)
        services.append(service.identifier);
    QPointer self(this);
    scheduleAuthentication([self, services, isCodeRequest] {
        if (!self)
            return;
        // The flag exists only once the unlock starts. A request still waiting for the interface
        // has none and is dropped by clearing m_pendingAuthentication.
        const AutoFillCancellation task = self->startTask();
        whenFinished(self->m_model.prepare(services, isCodeRequest, task), self, [self, task](const QFuture<void>&) {
            // The run's own flag is checked because a newer request may have changed the model
            // since. Failures other than the owner's cancel send nothing to the host.
            if (self && self->m_model.wasAuthenticationCancelled() && !task->load())
                self->cancelRequest(ExtensionError::userCanceled);
        });
    });
}

void CredentialProviderViewController::provideCredentialWithoutUserInteraction(const CredentialRequest&)
{
    // Never without the owner: the host then shows the interface and asks again.
    m_context.cancelRequest(errorDomain(), ExtensionError::userInteractionRequired);
}

void CredentialProviderViewController::prepareInterfaceToProvideCredential(const CredentialRequest& request)
{
    loadView();
    const bool isCode = request.type == CredentialRequest::oneTimeCode;
    // Without a record identifier there is nothing to look up, so the request ends before any
    // unlock.
    if (!request.identity.recordIdentifier) {
        cancelRequest(ExtensionError::credentialIdentityNotFound);
        return;
    }
    const QString recordIdentifier = *request.identity.recordIdentifier;
    cancelAuthenticationTask();
    // Only a password identity is kept for complete to check user and service against; for other
    // kinds it matches by id alone.
    if (request.identity.kind == CredentialRequestIdentity::Kind::password)
        m_requestedIdentity = request.identity;
    else
        m_requestedIdentity.reset();
    m_isCodeRequest = isCode;
    QPointer self(this);
    scheduleAuthentication([self, recordIdentifier, isCode] {
        if (!self)
            return;
        const AutoFillCancellation task = self->startTask();
        whenFinished(self->m_model.credentialForRecord(recordIdentifier, isCode, task), self,
                     [self, task](QFuture<std::optional<AutoFillCredential>> found) {
                         std::optional<AutoFillCredential> login;
                         // A run may end without a result, and taking one then would be invalid.
                         if (found.resultCount() > 0)
                             login = found.takeResult();
                         // Wipes this copy on every way out, also when the controller is gone or
                         // the task was given up.
                         const auto wipeLogin = qScopeGuard([&] {
                             if (login)
                                 wipe(*login);
                         });
                         if (!self)
                             return;
                         const bool cancelled = task->load();
                         if (login) {
                             if (!cancelled)
                                 self->complete(*login);
                             return;
                         }
                         if (self->m_model.wasAuthenticationCancelled() && !cancelled) {
                             self->cancelRequest(ExtensionError::userCanceled);
                             return;
                         }
                         // The error screen stays until the owner closes it.
                         if (self->m_model.mode() == CredentialProviderViewModel::Mode::error)
                             return;
                         if (!cancelled)
                             self->cancelRequest(ExtensionError::credentialIdentityNotFound);
                     });
    });
}

// Needs no unlock and schedules nothing, so a waiting closure has to be cleared here or it would
// still run when the interface appears.
void CredentialProviderViewController::prepareInterfaceForExtensionConfiguration()
{
    loadView();
    cancelAuthenticationTask();
    m_pendingAuthentication = nullptr;
    m_requestedIdentity.reset();
    m_model.setMode(CredentialProviderViewModel::Mode::configuration);
}

// Uses only the id of `login`; what is handed over comes from the model's present copy. For a
// login picked from a list, user and service stay empty and are not checked.
void CredentialProviderViewController::complete(const AutoFillCredential& login)
{
    std::optional<QString> user;
    std::optional<QString> serviceIdentifier;
    if (m_requestedIdentity) {
        user = m_requestedIdentity->user;
        serviceIdentifier = m_requestedIdentity->serviceIdentifier.identifier;
    }
    std::optional<AutoFillCredential> current = m_model.credentialMatching(login.id, user, serviceIdentifier);
    if (!current) {
        cancelRequest(ExtensionError::credentialIdentityNotFound);
        return;
    }
    const auto wipeCurrent = qScopeGuard([&] { wipe(*current); });
    // The host may delete the controller while it is being answered, so m_model is touched
    // afterwards only if this pointer still holds.
    QPointer self(this);
    if (!m_isCodeRequest) {
        m_context.completeRequest(current->username, current->password);
        if (self)
            m_model.reset();
        return;
    }

    // A code request never falls back to the password.
    if (!current->totpURI) {
        cancelRequest(ExtensionError::credentialIdentityNotFound);
        return;
    }
    TOTPAccount account;
    try {
        account = TOTPAccount::parse(*current->totpURI);
    } catch (const TOTPAccountError&) {
        cancelRequest(ExtensionError::credentialIdentityNotFound);
        return;
    }
    const auto wipeSecret = qScopeGuard([&] { secureWipe(account.secret); });
    // The counter is the number of whole periods since the epoch: with a period of 30, second 59
    // gives 1 and second 60 gives 2.
    QString code = TOTPAccount::code(account.secret, TOTPAccount::counter(Clock::now(), account.period), account.digits,
                                     account.algorithm);
    // Empty only when the cryptographic library failed: no code at all rather than a wrong one.
    if (code.isEmpty()) {
        cancelRequest(ExtensionError::credentialIdentityNotFound);
        return;
    }
    m_context.completeOneTimeCodeRequest(code);
    secureWipe(code);
    if (self)
        m_model.reset();
}

// Clears its own state first and calls the host last, so no member is used after a call that may
// delete the controller.
void CredentialProviderViewController::cancelRequest(int code)
{
    cancelAuthenticationTask();
    m_pendingAuthentication = nullptr;
    m_model.reset();
    m_context.cancelRequest(errorDomain(), code);
}

void CredentialProviderViewController::finishConfiguration()
{
    m_context.completeExtensionConfigurationRequest();
}

// Keeps one closure at most: if a list request and then a record request arrive before the
// interface appears, only the second runs.
void CredentialProviderViewController::scheduleAuthentication(std::function<void()> start)
{
    m_pendingAuthentication = std::move(start);
    if (m_isInterfaceVisible)
        std::exchange(m_pendingAuthentication, nullptr)();
}

void CredentialProviderViewController::cancelAuthenticationTask()
{
    // The running task holds its own share of the flag, so it still reads true after this one is
    // released.
    if (m_authenticationTask)
        m_authenticationTask->store(true);
    m_authenticationTask.reset();
}

// Each task gets a new flag, since setting an old one back to false would revive a run already
// given up.
AutoFillCancellation CredentialProviderViewController::startTask()
{
    m_authenticationTask = std::make_shared<std::atomic<bool>>(false);
    return m_authenticationTask;
}
