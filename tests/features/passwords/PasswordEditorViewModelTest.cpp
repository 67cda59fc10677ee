/*
 * Tests the editor's model without any widgets: setters fill the form, canSave() and
 * validationMessage() judge it, and save() writes it to the store. A successful save seals the
 * fields under the vault key into a login and passes the website to AutoFillSync, which keeps it
 * by the login's id. A failed one returns false with a message, rolls the context back and keeps
 * the form for another try. Tests open the sealed fields again to compare them, and look at the
 * stored rows where nothing may have changed.
 */
#include "features/passwords/PasswordEditorViewModel.h"

#include "support/PasswordStore.h"
#include "vault/crypto/AesGcm.h"

#include <QSignalSpy>

namespace {

const QString required = QStringLiteral("Service, username and password are required.");
const QString totpURI = QStringLiteral("otpauth://totp/ACME:alice?secret=JBFHX9CSUMMI2IFV&issuer=ACME");

// Adds nothing to the store fixture; it gives these tests a suite name of their own.
class PasswordEditorViewModelTest : public PasswordStoreTest
{
};

} // namespace

TEST_F(PasswordEditorViewModelTest, SavingIsAllowedByTheRequiredFieldsAndTheWebsite)
{
    const auto existing = add({ QStringLiteral("Mail") });
    // Blank means different things per field. A service of spaces and tabs counts as empty but one
    // that is a line break does not, a username of a single space counts as filled, and a website
    // may have spaces and line breaks around it. An existing login needs just a service and an
    // acceptable website.
    const struct
    {
        const char* name;
        bool isNew;
        QString service;
        QString username;
        QString password;
        QString website;
        bool canSave;
    } cases[] = {
        { "all filled", true, QStringLiteral("Mail"), QStringLiteral("a"), QStringLiteral("p"), QString(), true },
        { "service of spaces and tabs", true, QStringLiteral(" \t "), QStringLiteral("a"), QStringLiteral("p"),
          QString(), false },
        { "service that is a line break", true, QStringLiteral("\n"), QStringLiteral("a"), QStringLiteral("p"),
          QString(), true },
        { "username of one space", true, QStringLiteral("Mail"), QStringLiteral(" "), QStringLiteral("p"), QString(),
          true },
        { "no username", true, QStringLiteral("Mail"), QString(), QStringLiteral("p"), QString(), false },
        { "no password", true, QStringLiteral("Mail"), QStringLiteral("a"), QString(), QString(), false },
        { "valid website with spaces around", true, QStringLiteral("Mail"), QStringLiteral("a"), QStringLiteral("p"),
          QStringLiteral(" mail.example.com\n"), true },
        { "invalid website", true, QStringLiteral("Mail"), QStringLiteral("a"), QStringLiteral("p"),
          QStringLiteral("not a site"), false },
        { "existing, empty username and password", false, QStringLiteral("Mail"), QString(), QString(), QString(),
          true },
        { "existing, empty service", false, QString(), QStringLiteral("a"), QStringLiteral("p"), QString(), false },
        { "existing, invalid website", false, QStringLiteral("Mail"), QStringLiteral("a"), QStringLiteral("p"),
          QStringLiteral("localhost"), false },
    };
    for (const auto& c : cases) {
        // Each row gets its own editor. Nothing is saved in this test, so the rows can share one
        // existing item.
        PasswordEditorViewModel editor(c.isNew ? nullptr : existing);
        editor.setService(c.service);
        editor.setUsername(c.username);
        editor.setPassword(c.password);
        editor.setWebsite(c.website);
        EXPECT_EQ(editor.canSave(), c.canSave) << c.name;
        // A new login that cannot be saved says why; an existing one never does.
        const std::optional<QString> reason = c.isNew && !c.canSave
            ? std::optional(c.service.trimmed().isEmpty() || c.username.isEmpty() || c.password.isEmpty()
                                ? required
                                : QStringLiteral("Enter a website such as example.com."))
            : std::nullopt;
        // Missing fields take precedence over a bad website in the expected reason. trimmed()
        // would strip the line-break service too, but that row can be saved, so its reason is
        // never worked out.
        EXPECT_EQ(editor.validationMessage(), reason) << c.name;
        EXPECT_EQ(editor.title(), c.isNew ? QStringLiteral("New Password") : QStringLiteral("Edit Password"));
    }
}

