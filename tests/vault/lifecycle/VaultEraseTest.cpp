/*
 * Runs eraseAllVaultData against a real SQLite store and real files, with fakes for the keychain
 * and the notification centre. The fixture fills the places an erase has to reach, together with
 * neighbours it must leave alone, and each test then compares what is left. The tests pin down an
 * order: a failed save of the store must leave files, reminders and key as they were, while
 * failures in later steps are reported only after the rest has been erased. The key in memory,
 * currentVaultKey, lives outside the fixture, so SetUp fills it and TearDown clears it.
 */
#include "vault/lifecycle/VaultErase.h"

#include "credentials/autofill/AutoFillSharedStore.h"
#include "credentials/autofill/SealedCredentialIdentityStore.h"
#include "platform/keychain/KeychainError.h"
#include "platform/paths/AppPaths.h"
#include "support/ErrorMatchers.h"
#include "support/FakeKeychain.h"
#include "support/FakeNotificationCenter.h"
#include "support/TestFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/SharedPhotosDirectory.h"
#include "vault/lifecycle/VaultEraseError.h"
#include "vault/lifecycle/VaultKeyStore.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

namespace {

// storeRecords() puts one row into each of these tables, which is why allRows() is 8 before an
// erase. A record type added to the vault has to be added both here and there, or rows of it that
// survive would go unnoticed.
const char* const tables[]
    = { "PassItem", "PassGroup", "Note", "NoteGroup", "DocumentItem", "DocumentGroup", "PhotoItem", "PhotoAlbum" };

// A keychain whose delete reports `removeStatus` without deleting anything, or whose probe
// afterwards reports `probeAfterRemove`.
class StubbornKeychain : public FakeKeychain
{
public:
    KeychainStatus remove(const KeychainQuery& query) override
    {
        // A status of success here makes the delete claim to have worked while the item stays, a
        // state that only a later probe can reveal.
        if (removeStatus)
            return *removeStatus;
        return FakeKeychain::remove(query);
    }
    KeychainStatus probe(const KeychainQuery& query) override
    {
        // Applies to each probe while it is set, whether or not a remove came before.
        if (probeAfterRemove)
            return *probeAfterRemove;
        return FakeKeychain::probe(query);
    }
    std::optional<KeychainStatus> removeStatus;
    std::optional<KeychainStatus> probeAfterRemove;
};

// Notifications whose pending requests cannot be removed, as when their list cannot be written.
class StuckNotificationCenter : public FakeNotificationCenter
{
public:
    void removeAllPendingRequests() override
    {
        // Throws before the base class is reached, so the pending requests are still listed
        // afterwards and the tests can see that they stayed.
        if (failRemoval)
            throw SystemError(QStringLiteral("write"), QStringLiteral("pending.json"), ENOSPC);
        FakeNotificationCenter::removeAllPendingRequests();
    }
    bool failRemoval = false;
};

class VaultEraseTest : public ::testing::Test
{
protected:
    // The tests that loop over cases call this by hand as well, so it first deletes what an
    // earlier run left behind and then fills the fixture again.
    void SetUp() override
    {
        QDir(AppPaths::dataDir()).removeRecursively();
        QDir(documents).removeRecursively();
        QFile::remove(dataParentFile);
        QDir(outsideFolder).removeRecursively();

        // The store is closed before its file is deleted, because an open connection would go on
        // working with the deleted file.
        container.reset();
        QFile::remove(storePath);
        container = std::make_unique<ModelContainer>(ModelConfiguration::atPath(storePath));
        storeRecords();
        vault = AppPaths::vaultDir();
        for (const QString& name : vaultFiles)
            writeFile(vault + QLatin1Char('/') + name);
        writeFile(documents + QLatin1String("/mine.txt"));
        writeFile(dataParentFile);
        writeFile(outsideFolder + QLatin1String("/target.txt"));
        // One link to a file and one to a folder. An erase that followed them would delete
        // keep.txt or target.txt, both of which lie outside the vault.
        ASSERT_TRUE(QFile::link(dataParentFile, vault + QLatin1String("/file-link")));
        ASSERT_TRUE(QFile::link(outsideFolder, vault + QLatin1String("/Tarnwick/folder-link")));
        writeFile(SharedPhotosDirectory::path() + QLatin1String("/copy.jpg"));

        AutoFillSharedStore shared;
        shared.writeSnapshot({}, AutoFillSharedStore::snapshotFileName, key);
        shared.writeDomains({ { QStringLiteral("A"), QStringLiteral("example.com") } },
                            AutoFillSharedStore::domainsFileName, key);
        shared.defaults().setValue(AutoFillSharedStore::enabledKey, true);
        // The checks build their own AutoFillSharedStore, so the flag is written out here instead
        // of resting in this object alone.
        shared.defaults().sync();
        // Kept as a string so that the checks can still look for the folder once the erase has
        // removed it.
        autoFillFolder = shared.directory();
        writeFile(identitiesFile, "sealed suggestions");

        // Three requests are added and the last is delivered at once, which leaves the 2 pending
        // and 1 delivered that the checks count on.
        notifications.add({ QStringLiteral("document-reminder-A"),
                            { QStringLiteral("t"), QStringLiteral("b") },
                            Timestamp::fromReferenceSeconds(2e9) });
        notifications.add({ QStringLiteral("backup-reminder"),
                            { QStringLiteral("t"), QStringLiteral("b") },
                            Timestamp::fromReferenceSeconds(2e9) });
        notifications.add({ QStringLiteral("shown"),
                            { QStringLiteral("t"), QStringLiteral("b") },
                            Timestamp::fromReferenceSeconds(0) });
        notifications.deliver(QStringLiteral("shown"));

        // The key now exists in memory and in the keychain, and the erase has to remove both.
        currentVaultKey.store(key);
        keychain.put(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount, key.bytes().toByteArray());
        // The same key item in a second group, and another item the erase leaves to its caller.
        keychain.items[{ VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount,
                         VaultKeyStore::defaultAccessGroup }]
            = FakeKeychain::Item { key.bytes().toByteArray(), KeychainAccess::userPresence };
        keychain.put(pairingService, QStringLiteral("PHONE"), "secret");
    }
    // Also called between the cases of a loop. The key must be cleared here because
    // currentVaultKey outlives the fixture and would otherwise carry over into the next test.
    void TearDown() override
    {
        currentVaultKey.clear();
        container.reset();
        QDir(outsideFolder).removeRecursively();
    }

