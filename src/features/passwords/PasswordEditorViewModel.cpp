/*
 * Holds a login's fields in clear text while they are edited, and encrypts them into a record on
 * save(). A null m_item means a new login, and that choice decides the title, what is required and
 * how save() stores. The setters emit changed only when a value really differs, which keeps a
 * bound form from looping. Fields whose sealed bytes did not open are listed in m_unreadable at
 * construction, so that saving can keep those bytes. save() does not check canSave(), so the
 * caller has to.
 */
#include "features/passwords/PasswordEditorViewModel.h"

#include "common/Error.h"
#include "common/SecureWipe.h"
#include "credentials/generator/PasswordGenerator.h"
#include "credentials/services/UnicodeText.h"
#include "credentials/services/WebsiteDomain.h"
#include "credentials/store/AutoFillSync.h"
#include "credentials/store/PassItemTOTP.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/RecordOrder.h"

#include <algorithm>

// Without an item the fields keep their defaults and no field counts as unreadable.
PasswordEditorViewModel::PasswordEditorViewModel(std::shared_ptr<PassItem> item, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_item(std::move(item))
{
    if (!m_item)
        return;
    const PassItem& stored = *m_item;
    // A sealed field that does not open shows its fallback; the editor remembers which did not.
    const auto open = [this](const std::optional<QByteArray>& sealed, const QString& fallback, Field field) {
        // A field that was never sealed is merely absent: it takes the fallback and is not listed
        // as unreadable.
        if (!sealed)
            return fallback;
        if (std::optional<QString> text = SealedText::open(*sealed))
            return *text;
        m_unreadable.push_back(field);
        return fallback;
    };
    // Opened outside the helper, so a failure is not recorded: save() encrypts the service afresh
    // each time and has no use for its old bytes.
    m_service = stored.encryptedService ? SealedText::open(*stored.encryptedService).value_or(stored.service)
                                        : stored.service;
    m_nickname = open(stored.encryptedNickname, stored.nickname, Field::nickname);
    m_groupID = stored.group ? std::optional<QUuid>(stored.group->id) : std::nullopt;
    m_username = open(stored.encryptedUsername, QString(), Field::username);
    m_password = open(stored.encryptedPassword, QString(), Field::password);
    m_note = open(stored.encryptedNote, QString(), Field::note);
    m_website = AutoFillSync::shared().domainOverride(stored.id).value_or(QString());
    // The leading :: is needed because the member function of the same name would hide the free
    // one.
    m_totpAccount = ::totpAccount(stored);
    // Only a stored URI that yields no account is unreadable; a login without one simply has no
    // two-factor setup.
    if (stored.encryptedTOTPURI && !m_totpAccount)
        m_unreadable.push_back(Field::totp);
}

PasswordEditorViewModel::~PasswordEditorViewModel()
{
    secureWipe(m_username);
    secureWipe(m_password);
    secureWipe(m_note);
}

// The value is set before the signal, so slots read the new one. An equal value is silent:
// clearing the setup flag a second time, as closing the setup sheet can do, causes no refresh.
template<typename T> void PasswordEditorViewModel::assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void PasswordEditorViewModel::setService(const QString& service)
{
    assign(m_service, service);
}

void PasswordEditorViewModel::setNickname(const QString& nickname)
{
    assign(m_nickname, nickname);
}

void PasswordEditorViewModel::setGroupID(const std::optional<QUuid>& groupID)
{
    assign(m_groupID, groupID);
}

void PasswordEditorViewModel::setUsername(const QString& username)
{
    assign(m_username, username);
}

// Written out instead of using assign() so that the old password is wiped before it is replaced. A
// reference to m_password itself returns at the comparison and never reaches the wipe.
void PasswordEditorViewModel::setPassword(const QString& password)
{
    if (m_password == password)
        return;
    secureWipe(m_password);
    m_password = password;
    emit changed();
}

void PasswordEditorViewModel::setNote(const QString& note)
{
    assign(m_note, note);
}

void PasswordEditorViewModel::setWebsite(const QString& website)
{
    assign(m_website, website);
}

void PasswordEditorViewModel::setTOTPAccount(const std::optional<TOTPAccount>& account)
{
    assign(m_totpAccount, account);
}

void PasswordEditorViewModel::setPasswordVisible(bool visible)
{
    assign(m_isPasswordVisible, visible);
}

void PasswordEditorViewModel::setTOTPSetupPresented(bool presented)
{
    assign(m_isTOTPSetupPresented, presented);
}

void PasswordEditorViewModel::setErrorMessage(const std::optional<QString>& message)
{
    assign(m_errorMessage, message);
}

// If generating throws, the old password and its visibility stay and only the message changes. On
// success the password is also made visible, which sends a second signal if it was hidden.
bool PasswordEditorViewModel::generatePassword(int length)
{
    try {
        setPassword(PasswordGenerator::generate(length));
    } catch (const std::exception& error) {
        setErrorMessage(Error::describe(error, "PasswordEditorViewModel"));
        return false;
    }
    setPasswordVisible(true);
    return true;
}

QString PasswordEditorViewModel::title() const
{
    return m_item ? tr("Edit Password") : tr("New Password");
}

// The website is optional, so nothing or only spaces is valid; other text must yield a domain.
bool PasswordEditorViewModel::isWebsiteValid() const
{
    const QString website = m_website.trimmed();
    return website.isEmpty() || normalizedDomain(website).has_value();
}

// For a new login a username of one space counts as given, while a service of one space does not,
// because only the service is trimmed.
bool PasswordEditorViewModel::canSave() const
{
    if (!isWebsiteValid() || UnicodeText::trimSpaces(m_service).isEmpty())
        return false;
    // An existing login may keep an empty username or password; a new one needs both, untrimmed.
    return m_item || (!m_username.isEmpty() && !m_password.isEmpty());
}

// An existing login gets no message even when it cannot be saved. If a required field is missing
// and the website is wrong too, the missing field is reported first.
std::optional<QString> PasswordEditorViewModel::validationMessage() const
{
    if (m_item || canSave())
        return std::nullopt;
    if (UnicodeText::trimSpaces(m_service).isEmpty() || m_username.isEmpty() || m_password.isEmpty())
        return tr("Service, username and password are required.");
    // The required fields are there: the website alone holds the login back.
    return tr("Enter a website such as example.com.");
}

bool PasswordEditorViewModel::isUnreadable(Field field) const
{
    return std::find(m_unreadable.begin(), m_unreadable.end(), field) != m_unreadable.end();
}

// An unreadable field left empty keeps its stored bytes, and one filled in is replaced. A readable
// field that the user cleared is stored as an encrypted empty text, so clearing it does take
// effect.
QByteArray PasswordEditorViewModel::sealedField(Field field, const QString& text, const QByteArray& stored) const
{
    if (text.isEmpty() && isUnreadable(field))
        return stored;
    return encryptString(text);
}

// Clears the last error first, so a message seen afterwards belongs to this attempt. Returns false
// with a message set when encrypting or storing throws.
bool PasswordEditorViewModel::save(ModelContext& context, const std::vector<std::shared_ptr<PassGroup>>& groups)
{
    setErrorMessage(std::nullopt);
    std::shared_ptr<PassGroup> group;
    // An id not found among the groups leaves `group` null, and the login is stored without one.
    // The caller must therefore pass the full, current list.
    if (m_groupID) {
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [&](const std::shared_ptr<PassGroup>& g) { return g && g->id == *m_groupID; });
        if (found != groups.end())
            group = *found;
    }

    QUuid recordID;
    try {
        const QByteArray service = encryptString(UnicodeText::trimSpaces(m_service));
        if (!m_item) {
            // All values are encrypted before the record is inserted, so a failure here happens
            // before the context is given anything.
            const QByteArray nickname = encryptString(m_nickname);
            const QByteArray username = encryptString(m_username);
            const QByteArray password = encryptString(m_password);
            const QByteArray note = encryptString(m_note);
            const std::optional<QByteArray> totp
                = m_totpAccount ? std::optional<QByteArray>(encryptString(m_totpAccount->uri())) : std::nullopt;
            insertWithNextOrder<PassItem>(context, [&](qint64 order) {
                auto record = std::make_shared<PassItem>(service, nickname, username, password, note, totp, group,
                                                         Clock::now(), std::nullopt, order);
                // The id comes into being with the record inside this callback; it is kept for the
                // domain stored at the end.
                recordID = record->id;
                return record;
            });
        } else {
            PassItem& item = *m_item;
            // All new values are computed before the first assignment to the item, so an
            // encryption that throws leaves no record half old and half new.
            const QByteArray nickname
                = sealedField(Field::nickname, m_nickname, item.encryptedNickname.value_or(QByteArray()));
            const QByteArray username = sealedField(Field::username, m_username, item.encryptedUsername);
            const QByteArray password = sealedField(Field::password, m_password, item.encryptedPassword);
            const QByteArray note = sealedField(Field::note, m_note, item.encryptedNote);
            std::optional<QByteArray> totp;
            // Three cases: an account in the form is encrypted; none, with an unreadable stored
            // one, keeps the stored bytes; none otherwise leaves the value empty, which removes
            // the code.
            if (m_totpAccount)
                totp = encryptString(m_totpAccount->uri());
            else if (isUnreadable(Field::totp))
                totp = item.encryptedTOTPURI;
            item.encryptedService = service;
            item.encryptedNickname = nickname;
            // The clear-text copies are emptied, as the encrypted values set above now hold the
            // service and the nickname.
            item.service.clear();
            item.nickname.clear();
            item.encryptedUsername = username;
            item.encryptedPassword = password;
            item.encryptedNote = note;
            item.encryptedTOTPURI = totp;
            item.group = group;
            context.save();
            recordID = item.id;
        }
    } catch (const std::exception& error) {
        // A failure in either branch ends here, and the return below also skips the website, so
        // the login's stored domain stays as it was.
        context.rollback();
        setErrorMessage(tr("Failed to save item:") + u' ' + Error::describe(error, "PasswordEditorViewModel"));
        return false;
    }
    // Stored after every save: an empty website removes the login's domain. A domain that cannot be
    // stored does not undo the save.
    AutoFillSync::shared().setDomainOverride(m_website, recordID);
    return true;
}