TEST_F(PasswordEditorViewModelTest, ANewLoginIsSealedAsTypedAndHeadsEveryList)
{
    // The two logins have orders 4 and 9, so the new one has to get 9 + 1 = 10. Leaving the
    // deleted login out would give 5.
    add({ .service = QStringLiteral("Old"), .order = 4 });
    add({ .service = QStringLiteral("Trashed"), .order = 9, .deletedAt = Clock::now() });
    const auto work = addGroup(QStringLiteral("Work"), 0);

    PasswordEditorViewModel editor;
    editor.setService(QStringLiteral("  Mail \t"));
    editor.setNickname(QStringLiteral(" work "));
    editor.setUsername(QStringLiteral("alice"));
    editor.setPassword(QStringLiteral("p4ss word"));
    editor.setNote(QStringLiteral("line one\nline two"));
    editor.setWebsite(QStringLiteral("https://Mail.Example.com/login"));
    editor.setGroupID(work->id);
    editor.setTOTPAccount(TOTPAccount::parse(totpURI));
    // The form holds just the group's id, and this list supplies the groups to match it with. Work
    // comes second, so taking the first entry would be noticed.
    ASSERT_TRUE(editor.save(context(), { addGroup(QStringLiteral("Home"), 1), work }));
    EXPECT_FALSE(editor.errorMessage());

    const auto items = context().fetch<PassItem>();
    ASSERT_EQ(items.size(), 3u);
    // The new login is expected last in the fetched list.
    const PassItem& saved = *items.back();
    EXPECT_EQ(saved.order, 10) << "above every login, those in Recently Deleted included";
    // The service is trimmed before sealing. The nickname, checked next, keeps its spaces just as
    // they were typed.
    EXPECT_EQ(opened(saved.encryptedService), QStringLiteral("Mail"));
    EXPECT_EQ(opened(saved.encryptedNickname), QStringLiteral(" work "));
    EXPECT_EQ(opened(saved.encryptedUsername), QStringLiteral("alice"));
    EXPECT_EQ(opened(saved.encryptedPassword), QStringLiteral("p4ss word"));
    EXPECT_EQ(opened(saved.encryptedNote), QStringLiteral("line one\nline two"));
    // Compared with what the parsed account writes out, not with the text above, because the
    // account's own form of the link is what gets stored.
    EXPECT_EQ(opened(saved.encryptedTOTPURI), TOTPAccount::parse(totpURI).uri());
    EXPECT_EQ(saved.group, work);
    // The plaintext names stay empty, so the sealed copies are the only ones in the login.
    EXPECT_TRUE(saved.service.isEmpty() && saved.nickname.isEmpty());
    EXPECT_FALSE(saved.deletedAt);
    EXPECT_EQ(AutoFillSync::shared().domainOverride(saved.id), QStringLiteral("mail.example.com"));
}