    // Only the four items are inserted. Their groups and the album reach the store through the
    // relationships, so one save yields 4 + 4 = 8 rows.
    void storeRecords()
    {
        auto passGroup = std::make_shared<PassGroup>(QByteArray("g"));
        auto noteGroup = std::make_shared<NoteGroup>(QByteArray("g"));
        auto documentGroup = std::make_shared<DocumentGroup>(QByteArray("g"));
        auto album = std::make_shared<PhotoAlbum>(QByteArray("g"));
        auto login = std::make_shared<PassItem>(QByteArray("s"), std::nullopt, QByteArray("u"), QByteArray("p"),
                                                QByteArray("n"), std::nullopt, passGroup);
        auto note = std::make_shared<Note>(QByteArray("t"), QByteArray("b"), noteGroup);
        auto document = std::make_shared<DocumentItem>(QStringLiteral("Passport"), "n", "i", "e", QStringLiteral("P1"));
        document->group = documentGroup;
        auto photo = std::make_shared<PhotoItem>(QByteArray("n"), QStringLiteral("I"), QStringLiteral("T"), 1, 1, 1);
        photo->album = album;
        // The element type is spelled out because the four pointers have different types and have
        // to convert to their common base.
        for (const std::shared_ptr<PersistentModel>& object :
             std::initializer_list<std::shared_ptr<PersistentModel>> { login, note, document, photo })
            context().insert(object);
        context().save();
    }

