// The snapshot reader against what the application writes, and the unlock against a real keyring
// daemon and PAM under pam_wrapper (the "moravelle" service checks a password file of the test's
// own, never the system's accounts).
#include "autofill-extension/AutoFillAuthenticationService.h"
#include "autofill-extension/AutoFillSnapshotReader.h"
#include "autofill-extension/OwnerAccount.h"
#include "autofill-extension/SharedFolder.h"
#include "common/UuidText.h"
#include "credentials/store/AutoFillSync.h"
#include "platform/auth/OwnerAuthenticationError.h"
#include "platform/auth/PamOwnerAuthenticator.h"
#include "platform/auth/PasswordPrompt.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "platform/keychain/VaultKeyItem.h"
#include "support/ErrorMatchers.h"
#include "support/FakeCredentialIdentityStore.h"
#include "support/KeyringDaemon.h"
#include "vault/crypto/AesGcm.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <deque>
#include <gtest/gtest.h>

namespace AutoFillUnlockTestDetail {

// Compared whole after the round trip, so neither the sync nor the reader may reorder or re-encode
// its query.
const QString totpURI = QStringLiteral("otpauth://totp/Mail:me?secret=JBFHX9CSUMMI2IFV&issuer=Mail");

// Each call draws a new id, so a test that compares logins has to keep the objects it wrote
// instead of building them again.
AutoFillCredential siteLogin(const QString& title, const QString& password)
{
    return { QUuid::createUuid(), title, QStringLiteral("me"), password, QStringLiteral("example.com"), std::nullopt };
}

// Answers prompts from a script; nullopt cancels.
class ScriptedPrompt : public PasswordPrompt
{
public:
    // The reason is noted before the script is consulted, so a cancelled prompt counts too. An
    // empty script also cancels: a prompt the test did not plan for ends the request instead of
    // reading past the queue.
    bool askPassword(const QString& reason, const QString&, QByteArray& password) override
    {
        reasons.append(reason);
        if (answers.empty() || !answers.front()) {
            // A scripted cancel is used up like any other answer, so the next prompt gets the next
            // entry. An empty queue has nothing to pop.
            if (!answers.empty())
                answers.pop_front();
            return false;
        }
        password = *answers.front();
        answers.pop_front();
        return true;
    }
    // Answers are given before askPassword returns, so there is never an open prompt to take down.
    void dismiss() override { }

    std::deque<std::optional<QByteArray>> answers;
    // One entry for each prompt, in order; its size is the number of times the owner was asked.
    QStringList reasons;
};

} // namespace AutoFillUnlockTestDetail

using namespace AutoFillUnlockTestDetail;

class AutoFillSnapshotReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { folder.setEnabled(true); }

    // The store is built anew on each call, so it picks up the shared folder that is current at
    // that moment. The test with a second SharedFolder depends on this.
    QList<AutoFillCredential> load(const SymmetricKey& with)
    {
        AutoFillSharedStore store;
        return AutoFillSnapshotReader::loadCredentials(store, with);
    }

    SharedFolder folder;
    SymmetricKey key = SymmetricKey::random();
};

