// The program killed at a random moment of its writes, then started again: the start leaves no file
// that the vault does not refer to, and keeps everything that was saved. Each writer runs the real
// code in a child process of this program (support/ChildRole.h), which the test kills.
#include "app/shell/MoravelleMacApp.h"
#include "common/AtomicFile.h"
#include "platform/paths/AppPaths.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupManifest.h"
#include "services/backup/BackupService.h"
#include "services/link/channel/TransferChannel.h"
#include "services/link/pairing/LinkSecret.h"
#include "services/link/session/LinkSession.h"
#include "support/ChildRole.h"
#include "support/Completion.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePhone.h"
#include "support/NetnsPair.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/lifecycle/VaultMaintenance.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSet>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

namespace leftovers_after_kill_test {

using namespace Qt::StringLiterals;
using Step = FakePhone::Step;

void useKey(const QString& hex)
{
    currentVaultKey.store(*SymmetricKey::fromBytes(QByteArray::fromHex(hex.toLatin1())));
}

// One line to the test, at once.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Large enough that writing it takes a while: a kill lands in the middle of its writes.
QByteArray recording(int n)
{
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + n) & 0xff);
    return bytes;
}

MORAVELLE_CHILD_ROLE(importAudio)
{
    useKey(arguments.value(0));
    AudioLibrary library;
    library.reload();
    say(u"ready"_s);
    for (int n = 0;; ++n) {
        const AudioItem item = library.addRecording(recording(n), u"Take %1"_s.arg(n), std::nullopt, 1.0, false);
        say(u"saved "_s + item.id);
    }
}

// Each round keeps one recording and moves three to Recently Deleted, which it then empties.
MORAVELLE_CHILD_ROLE(emptyTrash)
{
    useKey(arguments.value(0));
    AudioLibrary library;
    library.reload();
    say(u"ready"_s);
    for (int n = 0;; ++n) {
        const AudioItem kept = library.addRecording(recording(n), u"Kept %1"_s.arg(n), std::nullopt, 1.0, false);
        say(u"saved "_s + kept.id);
        for (int i = 0; i < 3; ++i)
            library.setDeleted(library.addRecording(recording(i), u"Gone"_s, std::nullopt, 1.0, false).id, true);
        for (const AudioItem& item : library.deletedItems())
            library.deletePermanently(item);
        say(u"emptied"_s);
    }
}

// The phone pushes the archive again and again; each is restored into the vault as the
// application does it.
MORAVELLE_CHILD_ROLE(receivePushes)
{
    useKey(arguments.value(0));
    const LinkSecret secret(QByteArray::fromHex(arguments.value(1).toLatin1()));
    QFile archiveFile(arguments.value(2));
    if (!archiveFile.open(QIODevice::ReadOnly))
        return 3;
    const QByteArray archive = archiveFile.readAll();
    const auto container = makeVaultContainer();
    ModelContext& context = container->mainContext();

    QSslServer server;
    TransferChannel::parameters(secret).applyTo(server);
    std::unique_ptr<TransferChannel> channel;
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake,
                     [&](QSslSocket* socket) { channel = std::make_unique<TransferChannel>(socket); });
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 4;
    std::vector<Step> steps;
    for (int push = 0; push < 100; ++push) {
        steps.push_back(Step::send({ 2, "send" }));
        steps.push_back(Step::send({ 3, QByteArray::number(archive.size()) }));
        for (qsizetype at = 0; at < archive.size(); at += 64 * 1024)
            steps.push_back(Step::send({ 4, archive.mid(at, 64 * 1024) }));
        steps.push_back(Step::send({ 5, {} }));
        steps.push_back(Step::receive());
    }
    FakePhone::Options options;
    options.key = FakePhone::tlsKey(secret.data());
    FakePhone phone(server.serverPort(), options, std::move(steps));
    waitUntil(&server, &QSslServer::startedEncryptionHandshake, [&] { return channel != nullptr; });
    waitForFinished(channel->start());
    LinkSession session(
        TransferHello { 2, QUuid::createUuid(), u"Ada's phone"_s, u"iOS"_s }, std::move(channel), secret,
        [](const QString&, const std::optional<LinkItemSelection>&) {
            QPromise<QString> refused;
            refused.start();
            refused.setException(std::make_exception_ptr(std::runtime_error("not asked for")));
            refused.finish();
            return refused.future();
        },
        [&context](const QString& path, const QString& password, const QString& source,
                   const std::shared_ptr<const ArchiveArrival>& arrival) {
            QFuture<TransferSummary> restoring
                = MoravelleMacApp::restoreLinkArchive(context, path, password, source, arrival);
            // Every push says so: the session's outcome changes only with the first.
            restoring.then(QtFuture::Launch::Sync, [](const TransferSummary&) { say(u"restored"_s); });
            return restoring;
        },
        AppPaths::tmpDir(), u"Ada's computer"_s);
    QObject::connect(&session, &LinkSession::closedChanged, [] { say(u"failed: the session closed"_s); });
    QObject::connect(&session, &LinkSession::lastErrorChanged,
                     [&session] { say(u"failed "_s + session.lastError().value_or(QString())); });
    say(u"ready"_s);
    session.run();
    return QCoreApplication::exec();
}

