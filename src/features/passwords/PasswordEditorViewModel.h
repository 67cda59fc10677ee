#pragma once

#include "credentials/totp/TOTPAccount.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class ModelContext;
class PassGroup;
class PassItem;

// One login being created or edited: the stored fields opened into text, the form's checks, and the
// save that seals every field and records the website as the login's AutoFill domain. Made afresh
// each time an editor opens. Main thread only.
class PasswordEditorViewModel : public QObject
{
    Q_OBJECT
public:
    // The sealed fields of an existing login that did not open when the editor was made.
    enum class Field
    {
        nickname,
        username,
        password,
        note,
        totp,
    };

    // A new login without `item`; otherwise that login's fields, opened.
    explicit PasswordEditorViewModel(std::shared_ptr<PassItem> item = nullptr, QObject* parent = nullptr);
    // The fields hold the login's secrets.
    ~PasswordEditorViewModel() override;

    // This editor's own identity, never the login's.
    const QUuid& id() const { return m_id; }
    const std::shared_ptr<PassItem>& item() const { return m_item; }

    const QString& service() const { return m_service; }
    const QString& nickname() const { return m_nickname; }
    const std::optional<QUuid>& groupID() const { return m_groupID; }
    const QString& username() const { return m_username; }
    const QString& password() const { return m_password; }
    const QString& note() const { return m_note; }
    const QString& website() const { return m_website; }
    const std::optional<TOTPAccount>& totpAccount() const { return m_totpAccount; }
    bool isPasswordVisible() const { return m_isPasswordVisible; }
    bool isTOTPSetupPresented() const { return m_isTOTPSetupPresented; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // Each announces `changed` only when the value differs.
    void setService(const QString& service);
    void setNickname(const QString& nickname);
    void setGroupID(const std::optional<QUuid>& groupID);
    void setUsername(const QString& username);
    void setPassword(const QString& password);
    void setNote(const QString& note);
    void setWebsite(const QString& website);
    void setTOTPAccount(const std::optional<TOTPAccount>& account);
    void setPasswordVisible(bool visible);
    void setTOTPSetupPresented(bool presented);
    void setErrorMessage(const std::optional<QString>& message);

    // Fields of the login that could not be opened. Saving keeps their stored values as long as
    // they are left empty, so an edit elsewhere never overwrites them with nothing.
    const std::vector<Field>& unreadableFields() const { return m_unreadable; }

    // A new random password of `length` characters, shown in clear. False, with the reason in
    // `errorMessage` and the password unchanged, when no random bytes could be had.
    bool generatePassword(int length);

    // "Edit Password" or "New Password".
    QString title() const;
    // An empty website, or one that names a domain.
    bool isWebsiteValid() const;
    bool canSave() const;
    // Why a new login cannot be saved: its required fields, else its website.
    std::optional<QString> validationMessage() const;

    // Seals and stores the login (a new one at the top of every list), then records its website as
    // its AutoFill domain. False after a failure, with the changes rolled back and the reason in
    // `errorMessage`; the fields stay for another try. `groups` are those the group may be one of.
    bool save(ModelContext& context, const std::vector<std::shared_ptr<PassGroup>>& groups);

signals:
    void changed();

private:
    template<typename T> void assign(T& field, const T& value);
    bool isUnreadable(Field field) const;
    // The sealed text to store for a field: the stored bytes while the field could not be opened
    // and is still empty, the typed text sealed otherwise.
    QByteArray sealedField(Field field, const QString& text, const QByteArray& stored) const;

    const QUuid m_id;
    const std::shared_ptr<PassItem> m_item;
    QString m_service;
    QString m_nickname;
    std::optional<QUuid> m_groupID;
    QString m_username;
    QString m_password;
    QString m_note;
    QString m_website;
    std::optional<TOTPAccount> m_totpAccount;
    bool m_isPasswordVisible = false;
    bool m_isTOTPSetupPresented = false;
    std::optional<QString> m_errorMessage;
    std::vector<Field> m_unreadable;
};