TEST_F(AutoFillSnapshotReaderTest, ReadsWhatTheApplicationsSyncWrote)
{
    // encryptString takes no key argument and works with the current vault key, so the key has to
    // be in place before the first field is made. It is the same key the reader gets later.
    currentVaultKey.store(key);
    // The current key outlives the test body. The guard clears it even when an ASSERT returns
    // early, so the next test doesn't inherit it.
    const auto forgetKey = qScopeGuard([] { currentVaultKey.clear(); });
    auto container = makeVaultContainer(ModelConfiguration::inMemory());
    const auto field = [](const QString& text) { return encryptString(text); };
    // The names alone decide what comes out below: "github" is read back as GitHub with the domain
    // github.com, while "my little bank" keeps its title and has no domain.
    auto github
        = std::make_shared<PassItem>(field(QStringLiteral("github")), field(QString()), field(QStringLiteral("me")),
                                     field(QStringLiteral("pw1")), field(QString()), field(totpURI));
    auto bank = std::make_shared<PassItem>(field(QStringLiteral("my little bank")), field(QString()),
                                           field(QStringLiteral("acct")), field(QStringLiteral("pw2")),
                                           field(QString()), std::nullopt);
    container->mainContext().insert(github);
    container->mainContext().insert(bank);
    container->mainContext().save();

    AutoFillSync sync { std::make_shared<FakeCredentialIdentityStore>() };
    sync.start(container);
    sync.enable();
    // Gives anything posted to this thread's event loop a chance to run before the state and the
    // file are checked.
    QCoreApplication::processEvents();
    ASSERT_TRUE(sync.isEnabled());

    const QList<AutoFillCredential> read = load(key);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(UuidText::format(read[0].id), UuidText::format(github->id));
    EXPECT_EQ(read[0].title, QStringLiteral("GitHub"));
    EXPECT_EQ(read[0].password, QStringLiteral("pw1"));
    EXPECT_EQ(read[0].domain, QStringLiteral("github.com"));
    EXPECT_EQ(read[0].totpURI, totpURI);
    EXPECT_EQ(read[1].title, QStringLiteral("my little bank"));
    EXPECT_EQ(read[1].domain, std::nullopt);
    EXPECT_EQ(read[1].totpURI, std::nullopt);

    // Turning the sync off has to reach the reader through the shared state: the key that worked a
    // moment ago now gets disabled.
    sync.disable();
    EXPECT_TRUE(throwsCase<AutoFillStoreError>([&] { load(key); }, AutoFillStoreError::disabled));
}

TEST_F(AutoFillSnapshotReaderTest, KeepsTheFilesOrderAndAcceptsAnEmptyList)
{
    // "b" comes before "a" on purpose, so a reader that sorted would fail here. Sorting by title
    // is left to the view model.
    const QList<AutoFillCredential> logins { siteLogin(QStringLiteral("b"), QStringLiteral("1")),
                                             siteLogin(QStringLiteral("a"), QStringLiteral("2")) };
    folder.write(logins, key);
    EXPECT_EQ(load(key), logins);
    // A snapshot with no logins is a valid answer, unlike a missing one, which throws.
    folder.write({}, key);
    EXPECT_TRUE(load(key).isEmpty());
}

TEST_F(AutoFillSnapshotReaderTest, TheSharedStateDecidesBeforeTheFileIsOpened)
{
    folder.write({ siteLogin(QStringLiteral("a"), QStringLiteral("1")) }, key, 2);
    EXPECT_TRUE(throwsCase<AutoFillStoreError>([&] { load(key); }, AutoFillStoreError::unsupportedVersion))
        << "version 2 is refused although its logins decode";
    // The version 2 snapshot is still in place, so getting disabled instead of unsupportedVersion
    // shows that the flag is looked at before the version.
    folder.setEnabled(false);
    EXPECT_TRUE(throwsCase<AutoFillStoreError>([&] { load(key); }, AutoFillStoreError::disabled));

    // From here on load looks into this second folder. The fixture's folder still holds a file, so
    // the missingSnapshot below can only come from the new one.
    SharedFolder empty;
    EXPECT_TRUE(throwsCase<AutoFillStoreError>([&] { load(key); }, AutoFillStoreError::disabled))
        << "an absent flag is off";
    empty.setEnabled(true);
    EXPECT_TRUE(throwsCase<AutoFillStoreError>([&] { load(key); }, AutoFillStoreError::missingSnapshot));
}

