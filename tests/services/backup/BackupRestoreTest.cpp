/*
 * Checks that a backup archive is accepted or refused alike by the check and by the staging step
 * of a restore. The tests build a manifest with its files, write them as an archive into a
 * temporary folder, run both operations and compare the error text and the staged files, opened
 * again under the current vault key. The fixture gives each test a new staging folder, and loops
 * over cases renew it themselves. A derived fixture adds a database so that a real export can be
 * staged. Other tests flip bits in an archive or limit the file size to stop staging midway.
 */
#include "services/backup/restore/BackupRestore.h"

#include "common/UuidText.h"
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/restore/BackupStaging.h"
#include "support/AudioTestSupport.h"
#include "support/BackupOutcome.h"
#include "support/Completion.h"
#include "support/FileSizeLimit.h"
#include "support/PhoneArchive.h"
#include "support/ProgressReports.h"
#include "support/TestFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/PassGroup.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace backup_restore_test {

using namespace Qt::StringLiterals;
using CT = BackupManifest::ContentType;
using Entries = std::vector<std::pair<QString, QByteArray>>;

const QString password = u"recovery-Passw0rd"_s;
const QUuid documentID = QUuid::fromString(u"{0A1B2C3D-0000-4000-8000-000000000001}"_s);
const QUuid photoID = QUuid::fromString(u"{0A1B2C3D-0000-4000-8000-000000000002}"_s);

// A password group, a document of two pages, a photo with its thumbnail and a recording, and the
// five files they imply in archive order.
struct Sample
{
    BackupManifest manifest;
    Entries files;
};

// The records are filled in before the inventory, since expectedEntries() derives from them the
// owner id each row needs. PAGE2 covers a file of zero bytes, and IMG with its 200000 bytes is
// larger than the limit the last test sets.
Sample sample()
{
    Sample s;
    s.manifest.passwordGroups = { { QUuid::fromString(u"{0A1B2C3D-0000-4000-8000-000000000003}"_s), u"Work"_s,
                                    Timestamp::fromReferenceSeconds(10), 0 } };
    BackupManifest::Document document;
    document.id = documentID;
    document.kindRawValue = u"passport"_s;
    document.name = u"P"_s;
    document.imageFileNames = { u"PAGE1"_s, u"PAGE2"_s };
    s.manifest.documents = { document };
    BackupManifest::Photo photo;
    photo.id = photoID;
    photo.imageFileName = u"IMG"_s;
    photo.thumbnailFileName = u"THUMB"_s;
    s.manifest.photos = { photo };
    s.manifest.recordedAudio = { { u"R1"_s, u"Memo"_s, 2.5, std::nullopt, std::nullopt } };
    s.files = { { u"document/PAGE1"_s, "page one" },
                { u"document/PAGE2"_s, QByteArray() },
                { u"photo/IMG"_s, QByteArray(200000, 'p') },
                { u"thumbnail/THUMB"_s, "thumb" },
                { u"audio/R1"_s, "sound" } };
    // Each name must parse, as the optional is dereferenced unchecked, and must be implied by a
    // record above, as value() gives a default owner for a name it does not find.
    for (const auto& [name, data] : s.files)
        s.manifest.inventory.append({ name, data.size(), QCryptographicHash::hash(data, QCryptographicHash::Sha256),
                                      BackupManifest::parseEntryName(name)->first,
                                      BackupService::expectedEntries(s.manifest).value(name) });
    return s;
}

// Salt and iteration count are the ones writeArchive() passes to deriveKey(). If they drift apart,
// a key derived from the header no longer opens the entries, even with the right password.
BackupArchive::Header header(qint64 entryCount, qint64 version)
{
    BackupArchive::Header h;
    h.formatVersion = version;
    h.createdAt = Timestamp::fromReferenceSeconds(787392000.5);
    h.appVersion = u"9.8"_s;
    h.kdfIterations = 10000;
    h.salt = QByteArray(32, 's');
    h.entryCount = entryCount;
    return h;
}