    ModelContext& context() { return container->mainContext(); }
    // Counts with SQL instead of through the context, so objects the context holds or has not yet
    // saved cannot blur what the tables contain.
    qint64 rows(const char* table)
    {
        return container->database().execAndGet(std::string("SELECT COUNT(*) FROM \"") + table + "\"").getInt64();
    }
    qint64 allRows()
    {
        qint64 sum = 0;
        for (const char* table : tables)
            sum += rows(table);
        return sum;
    }

    // Inject a failure into the store's writes for this connection only.
    void failDeletesOf(const char* table)
    {
        // The trigger fires per deleted row, so the table must hold at least one for the failure
        // to happen. ABORT undoes only the failing statement; deletes made earlier in the same
        // transaction are left for the code under test to roll back.
        container->database().exec(std::string("CREATE TEMP TRIGGER fail_erase BEFORE DELETE ON main.\"") + table
                                   + "\" BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    }

    // Looks for what the steps after the store's save would have removed. Rows are not counted
    // here, so a caller that cares about them checks allRows() itself.
    void expectVaultDataUntouched()
    {
        for (const QString& name : vaultFiles)
            EXPECT_TRUE(exists(vault + QLatin1Char('/') + name)) << name.toStdString();
        EXPECT_TRUE(exists(SharedPhotosDirectory::path() + QLatin1String("/copy.jpg")));
        EXPECT_TRUE(exists(autoFillFolder + QLatin1Char('/') + AutoFillSharedStore::snapshotFileName));
        EXPECT_TRUE(AutoFillSharedStore().defaults().boolean(AutoFillSharedStore::enabledKey));
        EXPECT_TRUE(exists(identitiesFile));
        // The two are document-reminder-A and backup-reminder; the third request was delivered in
        // SetUp.
        EXPECT_EQ(notifications.pendingRequestIdentifiers().size(), 2);
        EXPECT_TRUE(currentVaultKey.hasKey());
        EXPECT_EQ(keychain.value(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount),
                  key.bytes().toByteArray());
    }

    // Pass false where the notification centre refuses the removal: the pending requests must then
    // still be there. The keychain item is left to the callers, because whether it survives
    // differs from test to test.
    void expectFilesAndSecretsErased(bool remindersRemoved = true)
    {
        // Hidden entries and broken links are asked for explicitly, since a plain listing would
        // pass over .hidden or a link whose target is gone. The folder itself may remain.
        EXPECT_TRUE(QDir(vault).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_FALSE(exists(SharedPhotosDirectory::path()));
        EXPECT_FALSE(exists(autoFillFolder));
        EXPECT_FALSE(AutoFillSharedStore().defaults().boolean(AutoFillSharedStore::enabledKey));
        EXPECT_FALSE(exists(identitiesFile));
        EXPECT_EQ(notifications.pendingRequestIdentifiers().isEmpty(), remindersRemoved);
        EXPECT_FALSE(currentVaultKey.hasKey());
    }

    // SetUp deletes this folder and outsideFolder recursively, so HOME has to point at a
    // disposable folder while these tests run.
    const QString documents = qEnvironmentVariable("HOME") + QLatin1String("/Documents");
    // Lies right beside the data directory, where an erase that climbed one level too far would
    // take it. It is also the target of file-link.
    const QString dataParentFile = QFileInfo(AppPaths::dataDir()).path() + QLatin1String("/keep.txt");
    const QString outsideFolder = qEnvironmentVariable("HOME") + QLatin1String("/outside");
    // Begins with the service name of the vault key, so a delete that matched by prefix would take
    // the pairing item along.
    const QString pairingService = VaultKeyStore::keychainService() + QLatin1String(".link-pairing");
    // Covers the shapes a directory walk can miss: a hidden file, files in a subfolder, and a file
    // without extension two levels down.
    const QStringList vaultFiles {
        QStringLiteral("recordings.json"),    QStringLiteral("audio-groups.json"), QStringLiteral("0A.audioenc"),
        QStringLiteral("P1.imgenc"),          QStringLiteral(".hidden"),           QStringLiteral("Tarnwick/I.imgenc"),
        QStringLiteral("Tarnwick/T.thmbenc"), QStringLiteral("Tarnwick/deeper/x")
    };
    // Comes from a temporary instance, which relies on separate instances naming the same path;
    // the erase itself is given the suggestions member.
    const QString identitiesFile = SealedCredentialIdentityStore().filePath();
    const SymmetricKey key = SymmetricKey::random();
    // The order of these members matters: storePath is computed from storeFolder, and container,
    // declared later, is destroyed before the folder is.
    QTemporaryDir storeFolder;
    const QString storePath = storeFolder.filePath(QStringLiteral("Vault.sqlite"));
    std::unique_ptr<ModelContainer> container;
    QString vault;
    // The application hands the erase its AutoFill parts: here the shared store and the sealed
    // suggestions themselves.
    void erase(const std::function<void()>& removeAutoFill = [] { AutoFillSharedStore().disable(); })
    {
        // The AutoFill callback is passed through unchanged, so a test can count its calls or make
        // it throw.
        eraseAllVaultData(context(), keychain, notifications, suggestions, removeAutoFill);
    }

    QString autoFillFolder;
    SealedCredentialIdentityStore suggestions;
    StuckNotificationCenter notifications;
    StubbornKeychain keychain;
};

TEST_F(VaultEraseTest, ErasesTheVaultAndNothingOutsideIt)
{
    // Without this check, the zero after the erase could come from a store that was never filled.
    ASSERT_EQ(allRows(), 8);
    erase();

    EXPECT_EQ(allRows(), 0);
    // The deletions must have been saved, not left pending, and the fetches that follow must not
    // hand back objects the context still remembers.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(context().fetch<PassGroup>().empty());
    EXPECT_TRUE(context().fetch<PhotoItem>().empty());
    expectFilesAndSecretsErased();
    EXPECT_FALSE(keychain.value(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount));

    // Links inside the vault folder went as links; what they pointed at, and every file of the
    // user's own, stays.
    EXPECT_TRUE(QFileInfo::exists(documents + QLatin1String("/mine.txt")));
    EXPECT_TRUE(QFileInfo::exists(dataParentFile));
    EXPECT_TRUE(QFileInfo::exists(outsideFolder + QLatin1String("/target.txt")));
    // Delivered notifications, the pairing item and the store file are not the erase's to remove.
    EXPECT_EQ(notifications.delivered.size(), 1);
    EXPECT_EQ(keychain.value(pairingService, QStringLiteral("PHONE")), QByteArray("secret"));
    EXPECT_TRUE(QFileInfo::exists(container->configuration().path));
}

// The rows of the erased vault leave the store's files too, while the store stays open and after
// it is opened again: its own file, its write-ahead log and the log's index hold none of them.
TEST_F(VaultEraseTest, NoFileOfTheStoreKeepsTheErasedRows)
{
    // Names that the store holds as they are, as the vault's files and the user's records name them.
    QStringList names;
    // The payloads alone come to 200 x 300 = 60,000 bytes, so the rows spread over many pages of
    // the store. Each name occurs in two columns, the second time with a T appended, and a
    // leftover of either one counts as a hit.
    for (int i = 0; i < 200; ++i) {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        names.append(name);
        context().insert(std::make_shared<PhotoItem>(QByteArray(300, 'n'), name, name + u'T', 1, 1, 1));
    }
    context().save();
    // A store in use: readers and writers have come and gone, the log holds every page of them.
    for (const auto& photo : context().fetch<PhotoItem>())
        photo->byteCount = 2;
    // Changing each photo writes its row again, so the log can hold older and newer copies of the
    // same page, and a name may sit in several places at once.
    context().save();

    // Asks the container for the path on each call, because the container is replaced before the
    // last check.
    const auto storeFiles = [this] {
        const QString store = container->configuration().path;
        return QStringList { store, store + QLatin1String("-wal"), store + QLatin1String("-shm") };
    };
    const auto expectNoNameIn = [&](const char* when) {
        for (const QString& path : storeFiles()) {
            QFile file(path);
            // The log and its index need not exist, as SQLite normally removes them when the last
            // connection closes, so a file that cannot be opened is skipped.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            int found = 0;
            // Counts names, not occurrences. The names consist of hex digits and hyphens, so their
            // Latin-1 bytes are the same as their UTF-8 bytes.
            for (const QString& name : std::as_const(names))
                found += bytes.contains(name.toLatin1()) ? 1 : 0;
            EXPECT_EQ(found, 0) << when << ": " << QFileInfo(path).fileName().toStdString() << " holds " << found
                                << " of the erased names";
        }
    };
    // Index 1 is the write-ahead log. If it were empty, finding no names in it after the erase
    // would prove nothing.
    ASSERT_TRUE(QFile(storeFiles()[1]).size() > 0) << "the log was not in use";

    erase();
    expectNoNameIn("with the store open");
    // Closing lets SQLite move what is left in the log into the store file, so old pages could
    // turn up there; hence the second search.
    container.reset();
    container = std::make_unique<ModelContainer>(ModelConfiguration::atPath(storePath));
    EXPECT_EQ(allRows(), 0);
    expectNoNameIn("opened again");
}

// The first call is the preparation: it turns the filled fixture into an empty vault, on which the
// second call must not throw.
TEST_F(VaultEraseTest, ErasingAnEmptyVaultWithoutKeySucceeds)
{
    erase();
    // Nothing left to delete anywhere, the keychain item included.
    erase();
    EXPECT_EQ(allRows(), 0);
    expectFilesAndSecretsErased();
}

TEST_F(VaultEraseTest, FailedSaveTouchesNothingAndRollsTheContextBack)
{
    // One item table and one group table. The fixture is not refilled in between, so the second
    // pass also depends on the first having left everything in place.
    for (const char* table : { "PassItem", "PhotoAlbum" }) {
        SCOPED_TRACE(table);
        failDeletesOf(table);
        QSignalSpy rolledBack(&context(), &ModelContext::didRollback);

        EXPECT_TRUE(throwsCase<StoreError>([&] { erase(); }, StoreError::saveFailed));

        EXPECT_EQ(rolledBack.size(), 1);
        EXPECT_FALSE(context().hasChanges());
        EXPECT_EQ(context().fetch<PassItem>().size(), 1u);
        EXPECT_EQ(context().fetch<PhotoAlbum>().size(), 1u);
        // The rollback has to restore the link between photo and album as well as the two objects.
        EXPECT_EQ(context().fetch<PhotoItem>().front()->album, context().fetch<PhotoAlbum>().front());
        // A later save has no half erase to commit.
        container->database().exec("DROP TRIGGER temp.fail_erase");
        // With the trigger gone, deletions still pending in the context would now succeed and
        // bring the count below 8.
        context().save();
        EXPECT_EQ(allRows(), 8);
        expectVaultDataUntouched();
    }
}

TEST_F(VaultEraseTest, KeyLeftInTheKeyringIsReportedAfterEverythingElseIsErased)
{
    struct Case
    {
        const char* name;
        std::optional<KeychainStatus> removeStatus;
        std::optional<KeychainStatus> probeAfterRemove;
        // Holds the erase together with its expected error, because the cases expect different
        // exception types and a struct field can have only one type.
        std::function<void()> erase;
    };
    // The first argument serves only to name the exception type. The code is captured by value
    // because the returned function runs after this one has returned.
    const auto eraseExpecting = [this](auto errorType, auto code) {
        return [this, code] { EXPECT_TRUE(throwsCase<decltype(errorType)>([&] { erase(); }, code)); };
    };
    // The first two cases fail in the delete and the third in the check that follows it. In the
    // last one the delete really works, yet the erase must still report that it could not confirm
    // it.
    const Case cases[] = {
        { "locked keyring refuses the delete", KeychainStatus::interactionNotAllowed, std::nullopt,
          eraseExpecting(KeychainError(KeychainError::unknown), KeychainError::interactionNotAllowed) },
        { "no keyring in the session", KeychainStatus::missingEntitlement, std::nullopt,
          eraseExpecting(KeychainError(KeychainError::unknown), KeychainError::missingEntitlement) },
        { "delete claims success, item still there", KeychainStatus::success, std::nullopt,
          eraseExpecting(VaultEraseError(VaultEraseError::vaultKeyNotRemoved), VaultEraseError::vaultKeyNotRemoved) },
        { "keyring unreachable when checking", std::nullopt, KeychainStatus::internalFailure,
          eraseExpecting(KeychainError(KeychainError::unknown), KeychainError::internalFailure) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case erased everything, so the fixture is torn down and filled again to
        // give each case a full vault.
        TearDown();
        SetUp();
        keychain.removeStatus = c.removeStatus;
        keychain.probeAfterRemove = c.probeAfterRemove;
        // This is the function stored in the case, which calls the fixture's erase() and checks
        // the error. The checks below then show that the error did not stop the other steps.
        c.erase();
        EXPECT_EQ(allRows(), 0);
        expectFilesAndSecretsErased();
        keychain.removeStatus.reset();
        keychain.probeAfterRemove.reset();
    }
}

TEST_F(VaultEraseTest, LaterStepsThatFailNeverStopTheEraseNorKeepTheKey)
{
    struct Case
    {
        const char* name;
        bool remindersFail;
        bool autoFillFails;
        std::optional<KeychainStatus> keyRemoval;
        // Phrases the error text must contain, one for each step that failed.
        QStringList named;
    };
    // The last case fails three steps at once, so the text has to list them all and not just the
    // first.
    const Case cases[] = {
        { "reminders", true, false, std::nullopt, { QStringLiteral("the scheduled reminders") } },
        { "AutoFill", false, true, std::nullopt, { QStringLiteral("the AutoFill data") } },
        { "everything after the store",
          true,
          true,
          KeychainStatus::interactionNotAllowed,
          { QStringLiteral("the scheduled reminders"), QStringLiteral("the AutoFill data"),
            QStringLiteral("the vault key in the keyring") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        notifications.failRemoval = c.remindersFail;
        keychain.removeStatus = c.keyRemoval;
        int autoFillCalls = 0;
        // Does the real work before it throws, so the AutoFill folder is gone in every case and
        // the same checks fit all of them.
        const auto removeAutoFill = [&] {
            ++autoFillCalls;
            AutoFillSharedStore().disable();
            if (c.autoFillFails)
                throw AutoFillStoreError(AutoFillStoreError::unavailable);
        };

        try {
            erase(removeAutoFill);
            ADD_FAILURE() << "no failure reported";
        } catch (const VaultEraseError& e) {
            // When the key removal is the only failure, the erase throws that step's own error, as
            // the previous test shows. As soon as reminders or AutoFill data fail, this collective
            // error is expected, even if the key removal fails too.
            EXPECT_EQ(e.code(), VaultEraseError::notEverythingRemoved);
            const QString text = e.localizedDescription();
            EXPECT_TRUE(text.startsWith(QStringLiteral("The vault was erased, but some of it could not be removed: ")))
                << text.toStdString();
            for (const QString& part : c.named)
                EXPECT_TRUE(text.contains(part)) << text.toStdString();
            // A step that succeeded must not be named: in the reminders case, for example, the
            // text may not mention AutoFill.
            EXPECT_EQ(text.contains(QStringLiteral("reminders")), c.remindersFail) << text.toStdString();
            EXPECT_EQ(text.contains(QStringLiteral("AutoFill")), c.autoFillFails) << text.toStdString();
            // The text must not carry the key, which is looked for here in its hex form.
            EXPECT_FALSE(text.contains(QString::fromLatin1(key.bytes().toByteArray().toHex())));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "another error: " << e.what();
        }

        // Every step ran, and the key is gone from memory; from the keyring unless it refused.
        EXPECT_EQ(autoFillCalls, 1);
        EXPECT_EQ(allRows(), 0);
        expectFilesAndSecretsErased(!c.remindersFail);
        EXPECT_EQ(keychain.value(VaultKeyStore::keychainService(), VaultKeyStore::vaultKeyAccount).has_value(),
                  c.keyRemoval.has_value());
        keychain.removeStatus.reset();
        notifications.failRemoval = false;
    }
}

} // namespace
