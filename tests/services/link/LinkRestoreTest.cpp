/*
 * Drives LinkRestore::restoreArchive with substituted steps and checks which steps run, in what
 * order, and what the caller gets back. The fake steps record what they were given in the fixture,
 * and two flags make staging or committing throw. A restore needs a key in the global
 * currentVaultKey, so tests that mean to get past the first check store one beforehand. The
 * returned future finishes only with the event loop running, so the tests wait for it there.
 * BackupOperationGate is shared as well: a ticket still held makes the next restore fail.
 */
#include "services/link/LinkRestore.h"

#include "services/backup/BackupOperationGate.h"
#include "services/backup/BackupServiceError.h"
#include "support/ErrorMatchers.h"
#include "vault/crypto/VaultCrypto.h"

#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace Qt::StringLiterals;

// Restores always use the same archive "/a", password "pw" and sender "Phone", so the expected
// strings in the tests can be written out in full.
class LinkRestoreTest : public ::testing::Test
{
protected:
    // The key outlives a test, so it is emptied on both sides: one left over would let the
    // locked-vault test get past its refusal.
    LinkRestoreTest() { currentVaultKey.clear(); }
    ~LinkRestoreTest() override { currentVaultKey.clear(); }

    // The steps capture the fixture and write to its fields, so it must outlive the restore;
    // waiting for the future sees to that.
    LinkRestore::Steps steps()
    {
        LinkRestore::Steps result;
        result.createStaging = [this] {
            calls.append(u"create"_s);
            return BackupStaging { u"/staging"_s };
        };
        result.removeStaging = [this](const BackupStaging& staging) {
            calls.append(u"remove "_s + staging.directoryURL);
        };
        // Staging adds nothing to calls, so the expected lists go from "create" straight to
        // "commit" or "remove". Its arguments are checked through stagedWithKey and stagedArchive.
        result.stage = [this](const QString& archive, const QString&, const SymmetricKey& key,
                              const BackupStaging& staging, const ArchiveArrival*) {
            stagedWithKey = key.bytes().toByteArray();
            if (stageFails)
                throw BackupServiceError(BackupServiceError::unreadableAudioMetadata, u"x"_s);
            stagedArchive = archive + u" -> "_s + staging.directoryURL;
            StagedRestore staged;
            StagedBlob blob;
            blob.stagedURL = staging.directoryURL + u"/a.bin"_s;
            staged.blobs.append(blob);
            return staged;
        };
        result.commit = [this](const StagedRestore& staged, const QString& sender) {
            // Recorded before the failure check, so a commit that throws still shows in the list.
            // value(0) gives an empty blob when none was staged, which turns a lost blob into a
            // wrong string instead of an access out of range.
            calls.append(u"commit "_s + staged.blobs.value(0).stagedURL + u" from "_s + sender);
            if (commitFails)
                throw BackupServiceError(BackupServiceError::vaultLocked);
            return TransferSummary { 3, 1, 2 };
        };
        return result;
    }

    // Runs the restore to its end, as the event loop delivers it; throws what it was refused or ended with.
    TransferSummary restore()
    {
        // Stays empty if the callback never runs, and then the first value() below throws. The
        // second value() hands out the summary or throws the failure the restore ended with.
        std::optional<WorkerOutcome<TransferSummary>> outcome;
        const QFuture<void> done = LinkRestore::restoreArchive(
            u"/a"_s, u"pw"_s, u"Phone"_s, steps(), [&](WorkerOutcome<TransferSummary> ended) { outcome = ended; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
        return outcome.value().value();
    }

    QStringList calls;
    QByteArray stagedWithKey;
    QString stagedArchive;
    bool stageFails = false;
    bool commitFails = false;
};

TEST_F(LinkRestoreTest, ALockedVaultIsRefusedBeforeAnythingIsMade)
{
    EXPECT_TRUE(throwsCase<BackupServiceError>([&] { restore(); }, BackupServiceError::vaultLocked));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(LinkRestoreTest, TheStagingFolderGoesInEveryCase)
{
    const SymmetricKey key = SymmetricKey::random();
    currentVaultKey.store(key);

    const TransferSummary summary = restore();
    EXPECT_EQ(summary, (TransferSummary { 3, 1, 2 }));
    EXPECT_EQ(stagedWithKey, key.bytes().toByteArray());
    EXPECT_EQ(stagedArchive, u"/a -> /staging"_s);
    EXPECT_EQ(calls, QStringList({ u"create"_s, u"commit /staging/a.bin from Phone"_s, u"remove /staging"_s }));

    // The key is still stored; only the list is emptied, so each round compares its own steps
    // alone.
    calls.clear();
    stageFails = true;
    EXPECT_TRUE(throwsCase<BackupServiceError>([&] { restore(); }, BackupServiceError::unreadableAudioMetadata));
    EXPECT_EQ(calls, QStringList({ u"create"_s, u"remove /staging"_s }));

    calls.clear();
    stageFails = false;
    commitFails = true;
    // The same error as for a locked vault, but this time from the commit step: the list below
    // shows that staging had already been created.
    EXPECT_TRUE(throwsCase<BackupServiceError>([&] { restore(); }, BackupServiceError::vaultLocked));
    EXPECT_EQ(calls, QStringList({ u"create"_s, u"commit /staging/a.bin from Phone"_s, u"remove /staging"_s }));
}

// One export or restore at a time: a restore holds the gate until it has ended and is refused,
// before anything is made, while another operation holds it.
TEST_F(LinkRestoreTest, ARestoreWaitsForNoOtherBackupOperation)
{
    currentVaultKey.store(SymmetricKey::random());
    {
        // The inner block ends the ticket's life. Held any longer, it would refuse the restore
        // that follows as well.
        const BackupOperationGate::Ticket other = BackupOperationGate::enter();
        EXPECT_TRUE(throwsCase<BackupServiceError>([&] { restore(); }, BackupServiceError::operationInProgress));
        EXPECT_TRUE(calls.isEmpty());
    }

    // The callback samples the gate at the moment the outcome arrives; a look after the future has
    // finished could not tell which came first.
    bool held = false;
    const QFuture<void> done
        = LinkRestore::restoreArchive(u"/a"_s, u"pw"_s, u"Phone"_s, steps(),
                                      [&](WorkerOutcome<TransferSummary>) { held = BackupOperationGate::isHeld(); });
    // Nothing has been waited for since the call, so the gate must be taken within restoreArchive
    // itself, not later on a worker.
    EXPECT_TRUE(BackupOperationGate::isHeld());
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    EXPECT_FALSE(held) << "released before the caller hears the outcome";
    EXPECT_FALSE(BackupOperationGate::isHeld());
}

} // namespace
