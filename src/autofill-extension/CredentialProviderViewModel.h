#pragma once

#include "autofill-extension/AutoFillAuthenticationService.h"
#include "credentials/autofill/AutoFillCredential.h"
#include "vault/crypto/SymmetricKey.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>
#include <exception>
#include <functional>
#include <optional>

// The state of one AutoFill request: the owner's unlock, the logins of the snapshot, which screen
// shows, and the logins suggested for the websites asked about. Reads only; main thread only.
class CredentialProviderViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool wasAuthenticationCancelled READ wasAuthenticationCancelled NOTIFY wasAuthenticationCancelledChanged)
    Q_PROPERTY(QStringList requestedServices READ requestedServices NOTIFY requestedServicesChanged)
public:
    enum class Mode
    {
        loading,
        accounts,
        codes,
        configuration,
        error,
    };
    Q_ENUM(Mode)

    explicit CredentialProviderViewModel(AutoFillAuthenticationService authentication, QObject* parent = nullptr);
    ~CredentialProviderViewModel() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    // Sorted by title.
    const QList<AutoFillCredential>& credentials() const { return m_credentials; }
    const QStringList& requestedServices() const { return m_requestedServices; }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const QString& errorMessage() const { return m_errorMessage; }
    bool wasAuthenticationCancelled() const { return m_wasAuthenticationCancelled; }
    bool hasKey() const { return m_key.has_value(); }

    // Unlocks and loads the logins; the outcome is left in the properties, never thrown. The
    // future ends once it is there. Once `cancellation` is set, nothing that the run would still
    // give is kept.
    QFuture<void> prepare(const QStringList& services, bool isCodeRequest, AutoFillCancellation cancellation = nullptr);
    // Prepares without services, then the login registered under `recordIdentifier` (upper-case
    // canonical UUID text, compared exactly); nullopt when there is none or the preparation failed.
    QFuture<std::optional<AutoFillCredential>> credentialForRecord(const QString& recordIdentifier, bool isCodeRequest,
                                                                   AutoFillCancellation cancellation = nullptr);
    // The login `id` as the snapshot holds it now, provided it still has `user` and belongs to
    // `serviceIdentifier` where these are given; nullopt on any failure.
    std::optional<AutoFillCredential> credentialMatching(const QUuid& id, const std::optional<QString>& user,
                                                         const std::optional<QString>& serviceIdentifier) const;

    // Computed afresh on every read, in the order of `credentials`.
    QList<AutoFillCredential> filteredCredentials() const;
    QList<AutoFillCredential> suggestedCredentials() const;
    QList<AutoFillCredential> otherCredentials() const;
    // Both lists at once, as positions in `credentials`: what suggestedCredentials and
    // otherCredentials give, for a reader of both that cannot afford filtering three times.
    struct Sections
    {
        QList<qsizetype> suggested;
        QList<qsizetype> other;
    };
    Sections sections() const;

    // Forgets the key, the logins and the search.
    void reset();

    static QString errorMessage(const std::exception_ptr& error);

signals:
    void modeChanged();
    void credentialsChanged();
    void requestedServicesChanged();
    void searchTextChanged();
    void errorMessageChanged();
    void wasAuthenticationCancelledChanged();

private:
    // Positions in `credentials` of filteredCredentials.
    QList<qsizetype> filteredPositions() const;
    // Whether the login's domain is one of `requestedHosts` (normalised services) or above one.
    static bool isSuggested(const AutoFillCredential& credential, const QList<QString>& requestedHosts);
    // `then` runs once the outcome is in the properties, or was dropped as given up.
    QFuture<void> prepare(const QStringList& services, bool isCodeRequest, AutoFillCancellation cancellation,
                          std::function<void()> then);
    void finishPrepare(std::optional<SymmetricKey> key, std::exception_ptr error, bool isCodeRequest);
    void fail(const std::exception_ptr& error);
    void setCredentials(QList<AutoFillCredential> credentials);
    void setErrorMessage(const QString& message);
    void setWasAuthenticationCancelled(bool cancelled);
    void setRequestedServices(const QStringList& services);

    Mode m_mode = Mode::loading;
    QList<AutoFillCredential> m_credentials;
    QStringList m_requestedServices;
    QString m_searchText;
    QString m_errorMessage;
    bool m_wasAuthenticationCancelled = false;
    std::optional<SymmetricKey> m_key;
    AutoFillAuthenticationService m_authentication;
};