// Entries go in as given, with no comparison against the manifest here, which lets the cases write
// stray, doubled or misplaced ones. The header's count comes from the same list and includes the
// manifest: six for the whole sample.
void writeArchive(const QString& path, const Entries& entries, qint64 version)
{
    const SymmetricKey key = BackupCrypto::deriveKey(password, QByteArray(32, 's'), 10000);
    BackupArchive::write(path, header(static_cast<qint64>(entries.size()), version), key, [&](qint64 index) {
        return BackupArchive::Entry { entries[index].first, BackupArchive::bytesSource(entries[index].second) };
    });
}

// Spells an error the way backupOutcome() reports it, so the two must change together. An empty
// payload leaves a trailing space, which matters where the result serves as a prefix: the text for
// code 1 then cannot match that of code 12.
QString serviceError(BackupServiceError::Code code, const QString& payload)
{
    return u"BackupServiceError %1 %2"_s.arg(code).arg(payload);
}

QString archiveError(BackupArchiveError::Code code)
{
    return u"BackupArchiveError %1"_s.arg(code);
}

class BackupRestoreTest : public AudioTestSupport::VaultFolderTest
{
protected:
    // The temporary folder is emptied before the staging folder is created, so leftovers of an
    // earlier run cannot mix with this one. TearDown() takes things apart in the opposite order,
    // with the base fixture last.
    void SetUp() override
    {
        AudioTestSupport::VaultFolderTest::SetUp();
        QDir(AppPaths::tmpDir()).removeRecursively();
        staging = BackupStaging::create();
    }
    void TearDown() override
    {
        staging.remove();
        QDir(AppPaths::tmpDir()).removeRecursively();
        AudioTestSupport::VaultFolderTest::TearDown();
    }

    QString archivePath() const { return folder.filePath(u"backup.moravelle"_s); }

    // Returns or throws directly, for backupOutcome() to turn into text. The current vault key is
    // dereferenced, so it must be set at this point.
    StagedRestore stageNow(const BackupProgressCallback& progress = {})
    {
        return BackupService::stageArchive(archivePath(), password, *currentVaultKey.load(), staging, progress);
    }