// Damaged, short and hostile files fail with the cipher's or the decoder's error, never as one of
// the shared store's states, and never with a crash.
TEST_F(AutoFillSnapshotReaderTest, DamagedFilesFailWithTheUnderlyingError)
{
    // Seals any text with the right key, so a case can pass the cipher and fail in the decoder.
    const auto sealed = [&](const QByteArray& plain) { return AesGcm::seal(plain, key); };
    QByteArray flipped = sealed(R"({"version":1,"credentials":[]})");
    // One flipped bit in a file that would otherwise open. GCM authenticates the whole message, so
    // it has to be refused, not decrypted with a wrong character.
    flipped[20] = static_cast<char>(flipped[20] ^ 1);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        const char* domain;
    };
    // The cases down to the changed byte must stop at the cipher. The later ones are sealed with
    // the right key, so decryption succeeds and the decoder has to object. The 100000 open
    // brackets must end as a parse error and not use up the stack.
    const Case cases[] = {
        { "empty file", QByteArray(), "CipherError" },
        { "27 bytes", QByteArray(27, 'x'), "CipherError" },
        { "28 bytes of nothing", QByteArray(28, 'x'), "CipherError" },
        { "another key", AesGcm::seal(R"({"version":1,"credentials":[]})", SymmetricKey::random()), "CipherError" },
        { "a changed byte", flipped, "CipherError" },
        { "not JSON", sealed("version 1"), "JsonError" },
        { "a JSON array", sealed("[1]"), "JsonError" },
        { "no credentials", sealed(R"({"version":1})"), "JsonError" },
        { "version as text", sealed(R"({"version":"1","credentials":[]})"), "JsonError" },
        { "a login without a password",
          sealed(R"({"version":1,"credentials":[{"id":")" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()
                 + R"(","title":"t","username":"u"}]})"),
          "JsonError" },
        { "deep nesting", sealed(QByteArray(100000, '[')), "JsonError" },
    };
    for (const Case& c : cases) {
        folder.writeRaw(c.bytes);
        // Error is caught first because only it carries a domain to compare. Another standard
        // exception fails the case with its own text, and the loop goes on to the next one.
        try {
            load(key);
            ADD_FAILURE() << c.name << ": read";
        } catch (const Error& error) {
            EXPECT_STREQ(error.domain(), c.domain) << c.name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
        }
    }
}

class AutoFillAuthenticationServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // prepare returns a reason when the keyring or PAM setup can't be had on this machine. The
        // skip leaves SetUp, and the test body isn't run.
        if (const QString skip = owner.prepare(); !skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        folder.setEnabled(true);
    }

    // As the application stores it: no group named, so the keychain's default one.
    void storeVaultKey()
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(keychain.add({ VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, std::nullopt },
                               key.bytes(), KeychainAccess::userPresence),
                  KeychainStatus::success);
    }

    // The order of the members matters: daemon refers into owner, and the authenticator is built
    // from prompt and options. Destruction runs backwards, so the keychain goes before the owner
    // whose daemon it talks to.
    OwnerAccount owner;
    KeyringDaemon& daemon = owner.daemon;
    SharedFolder folder;
    SymmetricKey key = SymmetricKey::random();
    SecretServiceKeychain keychain { VaultKeyStore::defaultAccessGroup };
    ScriptedPrompt prompt;
    // The account's real status is the machine's; here the owner has a login password.
    PamOwnerAuthenticator::Options options { .loginPasswordStatus
                                             = [] { return PamOwnerAuthenticator::LoginPassword::usable; } };
    // Held by pointer so a test can change the options and put a new authenticator in its place.
    std::unique_ptr<PamOwnerAuthenticator> authenticator = std::make_unique<PamOwnerAuthenticator>(prompt, options);
    // Makes a new service on each call, so one made after the authenticator was replaced uses the
    // new one.
    AutoFillAuthenticationService service() { return { keychain, *authenticator }; }
};

TEST_F(AutoFillAuthenticationServiceTest, TheOwnersPasswordGivesTheApplicationsKey)
{
    storeVaultKey();
    prompt.answers = { OwnerAccount::loginPassword };
    EXPECT_EQ(service().unlock(), key);
    EXPECT_EQ(prompt.reasons, QStringList { QStringLiteral("fill your saved password") });
    // The extension looks the key up with a query of its own. If its service name drifted from the
    // one the key is stored under, the unlock would find nothing.
    EXPECT_EQ(VaultKeyItem::query.service, VaultKeyStore::keychainService());
}