// What the phone's vault holds: two recordings and a photo.
struct PhoneVault
{
    QStringList audioIDs;
};

// Writes the phone's vault as an archive the link restores. Its key comes from the fewest iterations
// an archive may have: under the sanitizers the usual count takes seconds for every push.
PhoneVault writePhoneArchive(const QString& path, const LinkSecret& secret)
{
    PhoneVault vault;
    BackupManifest manifest;
    std::vector<std::pair<QString, QByteArray>> entries;
    const auto addFile = [&](BackupManifest::ContentType type, const QString& fileName, const QByteArray& data) {
        entries.emplace_back(BackupManifest::entryName(type, fileName), data);
    };
    for (int n = 0; n < 2; ++n) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        vault.audioIDs.append(id);
        manifest.recordedAudio.append({ id, u"Phone %1"_s.arg(n), 1.0, std::nullopt, std::nullopt });
        addFile(BackupManifest::ContentType::audio, id, recording(n).left(64 * 1024));
    }
    BackupManifest::Photo photo;
    photo.id = QUuid::createUuid();
    photo.name = u"Beach"_s;
    photo.imageFileName = photo.id.toString(QUuid::WithoutBraces).toUpper();
    photo.thumbnailFileName = photo.imageFileName + u"T"_s;
    photo.byteCount = 64 * 1024;
    photo.pixelWidth = 4;
    photo.pixelHeight = 3;
    photo.createdAt = Timestamp::fromReferenceSeconds(700000000);
    manifest.photos = { photo };
    addFile(BackupManifest::ContentType::photo, photo.imageFileName, recording(7).left(64 * 1024));
    addFile(BackupManifest::ContentType::photoThumbnail, photo.thumbnailFileName, recording(8).left(4096));
    const QHash<QString, QString> owners = BackupService::expectedEntries(manifest);
    for (const auto& [name, data] : entries)
        manifest.inventory.append({ name, data.size(), QCryptographicHash::hash(data, QCryptographicHash::Sha256),
                                    BackupManifest::parseEntryName(name)->first, owners.value(name) });
    entries.insert(entries.begin(), { BackupManifest::manifestEntryName, manifest.toJson() });

    BackupArchive::Header header;
    header.createdAt = Timestamp::fromReferenceSeconds(700000000);
    header.appVersion = u"1.0"_s;
    header.kdfIterations = BackupArchive::minIterations;
    header.salt = QByteArray(32, 's');
    header.entryCount = static_cast<qint64>(entries.size());
    const SymmetricKey archiveKey = BackupCrypto::deriveKey(LinkSession::archivePassword(secret), header.salt,
                                                            static_cast<quint32>(header.kdfIterations));
    BackupArchive::write(path, header, archiveKey, [&](qint64 index) {
        const auto& [name, data] = entries[static_cast<std::size_t>(index)];
        return BackupArchive::Entry { name, BackupArchive::bytesSource(data) };
    });
    return vault;
}

class LeftoversAfterKillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(AppPaths::dataDir()).removeRecursively();
        currentVaultKey.store(key);
    }
    void TearDown() override
    {
        currentVaultKey.clear();
        // The tests after these find the home as they would on a new account.
        QDir(AppPaths::dataDir()).removeRecursively();
    }

    QString keyHex() const { return QString::fromLatin1(key.bytes().toByteArray().toHex()); }

    // Where a kill lands: anywhere, or while a write is under way, which a random moment may miss
    // when writes are quick.
    enum class Moment
    {
        anywhere,
        midWrite,
    };

    // Starts the role, lets it work for a while once it is ready, and kills it at `moment`. The
    // lines it said, the last of them perhaps cut short.
    QStringList runAndKill(const QString& role, const QStringList& arguments, Moment moment)
    {
        SCOPED_TRACE(u"random seed %1"_s.arg(seed).toStdString());
        QProcess child;
        ChildRole::start(child, role, arguments);
        LineReader lines(child);
        EXPECT_FALSE(lines.next(u"ready"_s).isEmpty()) << role.toStdString() << " did not start";
        // A few operations done, then somewhere in the middle of the next one.
        const int done = std::uniform_int_distribution<int>(0, 2)(random);
        for (int i = 0; i < done; ++i)
            lines.next([](const QString&) { return true; });
        const auto pid = static_cast<pid_t>(child.processId());
        if (moment == Moment::midWrite)
            EXPECT_TRUE(stopWhileWriting(pid)) << role.toStdString() << " ended without writing";
        else
            QThread::usleep(std::uniform_int_distribution<unsigned>(0, 150'000)(random));
        ::kill(pid, SIGKILL);
        child.waitForFinished(-1);
        lines.next([](const QString&) { return false; });
        return lines.seen;
    }

    // The state letter of a process ('T' stopped, 'Z' ended); 0 when it is gone.
    static char processState(pid_t pid)
    {
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(") ");
        return end < 0 ? 0 : line.at(end + 2);
    }

    // Whether a file that only a write under way has is in the vault's folders or the temporary
    // folder: the temporary file of an atomic write, or an archive arriving from the phone.
    static bool writeUnderWay()
    {
        for (const QString& folder : { AppPaths::vaultDir(), photoFolder(), AppPaths::groupDir() }) {
            const QStringList names = entries(folder);
            if (std::any_of(names.begin(), names.end(), AtomicFile::isTemporaryName))
                return true;
        }
        const QStringList temporary = entries(AppPaths::tmpDir());
        return std::any_of(temporary.begin(), temporary.end(),
                           [](const QString& name) { return name.startsWith(BackupService::linkArchivePrefix); });
    }

    // Watches the folders until a write is under way and stops the child there, its write unfinished.
    // False when the child ended first.
    static bool stopWhileWriting(pid_t pid)
    {
        for (;;) {
            const char state = processState(pid);
            if (state == 0 || state == 'Z')
                return false;
            if (!writeUnderWay())
                continue;
            ::kill(pid, SIGSTOP);
            char now = 0;
            do
                now = processState(pid);
            while (now != 'T' && now != 'Z' && now != 0);
            if (writeUnderWay())
                return true;
            // The write ended between the look and the stop.
            ::kill(pid, SIGCONT);
        }
    }

    // The start after the kill: the launch's sweep, then what the unlock runs.
    static void startAgain()
    {
        MoravelleMacApp::removeLeftovers();
        const auto container = makeVaultContainer();
        FakeNotificationCenter notifications;
        runVaultMaintenance(container->mainContext(), notifications);
    }

    static QList<AudioItem> audioItems()
    {
        QList<AudioItem> items;
        for (const QString& list : { AudioLibrary::recordingsFile, AudioLibrary::othersFile,
                                     AudioLibrary::deletedRecordingsFile, AudioLibrary::deletedOthersFile })
            items += loadEncryptedJSONList<AudioItem>(list);
        return items;
    }

    static QStringList entries(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Every entry of the vault's folders is a file that the vault refers to, and the temporary
    // folder holds nothing of a dead operation.
    static void expectOnlyReferencedFiles()
    {
        QSet<QString> vault {
            AudioLibrary::recordingsFile,    AudioLibrary::othersFile, AudioLibrary::deletedRecordingsFile,
            AudioLibrary::deletedOthersFile, AudioLibrary::groupsFile, u"Tarnwick"_s
        };
        for (const AudioItem& item : audioItems())
            vault.insert(item.id + u".audioenc"_s);
        QSet<QString> photos;
        const auto container = makeVaultContainer();
        for (const auto& photo : container->mainContext().fetch<PhotoItem>()) {
            photos.insert(photo->imageFileName + u".imgenc"_s);
            photos.insert(photo->thumbnailFileName + u".thmbenc"_s);
        }
        for (const QString& name : entries(AppPaths::vaultDir()))
            EXPECT_TRUE(vault.contains(name)) << "in the vault folder: " << name.toStdString();
        for (const QString& name : entries(photoFolder()))
            EXPECT_TRUE(photos.contains(name)) << "in the photo folder: " << name.toStdString();
        for (const QString& name : entries(AppPaths::tmpDir()))
            EXPECT_TRUE(name == u"Audio"_s) << "in the temporary folder: " << name.toStdString();
    }

    // The recordings said to be saved are there, whole.
    static void expectSaved(const QStringList& lines)
    {
        AudioLibrary library;
        library.reload();
        for (const QString& line : lines) {
            if (!line.startsWith(u"saved "_s))
                continue;
            const QString id = line.mid(6);
            const auto item = std::find_if(library.recordings().begin(), library.recordings().end(),
                                           [&](const AudioItem& i) { return i.id == id; });
            ASSERT_NE(item, library.recordings().end()) << "lost: " << id.toStdString();
            EXPECT_EQ(library.audioData(*item).value_or(QByteArray()).size(), 1 << 20) << id.toStdString();
        }
    }

    const SymmetricKey key = SymmetricKey::random();
    const unsigned seed = std::random_device()();
    std::mt19937 random { seed };
};

TEST_F(LeftoversAfterKillTest, AudioImportsKilledAnywhere)
{
    QStringList saved;
    for (int kill = 0; kill < 4; ++kill) {
        saved += runAndKill(u"importAudio"_s, { keyHex() }, kill % 2 ? Moment::midWrite : Moment::anywhere);
        startAgain();
        expectOnlyReferencedFiles();
        expectSaved(saved);
    }
    EXPECT_FALSE(saved.filter(u"saved "_s).isEmpty()) << "seed " << seed;
}

TEST_F(LeftoversAfterKillTest, EmptyingRecentlyDeletedKilledAnywhere)
{
    QStringList saved;
    for (int kill = 0; kill < 4; ++kill) {
        saved += runAndKill(u"emptyTrash"_s, { keyHex() }, kill % 2 ? Moment::midWrite : Moment::anywhere);
        startAgain();
        expectOnlyReferencedFiles();
        expectSaved(saved);
    }
}

TEST_F(LeftoversAfterKillTest, PushesFromThePhoneKilledAnywhere)
{
    const LinkSecret secret(QByteArray(32, '\x5a'));
    QTemporaryDir phone;
    const QString archive = phone.filePath(u"phone.moravelle"_s);
    const PhoneVault sent = writePhoneArchive(archive, secret);

    QStringList said;
    for (int kill = 0; kill < 4; ++kill) {
        said += runAndKill(u"receivePushes"_s, { keyHex(), QString::fromLatin1(secret.data().toHex()), archive },
                           kill % 2 ? Moment::midWrite : Moment::anywhere);
        startAgain();
        expectOnlyReferencedFiles();
        EXPECT_TRUE(said.filter(u"failed"_s).isEmpty()) << said.join(u'\n').toStdString();
        // Once a push was restored, what it brought stays.
        if (said.contains(u"restored"_s)) {
            QSet<QString> ids;
            for (const AudioItem& item : audioItems())
                ids.insert(item.id);
            for (const QString& id : sent.audioIDs)
                EXPECT_TRUE(ids.contains(id)) << "lost: " << id.toStdString();
            const auto container = makeVaultContainer();
            const auto photos = container->mainContext().fetch<PhotoItem>();
            ASSERT_EQ(photos.size(), 1u);
            EXPECT_TRUE(QFileInfo::exists(photoFileURL(photos.front()->imageFileName, false)));
        }
    }
}

} // namespace leftovers_after_kill_test