    // Every file in the staging folder, as entry name and the plaintext it opens to under the vault
    // key; a hidden (half-written) file fails the test.
    QMap<QString, QByteArray> stagedFiles() const
    {
        QMap<QString, QByteArray> files;
        // Without QDir::Hidden the iterator would pass over dot files, and the check for partial
        // ones would never see any.
        for (QDirIterator it(staging.directoryURL, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QFileInfo file(it.next());
            EXPECT_FALSE(file.fileName().startsWith(u'.')) << "a partial file: " << file.filePath().toStdString();
            // A staged file lies in a folder named after the raw value of its content type. The
            // metadata folder holds no archive entries and is skipped, but its files have had the
            // partial check by then.
            const QString kind = file.dir().dirName();
            if (kind == u"metadata"_s)
                continue;
            const auto type = BackupManifest::contentType(kind);
            EXPECT_TRUE(type.has_value()) << kind.toStdString();
            const QByteArray sealed = readFile(file.filePath());
            // Maps the path back to the entry name: photoThumbnail/THUMB.thmbenc gives
            // thumbnail/THUMB. completeBaseName() drops only the last suffix, so a name such as
            // a.b keeps its dot.
            files.insert(BackupManifest::entryName(*type, file.completeBaseName()),
                         AesGcm::open(SealedBox::fromCombined(sealed), *currentVaultKey.load()));
        }
        return files;
    }

    QTemporaryDir folder;
    BackupStaging staging;
};

// Every archive either both take or both refuse with the same error, and a refused staging leaves
// only files that are whole, each sealed under the vault key over the bytes its entry brought.
TEST_F(BackupRestoreTest, TheCheckRefusesWhatTheRestoreRefuses)
{
    using Edit = std::function<void(BackupManifest&, Entries & files, qint64 & version)>;
    // Dereferences the match unchecked, so the row must exist: do not call this after clearing the
    // inventory.
    const auto rowOf = [](BackupManifest& m, const QString& name) -> BackupManifest::InventoryEntry& {
        return *std::find_if(m.inventory.begin(), m.inventory.end(), [&](const auto& row) { return row.name == name; });
    };
    const auto dropFile = [](Entries& files, const QString& name) {
        std::erase_if(files, [&](const auto& entry) { return entry.first == name; });
    };
    struct Case
    {
        const char* what;
        // The edit finds the manifest at index 0 and the files behind it, so f[1] is
        // document/PAGE1, f[3] photo/IMG and f[4] thumbnail/THUMB. The indexes in the cases depend
        // on the order in sample().
        Edit edit;
        QString expected;
    };
    const Case cases[] = {
        { "a good archive", [](auto&, auto&, auto&) {}, u"ok"_s },
        { "a version-1 archive without an inventory",
          [](BackupManifest& m, Entries&, qint64& v) {
              // Format version 1 is accepted with an empty inventory. Under version 2 the same
              // manifest is refused further down, naming audio/R1, the first of the expected names
              // in sort order.
              m.inventory.clear();
              v = 1;
          },
          u"ok"_s },
        { "two pages missing: the smaller name",
          [&](BackupManifest&, Entries& f, qint64&) {
              dropFile(f, u"document/PAGE2"_s);
              dropFile(f, u"document/PAGE1"_s);
          },
          serviceError(BackupServiceError::missingEntry, u"document/PAGE1"_s) },
        { "an entry no record claims",
          [](BackupManifest& m, Entries& f, qint64& v) {
              // With the inventory gone, the records alone say which names are expected. The stray
              // stands right behind the manifest, so it is met before the sample's own files.
              m.inventory.clear();
              v = 1;
              f.insert(f.begin() + 1, { u"photo/STRAY"_s, "x" });
          },
          serviceError(BackupServiceError::unexpectedEntry, u"photo/STRAY"_s) },
        { "the same entry twice", [](BackupManifest&, Entries& f, qint64&) { f.push_back(f[4]); },
          serviceError(BackupServiceError::duplicateEntry, u"thumbnail/THUMB"_s) },
        { "altered bytes", [](BackupManifest&, Entries& f, qint64&) { f[3].second[7] = 'q'; },
          serviceError(BackupServiceError::contentMismatch, u"photo/IMG"_s) },
        { "a row owned by another record",
          [&](BackupManifest& m, Entries&, qint64&) {
              // The id is well formed and belongs to a record in the manifest, so the row fails
              // because the photo is not that record's file.
              rowOf(m, u"photo/IMG"_s).ownerID = UuidText::format(documentID);
          },
          serviceError(BackupServiceError::contentMismatch, u"photo/IMG"_s) },
        { "a row of another kind",
          [&](BackupManifest& m, Entries&, qint64&) { rowOf(m, u"photo/IMG"_s).contentType = CT::photoThumbnail; },
          serviceError(BackupServiceError::contentMismatch, u"photo/IMG"_s) },
        { "an owner id in lower case",
          [&](BackupManifest& m, Entries&, qint64&) {
              // Owner ids are compared as text: 0a1b2c3d-... is the same UUID as 0A1B2C3D-..., yet
              // the row is refused.
              auto& row = rowOf(m, u"photo/IMG"_s);
              row.ownerID = row.ownerID.toLower();
          },
          serviceError(BackupServiceError::contentMismatch, u"photo/IMG"_s) },
        { "a row name with a space", [](BackupManifest& m, Entries&, qint64&) { m.inventory[0].name = u"photo/A B"_s; },
          serviceError(BackupServiceError::unsafeEntryName, u"photo/A B"_s) },
        { "an entry name that does not parse",
          [](BackupManifest& m, Entries& f, qint64& v) {
              // No inventory here, so the name is judged as that of an archive entry and not as
              // that of a row, which the case before this covers.
              m.inventory.clear();
              v = 1;
              f.insert(f.begin() + 1, { u"photo/../x"_s, "x" });
          },
          serviceError(BackupServiceError::unsafeEntryName, u"photo/../x"_s) },
        { "a row twice", [](BackupManifest& m, Entries&, qint64&) { m.inventory.append(m.inventory[1]); },
          serviceError(BackupServiceError::duplicateEntry, u"document/PAGE2"_s) },
        { "version 2: a thumbnail without its row",
          [&](BackupManifest& m, Entries&, qint64&) {
              // The thumbnail's bytes are still in the archive. What is missing is the row that
              // states their size and digest.
              m.inventory.removeIf([](const auto& row) { return row.name == u"thumbnail/THUMB"_s; });
          },
          serviceError(BackupServiceError::missingEntry, u"thumbnail/THUMB"_s) },
        { "version 2 without an inventory", [](BackupManifest& m, Entries&, qint64&) { m.inventory.clear(); },
          serviceError(BackupServiceError::missingEntry, u"audio/R1"_s) },
        { "version 2: a row no record implies",
          [](BackupManifest& m, Entries&, qint64&) {
              // A copy of a valid row with nothing but the name changed, so its kind, owner and
              // digest still belong together.
              auto row = m.inventory[0];
              row.name = u"document/OTHER"_s;
              m.inventory.append(row);
          },
          serviceError(BackupServiceError::unexpectedEntry, u"document/OTHER"_s) },
        { "a record that names its file twice",
          [](BackupManifest& m, Entries&, qint64&) { m.documents[0].imageFileNames.append(u"PAGE1"_s); },
          serviceError(BackupServiceError::duplicateEntry, u"document/PAGE1"_s) },
        { "a file before the manifest", [](BackupManifest&, Entries& f, qint64&) { std::swap(f[0], f[1]); },
          archiveError(BackupArchiveError::corruptArchive) },
        { "a manifest that does not decode", [](BackupManifest&, Entries& f, qint64&) { f[0].second = "{\"a\":1}"; },
          archiveError(BackupArchiveError::corruptArchive) },
        { "two manifests", [](BackupManifest&, Entries& f, qint64&) { f.insert(f.begin() + 1, f[0]); },
          serviceError(BackupServiceError::duplicateEntry, u"manifest.json"_s) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case because the edits change the manifest. They work on a copy of
        // the files, so s.files still holds the true bytes for the comparison below.
        Sample s = sample();
        qint64 version = 2;
        Entries entries { { u"manifest.json"_s, {} } };
        entries.insert(entries.end(), s.files.begin(), s.files.end());
        // The edit sees the manifest entry as a placeholder, filled after the edit unless it
        // replaced it.
        c.edit(s.manifest, entries, version);
        // Going by name rather than index also fills a manifest that was moved to second place or
        // doubled. toJson() runs this late so that the edit's changes to the manifest reach the
        // archive.
        for (auto& [name, data] : entries)
            if (name == u"manifest.json"_s && data.isEmpty())
                data = s.manifest.toJson();
        writeArchive(archivePath(), entries, version);

        // The check is given no vault key and no staging folder, so it has to reach the same
        // verdict from the archive and the password alone.
        EXPECT_EQ(backupOutcome([&] { BackupService::checkArchive(archivePath(), password, {}); }), c.expected);
        EXPECT_EQ(backupOutcome([&] { stageNow(); }), c.expected);
        const auto staged = stagedFiles();
        if (c.expected == u"ok"_s) {
            EXPECT_EQ(staged.size(), static_cast<qsizetype>(s.files.size())) << "not every file was staged";
        }
        // Comparing with the unedited files would expose altered bytes that were staged: in the
        // case of the altered photo, IMG would hold a q at index 7.
        for (auto it = staged.cbegin(); it != staged.cend(); ++it) {
            const auto original = std::find_if(s.files.begin(), s.files.end(),
                                               [&](const auto& file) { return file.first == it.key(); });
            ASSERT_NE(original, s.files.end()) << it.key().toStdString();
            EXPECT_EQ(it.value(), original->second) << it.key().toStdString();
            // A second copy is refused; the first one stays staged.
            if (!c.expected.startsWith(serviceError(BackupServiceError::duplicateEntry, {}))) {
                // The expected text ends in the refused name, and the space in front makes the
                // match cover the whole name. After a contentMismatch on photo/IMG, that key must
                // not be among the staged files.
                EXPECT_FALSE(c.expected.endsWith(u' ' + it.key())) << "the refused entry was staged";
            }
        }
        // The next case needs an empty folder, or it would take the files of this one for its own.
        staging.remove();
        staging = BackupStaging::create();
    }
}

TEST_F(BackupRestoreTest, TheCheckReportsWhatTheArchiveHolds)
{
    // The counts expected below follow from the sample: a document, a photo, a recording and a
    // password group give 4, and the five files give 5.
    Sample s = sample();
    Entries entries { { u"manifest.json"_s, s.manifest.toJson() } };
    entries.insert(entries.end(), s.files.begin(), s.files.end());
    writeArchive(archivePath(), entries, 2);

    ProgressReports reports;
    std::optional<BackupService::CheckResult> result;
    // The callback writes to a local of this test, so the wait must come before it is read. A
    // failure becomes an empty optional, which the ASSERT_TRUE then reports.
    waitForFinished(BackupService::check(archivePath(), password, reports.callback(),
                                         [&](WorkerOutcome<BackupService::CheckResult> outcome) {
                                             result = outcome.failed() ? std::nullopt : std::optional(outcome.value());
                                         }));
    ASSERT_TRUE(result);
    // Four records and the group.
    EXPECT_EQ(*result, (BackupService::CheckResult { Timestamp::fromReferenceSeconds(787392000.5), u"9.8"_s, 4, 5 }));
    // Five reports for an archive of six entries: the manifest is not counted, neither in the
    // steps nor in the total.
    ASSERT_EQ(reports.list.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reports.list[i], (BackupProgress { BackupProgress::Phase::verifying, i + 1, 5 }));

    // A wrong password fails on the first entry, before any report, and stages nothing.
    reports.list.clear();
    const QString wrong = u"BackupCryptoError %1"_s.arg(BackupCryptoError::wrongPassword);
    EXPECT_EQ(backupOutcome([&] { BackupService::checkArchive(archivePath(), u"another-password"_s, reports.callback()); }),
              wrong);
    EXPECT_EQ(backupOutcome([&] {
                  BackupService::stageArchive(archivePath(), u"another-password"_s, *currentVaultKey.load(), staging,
                                              reports.callback());
              }),
              wrong);
    EXPECT_TRUE(reports.list.empty());
    // The filter takes in folders and hidden files as well, so not even an empty subfolder may
    // have been made.
    EXPECT_TRUE(QDir(staging.directoryURL).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // The manifest alone, of records without files.
    BackupManifest bare;
    // A single record that implies no file. Version 2 then accepts an empty inventory, unlike the
    // sample's case without one.
    bare.notes = { { QUuid::createUuid(), u"i"_s, u"n"_s, std::nullopt, {}, std::nullopt, 0 } };
    writeArchive(archivePath(), { { u"manifest.json"_s, bare.toJson() } }, 2);
    EXPECT_EQ(BackupService::checkArchive(archivePath(), password, {}).blobCount, 0);
}

// Where each entry's sealed name and sealed data lie in an archive: offset and length, in order.
struct SealedParts
{
    std::pair<qsizetype, qsizetype> name, data;
};
// Walks the layout: 24 fixed bytes, the last four giving the length of the block that follows,
// then for each entry a 4-byte name length, the name, an 8-byte data length and the data. With a
// block of 200 bytes the first entry starts at 224 and its name at 228; a name of 41 bytes puts
// the data length at 269 and the data at 277.
std::vector<SealedParts> sealedParts(const QByteArray& archive)
{
    // Reads a little-endian number from its last byte down: the bytes 2C 01 give 0x01, then
    // 0x012C, which is 300. The cast to quint8 keeps a byte of 0x80 or more from being
    // sign-extended and setting the upper bits.
    const auto number = [&](qsizetype at, int size) {
        quint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | static_cast<quint8>(archive[at + i]);
        return static_cast<qsizetype>(value);
    };
    std::vector<SealedParts> parts;
    // Offsets are not compared with the size inside the loop, so this needs a whole archive, whose
    // last data ends exactly at its size.
    for (qsizetype at = 24 + number(20, 4); at < archive.size();) {
        SealedParts part;
        part.name = { at + 4, number(at, 4) };
        at = part.name.first + part.name.second;
        part.data = { at + 8, number(at, 8) };
        at = part.data.first + part.data.second;
        parts.push_back(part);
    }
    return parts;
}

// A tag that fails once the password has opened a part of the archive is damage, and the check and
// the restore say so; only a failure before anything opened can be the password.
TEST_F(BackupRestoreTest, DamageIsNotTakenForAWrongPassword)
{
    Sample s = sample();
    // The manifest is entry 0 and the files are 1 to 5, so one index means the same entry here, in
    // parts and in stopsAt.
    QList<std::pair<QString, QByteArray>> entries { { u"manifest.json"_s, s.manifest.toJson() } };
    entries.append(QList<std::pair<QString, QByteArray>>(s.files.begin(), s.files.end()));
    ASSERT_TRUE(PhoneArchive::writeEntries(archivePath(), password, entries, 10000));
    const QByteArray good = readFile(archivePath());
    const std::vector<SealedParts> parts = sealedParts(good);
    ASSERT_EQ(parts.size(), 6u);
    const auto end = [](std::pair<qsizetype, qsizetype> part) { return part.first + part.second; };

    const QString damaged = archiveError(BackupArchiveError::corruptArchive);
    const QString wrong = u"BackupCryptoError %1"_s.arg(BackupCryptoError::wrongPassword);
    const QString another = u"another-password"_s;
    // parts[3] is the photo, so a flip 1000 bytes before the end of its data lies deep inside the
    // file, yet no piece of it may be staged. stopsAt 3 then leaves entries 1 and 2, the two
    // pages. With another password the first name already fails to open, ahead of any damage, so
    // the password is blamed.
    const struct
    {
        const char* what;
        // An offset from the start of the archive; empty leaves the bytes as written.
        std::optional<qsizetype> flipped;
        QString typed;
        QString expected;
        // The entry the read stops at: the whole files before it are staged.
        int stopsAt;
    } cases[] = {
        { "one bit late in the photo's data", end(parts[3].data) - 1000, password, damaged, 3 },
        { "one bit in the manifest's data", parts[0].data.first + 20, password, damaged, 0 },
        { "one bit in a later entry's name", parts[4].name.first + 14, password, damaged, 4 },
        { "one bit in the last tag", good.size() - 1, password, damaged, 5 },
        { "another password", std::nullopt, another, wrong, 0 },
        { "another password on a damaged archive", end(parts[3].data) - 1000, another, wrong, 0 },
        // Nothing has opened yet: the password is the likelier cause.
        { "one bit in the first name", parts[0].name.first + 14, password, wrong, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the intact bytes each time, so that flipped bits do not add up from case to
        // case.
        QByteArray bytes = good;
        if (c.flipped)
            bytes[*c.flipped] = static_cast<char>(bytes[*c.flipped] ^ 0x04);
        writeFile(archivePath(), bytes);
        EXPECT_EQ(backupOutcome([&] { BackupService::checkArchive(archivePath(), c.typed, {}); }), c.expected);
        EXPECT_EQ(
            backupOutcome([&] { BackupService::stageArchive(archivePath(), c.typed, *currentVaultKey.load(), staging, {}); }),
            c.expected);
        QStringList before;
        // Starts at 1 because the manifest is not staged as a file. A stopsAt of 0 gives an empty
        // list.
        for (int index = 1; index < c.stopsAt; ++index)
            before.append(entries[index].first);
        // QMap::keys() comes in ascending order, while the entries are in archive order.
        before.sort();
        EXPECT_EQ(stagedFiles().keys(), before);
        staging.remove();
        staging = BackupStaging::create();
    }
}

// A real export of a small vault stages into files that open under the vault key to the vault's
// own bytes, and the vault is left as it was.
class StageExportTest : public BackupRestoreTest
{
protected:
    ModelContext& context() { return container->mainContext(); }
    void writeSealed(const QString& path, const QByteArray& plain)
    {
        writeFile(path, encryptData(plain, *currentVaultKey.load()));
    }

    // Must stay declared before the container: members are initialised in this order, and the
    // container's initialiser asks for the folder's path. On destruction the container goes first,
    // while its folder still exists.
    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(u"Vault.sqlite"_s)));
};

TEST_F(StageExportTest, AnExportStagesAsTheVaultsOwnFiles)
{
    ensurePhotoDirectory();
    // Image and thumbnail share the file name IMG. Only the kind keeps them apart, as the entries
    // photo/IMG and thumbnail/IMG.
    auto photo = std::make_shared<PhotoItem>(encryptString(u"Wave"_s), u"IMG"_s, u"IMG"_s, 3, 4, 5);
    context().insert(photo);
    context().insert(std::make_shared<PassGroup>(encryptString(u"Work"_s)));
    context().save();
    const QByteArray image(300000, 'p');
    writeSealed(photoFileURL(u"IMG"_s, false), image);
    writeSealed(photoFileURL(u"IMG"_s, true), "thumbnail");
    saveEncryptedJSONList(QList<AudioItem> { { u"R1"_s, u"Memo"_s, 2.5, std::nullopt, std::nullopt } },
                          AudioLibrary::recordingsFile);
    writeSealed(*AudioLibrary::fileURL(u"R1"_s), "sound");

    std::optional<BackupService::ExportResult> exported;
    waitForFinished(
        BackupService::exportArchive(password, context(), {}, [&](WorkerOutcome<BackupService::ExportResult> outcome) {
            exported = outcome.failed() ? std::nullopt : std::optional(outcome.value());
        }));
    ASSERT_TRUE(exported);
    // This computer has since lost the recording from its list: the restore brings it back.
    saveEncryptedJSONList(QList<AudioItem> {}, AudioLibrary::recordingsFile);
    // The sealed bytes as stored, not the decrypted list: even a rewrite of equal content under a
    // new nonce would show in the comparison at the end.
    const QByteArray listBefore = readFile(EncryptedJSONList::path(AudioLibrary::recordingsFile));

    ProgressReports reports;
    std::optional<StagedRestore> restore;
    // A copy of the key's value, not a share in the object, so it does not keep alive the key that
    // heldKey watches.
    const SymmetricKey vaultKey = *currentVaultKey.load();
    // A weak pointer observes the key object without prolonging its life.
    const std::weak_ptr<const SymmetricKey> heldKey = currentVaultKey.load();
    // Passes the shared pointer itself, where stageNow() passes a reference to the key. This makes
    // the running job a co-owner, so the key outlives the clear() below.
    const QFuture<void> staged
        = BackupService::stage(exported->url, password, currentVaultKey.load(), staging, reports.callback(),
                               [&](WorkerOutcome<StagedRestore> outcome) {
                                   restore = outcome.failed() ? std::nullopt : std::optional(outcome.value());
                               });
    // The staging keeps the key it was given when the vault locks meanwhile, and lets go of it at the end.
    currentVaultKey.clear();
    // The job must have ended before heldKey is tested, since until then it may still own the key.
    waitForFinished(staged);
    ASSERT_TRUE(restore);
    EXPECT_TRUE(heldKey.expired()) << "the staging still holds the vault key";
    // stagedFiles() opens the files with the current vault key, so the key has to be back before
    // the checks below.
    currentVaultKey.store(vaultKey);

    const QString owner = UuidText::format(photo->id);
    const QString dir = staging.directoryURL;
    // The folder is named by the raw value of the kind and the entry by its prefix, so
    // thumbnail/IMG lies in photoThumbnail. A recording has its own id, R1, as owner.
    EXPECT_EQ(restore->blobs,
              (QList<StagedBlob> {
                  { u"photo/IMG"_s, CT::photo, u"IMG"_s, owner, dir + u"/photo/IMG.imgenc"_s },
                  { u"thumbnail/IMG"_s, CT::photoThumbnail, u"IMG"_s, owner, dir + u"/photoThumbnail/IMG.thmbenc"_s },
                  { u"audio/R1"_s, CT::audio, u"R1"_s, u"R1"_s, dir + u"/audio/R1.audioenc"_s },
              }));
    EXPECT_EQ(stagedFiles(),
              (QMap<QString, QByteArray> {
                  { u"photo/IMG"_s, image }, { u"thumbnail/IMG"_s, "thumbnail" }, { u"audio/R1"_s, "sound" } }));
    // The vault's own reader opens them.
    EXPECT_EQ(decryptData(readFile(restore->blobs[0].stagedURL)), image);
    EXPECT_EQ(restore->manifest.photos.size(), 1);
    // R1 is in the archive but no longer in this vault's list, so it counts as one addition.
    EXPECT_EQ(restore->audioAdditionCount, 1);
    ASSERT_EQ(restore->audioMetadata.size(), 2);
    EXPECT_EQ(restore->audioMetadata[0].fileName, AudioLibrary::recordingsFile);
    EXPECT_EQ(readFile(EncryptedJSONList::path(AudioLibrary::recordingsFile)), listBefore);

    // The total is the header's entry count less the manifest; the last report is the staged count.
    ASSERT_FALSE(reports.list.empty());
    EXPECT_EQ(reports.list.back(), (BackupProgress { BackupProgress::Phase::restoring, 3, 3 }));
    QFile::remove(exported->url);
}

// A disk that fills while a file is staged: the file system's error, and no part of that file.
TEST_F(BackupRestoreTest, AFullDiskLeavesNoHalfFile)
{
    Sample s = sample();
    Entries entries { { u"manifest.json"_s, s.manifest.toJson() } };
    entries.insert(entries.end(), s.files.begin(), s.files.end());
    // Must come before the limit below, as the archive itself is larger than 64 KiB.
    writeArchive(archivePath(), entries, 2);

    QString failure;
    {
        // The limit is 65536 bytes: the pages of 8 and 0 bytes fit even when sealed, the photo of
        // 200000 does not. The inner scope lifts the limit again before the checks.
        FileSizeLimit limit(64 * 1024);
        failure = backupOutcome([&] { stageNow(); });
    }
    // Writing past a file size limit fails with EFBIG. It must come through as the system's error
    // and not as a damaged archive.
    EXPECT_EQ(failure, u"SystemError %1"_s.arg(EFBIG));
    // The thumbnail and the recording would fit, but they follow the photo in the archive and are
    // not reached. stagedFiles() also fails the test if a hidden remainder of the photo is left.
    EXPECT_EQ(stagedFiles().keys(), (QStringList { u"document/PAGE1"_s, u"document/PAGE2"_s }));
}

} // namespace backup_restore_test