TEST_F(PasswordEditorViewModelTest, EditingALegacyLoginSealsItsPlaintextAndKeepsItsPlace)
{
    const Timestamp created = Timestamp::fromUnixSeconds(1700000000);
    // The two leading nullopts are the sealed service and nickname, which a legacy login lacks;
    // its names are set as plaintext below. The 7 at the end is the order that has to survive the
    // edit.
    auto legacy = std::make_shared<PassItem>(std::nullopt, std::nullopt, encryptString(QStringLiteral("bob")),
                                             encryptString(QStringLiteral("pw")), encryptString(QString()),
                                             encryptString(totpURI), nullptr, created, std::nullopt, 7);
    legacy->service = QStringLiteral("Legacy Bank");
    legacy->nickname = QStringLiteral("savings");
    context().insert(legacy);
    context().save();
    // The website is not part of the login itself, so it is set up separately under the login's
    // id.
    ASSERT_TRUE(AutoFillSync::shared().setDomainOverride(QStringLiteral("bank.example"), legacy->id));

    PasswordEditorViewModel editor(legacy);
    EXPECT_EQ(editor.service(), QStringLiteral("Legacy Bank"));
    EXPECT_EQ(editor.nickname(), QStringLiteral("savings"));
    EXPECT_EQ(editor.username(), QStringLiteral("bob"));
    EXPECT_EQ(editor.website(), QStringLiteral("bank.example"));
    ASSERT_TRUE(editor.totpAccount());
    EXPECT_NE(editor.id(), legacy->id);
    EXPECT_NE(PasswordEditorViewModel(legacy).id(), editor.id()) << "every editor is a fresh sheet";

    // The two ways of emptying a field differ. Taking the code away leaves no value at all, while
    // an emptied password is stored as a sealed empty string.
    editor.setTOTPAccount(std::nullopt);
    editor.setPassword(QString());
    ASSERT_TRUE(editor.save(context(), {}));
    EXPECT_EQ(opened(legacy->encryptedService), QStringLiteral("Legacy Bank"));
    EXPECT_EQ(opened(legacy->encryptedNickname), QStringLiteral("savings"));
    // Once the names are sealed their plaintext has to go, or the login would still carry them
    // readable.
    EXPECT_TRUE(legacy->service.isEmpty() && legacy->nickname.isEmpty());
    EXPECT_EQ(opened(legacy->encryptedPassword), QString());
    EXPECT_FALSE(legacy->encryptedTOTPURI) << "removed, not an empty value";
    EXPECT_EQ(legacy->order, 7);
    EXPECT_EQ(legacy->createdAt, created);
    EXPECT_EQ(AutoFillSync::shared().domainOverride(legacy->id), QStringLiteral("bank.example"))
        << "written again unchanged";

    // A new editor on the same login reads the website back in; blanking it then removes the
    // override instead of storing an empty one.
    PasswordEditorViewModel clearing(legacy);
    clearing.setWebsite(QStringLiteral(" \n"));
    ASSERT_TRUE(clearing.save(context(), {}));
    EXPECT_FALSE(AutoFillSync::shared().domainOverride(legacy->id));
}

