#pragma once

#include <QList>
#include <QString>
#include <QtPlugin>
#include <memory>
#include <optional>

class QWidget;

// What passes between the AutoFill host, which plays the desktop's part, and the plug-in that
// offers Moravelle's logins. The host loads the plug-in with QPluginLoader and talks to it only
// through these classes, so that neither links the other.

namespace ExtensionError {

// The error domain every cancellation is sent in.
inline constexpr char domain[] = "ASExtensionErrorDomain";

enum Code
{
    userCanceled = 1,
    userInteractionRequired = 100,
    credentialIdentityNotFound = 101,
};

} // namespace ExtensionError

// A website or app that a login is asked for.
struct CredentialServiceIdentifier
{
    enum class Type
    {
        domain,
        url,
    };

    QString identifier;
    Type type = Type::domain;

    bool operator==(const CredentialServiceIdentifier&) const = default;
};

// The suggestion the user picked in the host, naming one login record.
struct CredentialRequestIdentity
{
    enum class Kind
    {
        password,
        oneTimeCode,
    };

    Kind kind = Kind::password;
    CredentialServiceIdentifier serviceIdentifier;
    // Password identities: the user name.
    QString user;
    // One-time-code identities: what the host showed.
    QString label;
    // Upper-case UUID text of the record; absent when the host has none.
    std::optional<QString> recordIdentifier;
};

// A request to provide one credential for a picked suggestion.
struct CredentialRequest
{
    enum Type
    {
        password = 1,
        oneTimeCode = 3,
    };

    Type type = password;
    CredentialRequestIdentity identity;
};

// Implemented by the host: how the plug-in ends a request. Main thread only.
class ExtensionContext
{
public:
    virtual ~ExtensionContext() = default;

    // The values are secrets: the host wipes its copies once they are used.
    virtual void completeRequest(const QString& user, const QString& password) = 0;
    virtual void completeOneTimeCodeRequest(const QString& code) = 0;
    virtual void cancelRequest(const QString& domain, int code) = 0;
    virtual void completeExtensionConfigurationRequest() = 0;
};

// Implemented by the plug-in: the entry points the host calls, on the main thread, in the order the
// desktop would.
class CredentialProviderController
{
public:
    virtual ~CredentialProviderController() = default;

    // The 420 x 380 interface; made on first use and owned by the controller.
    virtual QWidget* view() = 0;
    virtual void viewDidAppear() = 0;
    virtual void viewDidDisappear() = 0;

    virtual void prepareCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers) = 0;
    virtual void prepareOneTimeCodeCredentialList(const QList<CredentialServiceIdentifier>& serviceIdentifiers) = 0;
    virtual void provideCredentialWithoutUserInteraction(const CredentialRequest& request) = 0;
    virtual void prepareInterfaceToProvideCredential(const CredentialRequest& request) = 0;
    virtual void prepareInterfaceForExtensionConfiguration() = 0;
};

// The plug-in's root object.
class CredentialProviderFactory
{
public:
    virtual ~CredentialProviderFactory() = default;

    // `context` outlives the controller.
    virtual std::unique_ptr<CredentialProviderController> create(ExtensionContext& context) = 0;
};

#define CredentialProviderFactory_iid "net.holmvarde.Moravelle.CredentialProvider/1"
Q_DECLARE_INTERFACE(CredentialProviderFactory, CredentialProviderFactory_iid)