TEST_F(AutoFillAuthenticationServiceTest, AutoFillTurnedOffFailsBeforeAnyPrompt)
{
    // The key and the right password are both ready, so the flag is the only thing that can stop
    // the unlock. The empty list of reasons shows it is checked first.
    storeVaultKey();
    folder.setEnabled(false);
    prompt.answers = { OwnerAccount::loginPassword };
    EXPECT_TRUE(throwsCase<AutoFillStoreError>([&] { service().unlock(); }, AutoFillStoreError::disabled));
    EXPECT_TRUE(prompt.reasons.isEmpty());
}

TEST_F(AutoFillAuthenticationServiceTest, AFailedOrRefusedPromptIsTheOwnersErrorNeverTheKeychains)
{
    // With the key in place the keychain has no reason to fail, so the errors below must come from
    // the authentication.
    storeVaultKey();
    prompt.answers = { std::nullopt };
    EXPECT_TRUE(
        throwsCase<OwnerAuthenticationError>([&] { service().unlock(); }, OwnerAuthenticationError::userCancel));
    // Three wrong passwords have to be the end. A fourth prompt would find the script empty, count
    // as a cancel and turn the result into userCancel.
    prompt.answers = { QByteArray("wrong"), QByteArray("wrong"), QByteArray("wrong") };
    EXPECT_TRUE(throwsCase<OwnerAuthenticationError>([&] { service().unlock(); },
                                                     OwnerAuthenticationError::authenticationFailed));

    options.loginPasswordStatus = [] { return PamOwnerAuthenticator::LoginPassword::none; };
    // Built again so that it is made with the changed status. An owner without a login password
    // can't be asked for one, so this must fail without a prompt.
    authenticator = std::make_unique<PamOwnerAuthenticator>(prompt, options);
    // The earlier attempts left their reasons here; without clearing them the check below would
    // see those.
    prompt.reasons.clear();
    EXPECT_TRUE(
        throwsCase<OwnerAuthenticationError>([&] { service().unlock(); }, OwnerAuthenticationError::passcodeNotSet));
    EXPECT_TRUE(prompt.reasons.isEmpty());
}

TEST_F(AutoFillAuthenticationServiceTest, AMissingOrLockedKeyIsTheKeychainsStatusAfterThePrompt)
{
    // No key is stored yet. The right password passes, and only then does the keychain report the
    // missing item, which is why exactly one prompt is counted.
    prompt.answers = { OwnerAccount::loginPassword };
    EXPECT_TRUE(throwsCase<KeychainError>([&] { service().unlock(); }, KeychainError::itemNotFound));
    EXPECT_EQ(prompt.reasons.size(), 1);

    storeVaultKey();
    // Locked after the key was added, since the item has to exist for this to differ from the case
    // above.
    ASSERT_TRUE(daemon.lockLoginCollection());
    // The first unlock used up the scripted answer; without a new one the prompt would cancel and
    // hide the keychain's error.
    prompt.answers = { OwnerAccount::loginPassword };
    // Accepts a KeychainError with any status. An OwnerAuthenticationError would mean that the
    // prompt failed and the keyring was never tried.
    try {
        service().unlock();
        ADD_FAILURE() << "read from a locked keyring";
    } catch (const KeychainError&) {
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
}

TEST_F(AutoFillAuthenticationServiceTest, AGivenUpRequestDropsTheKeyItRead)
{
    storeVaultKey();
    prompt.answers = { OwnerAccount::loginPassword };
    // Already set when the unlock starts. The password and the key are both good, so without a
    // look at this flag the unlock would return the key.
    const AutoFillCancellation cancellation = std::make_shared<std::atomic<bool>>(true);
    // Only the cancellation error is caught. Anything else escapes the body, and the test
    // framework reports it as a failure.
    try {
        service().unlock(cancellation);
        ADD_FAILURE() << "unlocked";
    } catch (const AutoFillCancellationError&) {
    }
}