TEST_F(PasswordEditorViewModelTest, AFailedSaveRollsBackAndKeepsTheForm)
{
    const auto existing = add({ .service = QStringLiteral("Mail"), .order = 2 });
    // One snapshot serves all four cases, because none of them may change a row.
    const std::string before = StoreSnapshot::rows(*container);
    const struct
    {
        const char* name;
        bool isNew;
        bool locked;
    } cases[] = {
        { "new login, store refuses", true, false },
        { "existing login, store refuses", false, false },
        { "new login, vault locked", true, true },
        { "existing login, vault locked", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordEditorViewModel editor(c.isNew ? nullptr : existing);
        editor.setService(QStringLiteral("Changed"));
        editor.setUsername(QStringLiteral("u"));
        editor.setPassword(QStringLiteral("p"));
        editor.setWebsite(QStringLiteral("changed.example"));
        // The two failures strike at different stages: without a vault key the fields cannot be
        // sealed, and with the store refusing, sealing works but the write does not.
        if (c.locked)
            currentVaultKey.clear();
        else
            StoreSnapshot::failWritesTo(*container, "PassItem");

        EXPECT_FALSE(editor.save(context(), {}));
        ASSERT_TRUE(editor.errorMessage());
        EXPECT_TRUE(editor.errorMessage()->startsWith(QStringLiteral("Failed to save item: ")))
            << editor.errorMessage()->toStdString();
        // The prefix is 21 characters long, so anything longer has an actual reason after it.
        EXPECT_GT(editor.errorMessage()->size(), 21);
        EXPECT_EQ(editor.service(), QStringLiteral("Changed")) << "the user can try again";
        EXPECT_FALSE(context().hasChanges());
        EXPECT_EQ(StoreSnapshot::rows(*container), before);

        // The key has to be back before the next check, which opens a sealed field, and before the
        // next case, which expects a working vault.
        if (c.locked)
            currentVaultKey.store(key);
        else
            StoreSnapshot::allowWritesTo(*container, "PassItem");
        EXPECT_EQ(opened(existing->encryptedService), QStringLiteral("Mail"));
        // The website lives outside the login's row, so a rollback of the context says nothing
        // about it. It must not be set for a login that was not saved.
        EXPECT_FALSE(AutoFillSync::shared().domainOverride(existing->id));
    }

    // The same editor is used for both attempts, so the message from the first is really there to
    // be cleared by the second.
    PasswordEditorViewModel editor(existing);
    StoreSnapshot::failWritesTo(*container, "PassItem");
    EXPECT_FALSE(editor.save(context(), {}));
    StoreSnapshot::allowWritesTo(*container, "PassItem");
    EXPECT_TRUE(editor.save(context(), {}));
    EXPECT_FALSE(editor.errorMessage()) << "a later save clears the message";
}

TEST_F(PasswordEditorViewModelTest, FieldsThatDoNotOpenAreKeptUnlessTheUserFillsThem)
{
    // Values sealed under this key are present but do not open with the vault's key.
    const SymmetricKey other = SymmetricKey::random();
    const auto item = add({ QStringLiteral("Mail") });
    item->encryptedPassword = encryptData("old password", other);
    item->encryptedNote = encryptData("old note", other);
    item->encryptedTOTPURI = encryptData(totpURI.toUtf8(), other);
    context().save();
    // Copies of the sealed bytes. A field sealed again would have other bytes, so equality later
    // proves that it was left alone.
    const QByteArray storedPassword = item->encryptedPassword;
    const QByteArray storedNote = item->encryptedNote;
    const std::optional<QByteArray> storedTOTP = item->encryptedTOTPURI;

    PasswordEditorViewModel editor(item);
    // An unreadable field looks empty in the form. Saving must not take that for a user who
    // emptied it, or the stored value would be lost.
    EXPECT_EQ(editor.password(), QString());
    EXPECT_FALSE(editor.totpAccount());
    using Field = PasswordEditorViewModel::Field;
    EXPECT_EQ(editor.unreadableFields(), (std::vector { Field::password, Field::note, Field::totp }));
    // One edit to a readable field and one to an unreadable one: the save has to write both and
    // still pass over the password and the code, which were not touched.
    editor.setNickname(QStringLiteral("renamed"));
    editor.setNote(QStringLiteral("a new note"));
    ASSERT_TRUE(editor.save(context(), {}));
    EXPECT_EQ(item->encryptedPassword, storedPassword);
    EXPECT_EQ(item->encryptedTOTPURI, storedTOTP);
    EXPECT_NE(item->encryptedNote, storedNote);
    EXPECT_EQ(opened(item->encryptedNote), QStringLiteral("a new note"));
    EXPECT_EQ(opened(item->encryptedNickname), QStringLiteral("renamed"));

    // Fills in the two fields that were kept so far, and now the new values take the place of the
    // unreadable ones.
    PasswordEditorViewModel replacing(item);
    replacing.setTOTPAccount(TOTPAccount::parse(totpURI));
    replacing.setPassword(QStringLiteral("new password"));
    ASSERT_TRUE(replacing.save(context(), {}));
    EXPECT_EQ(opened(item->encryptedPassword), QStringLiteral("new password"));
    EXPECT_EQ(opened(item->encryptedTOTPURI), TOTPAccount::parse(totpURI).uri());
}

TEST_F(PasswordEditorViewModelTest, ChangesAreAnnouncedOnlyWhenAValueDiffers)
{
    PasswordEditorViewModel editor;
    QSignalSpy changed(&editor, &PasswordEditorViewModel::changed);
    editor.setService(QStringLiteral("a"));
    editor.setService(QStringLiteral("a"));
    editor.setPasswordVisible(true);
    editor.setGroupID(std::nullopt);
    // The first service and the visibility count, which makes 2. Repeating the service and
    // clearing a group that was not set change nothing, so they stay silent.
    EXPECT_EQ(changed.count(), 2);
}
