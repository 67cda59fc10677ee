#pragma once

#include "autofill-extension/CredentialProviderExtension.h"
#include "autofill-extension/CredentialProviderViewModel.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class CredentialProviderView;
class Keychain;
class OwnerAuthenticator;

// The plug-in's answer to the host: holds back the owner's unlock until the interface shows, runs
// one unlock at a time, and ends every request by completing it or cancelling it with a code.
// Main thread only.
class CredentialProviderViewController : public QObject, public CredentialProviderController
{
    Q_OBJECT
public:
    // `keychain` and `authenticator` outlive the controller, and so does any unlock still running
    // on a worker when it goes.
    CredentialProviderViewController(ExtensionContext& context, Keychain& keychain, OwnerAuthenticator& authenticator,
                                     QObject* parent = nullptr);
    ~CredentialProviderViewController() override;

    QWidget* view() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;

    void prepareCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers) override;
    void prepareOneTimeCodeCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers) override;
    void provideCredentialWithoutUserInteraction(const CredentialRequest& request) override;
    void prepareInterfaceToProvideCredential(const CredentialRequest& request) override;
    void prepareInterfaceForExtensionConfiguration() override;

    // Hands `login` over as the snapshot holds it now: its password, or for a code request its
    // current code.
    void complete(const AutoFillCredential& login);
    void cancelRequest(int code);
    void finishConfiguration();

    CredentialProviderViewModel& model() { return m_model; }
    bool isInterfaceVisible() const { return m_isInterfaceVisible; }
    bool hasPendingAuthentication() const { return static_cast<bool>(m_pendingAuthentication); }

private:
    void loadView();
    void prepareList(const QList<CredentialServiceIdentifier>& serviceIdentifiers, bool isCodeRequest);
    void scheduleAuthentication(std::function<void()> start);
    void cancelAuthenticationTask();
    // A new task's cancellation, kept as the current task's.
    AutoFillCancellation startTask();

    ExtensionContext& m_context;
    CredentialProviderViewModel m_model;
    std::optional<CredentialRequestIdentity> m_requestedIdentity;
    bool m_isCodeRequest = false;
    // Set once the task is given up: whatever it would still do is dropped.
    AutoFillCancellation m_authenticationTask;
    std::function<void()> m_pendingAuthentication;
    bool m_isInterfaceVisible = false;
    // The host may place the view in a window of its own, which then deletes it with itself.
    QPointer<CredentialProviderView> m_view;
};
