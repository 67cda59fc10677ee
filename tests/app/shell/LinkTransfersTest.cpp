/*
 * Runs a LinkService on the loopback address against a scripted FakePhone and compares the vault's
 * notes, the session's state, the frames the phone got and the toasts. A pushed archive travels as
 * frames into the session, through the restoreArchive callback into the vault, and its counts come
 * back in a result frame. Each test gives the phone its whole script up front, waits on a signal
 * for the session to get there, stops the service and then joins the phone. A stopped service has
 * to be started again, and its pairings loaded, before its port is looked up.
 */
#include "app/kit/ToastCenter.h"
#include "app/shell/MoravelleMacApp.h"
#include "app/shell/link/LinkTransferToasts.h"
#include "services/backup/ArchiveArrival.h"
#include "services/backup/BackupOperationGate.h"
#include "services/backup/restore/RestoreMerge.h"
#include "services/link/LinkService.h"
#include "support/BackupTestVault.h"
#include "support/Completion.h"
#include "support/FakeKeychain.h"
#include "support/FakePhone.h"
#include "support/PhoneArchive.h"
#include "support/TestFiles.h"
#include "vault/crypto/SealedText.h"
#include "vault/records/Note.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Whole archives over the link between a phone and the vault, through the application's own
// archive operations: the phone's archives are made and opened by the independent peer.
namespace link_transfers_test {

using Step = FakePhone::Step;

// SetUp stores the pairing under this name and the LinkPairingStore reads by it. If the two
// differed, the service would find no pairing and the port check at the end of SetUp would fail.
const QString pairingService = u"Moravelle.link-pairing"_s;

class LinkTransfersTest : public BackupTestVault
{
protected:
    void SetUp() override
    {
        // The base goes up first because the callbacks below work on its context().
        BackupTestVault::SetUp();
        // Stored before the service exists, so that start() finds a paired phone. The account is
        // the device's UUID in upper case without braces, the same form hello() sends as deviceID.
        keychain->put(pairingService, phone.id.toString(QUuid::WithoutBraces).toUpper(),
                      LinkPairingStore::encode(phone), KeychainAccess::unrestricted);
        LinkService::Configuration configuration { LinkPairingStore(pairingService, keychain), QUuid::createUuid(),
                                                   u"Desk"_s };
        // The phone needs no discovery: each test hands it the port that ports() gives for its
        // secret.
        configuration.advertises = false;
        configuration.temporaryFolder = AppPaths::tmpDir();
        configuration.listenAddress = QHostAddress::LocalHost;
        // Both callbacks capture the fixture and ask for context() when they are called, so the
        // service must not outlive the vault.
        configuration.makeArchive = [this](const QString& password, const std::optional<LinkItemSelection>& selection) {
            return MoravelleMacApp::makeLinkArchive(context(), password, selection);
        };
        configuration.restoreArchive = [this](const QString& path, const QString& password, const QString& source,
                                              const std::shared_ptr<const ArchiveArrival>& arrival) {
            return MoravelleMacApp::restoreLinkArchive(context(), path, password, source, arrival);
        };
        service = std::make_unique<LinkService>(std::move(configuration));
        service->start();
        // Loading can go on after start() returns, so the port is looked up once
        // isLoadingPairings() is false. Tests that restart the service repeat this wait.
        waitUntil(service.get(), &LinkService::loadingChanged, [&] { return !service->isLoadingPairings(); });
        ASSERT_TRUE(service->ports().contains(phone.secret));
    }
    void TearDown() override
    {
        // The service goes before the vault, since its callbacks still point at the context that
        // the base takes down next.
        service.reset();
        BackupTestVault::TearDown();
    }

    FakePhone::Options options() const
    {
        // The TLS key is derived from the same secret that the stored pairing holds, so both ends
        // agree on it without an exchange.
        FakePhone::Options result;
        result.key = FakePhone::tlsKey(phone.secret.data());
        return result;
    }
    FakePhone::Frame hello() const
    {
        return { 1,
                 QJsonDocument(QJsonObject { { u"protocolVersion"_s, 2 },
                                             { u"deviceID"_s, phone.id.toString(QUuid::WithoutBraces).toUpper() },
                                             { u"deviceName"_s, phone.name },
                                             { u"platform"_s, u"iOS"_s } })
                     .toJson(QJsonDocument::Compact) };
    }
    // The phone's steps that push `archive` in chunks of at most `chunk` bytes.
    std::vector<Step> push(const QByteArray& archive, qsizetype chunk) const
    {
        // The frames follow the protocol's order: hello, the announcement, the size as decimal
        // text, the data, then an empty end frame. An archive of 2500 bytes with a chunk of 1000
        // gives data frames of 1000, 1000 and 500 bytes, as mid() stops at the end of the array.
        // The end frame and receiveAll() must stay the last two steps: the test of failing pushes
        // cuts off exactly those two.
        std::vector<Step> steps { Step::send(hello()), Step::send({ 2, "send" }),
                                  Step::send({ 3, QByteArray::number(archive.size()) }) };
        for (qsizetype at = 0; at < archive.size(); at += chunk)
            steps.push_back(Step::send({ 4, archive.mid(at, chunk) }));
        steps.push_back(Step::send({ 5, {} }));
        steps.push_back(Step::receiveAll());
        return steps;
    }
    // Each note is an id with its title and body. The counter gives every archive its own file,
    // phone-1, phone-2 and so on, so a second one in the same test doesn't overwrite the first.
    // The checks are EXPECT because a fatal ASSERT can't be used in a function that returns a
    // value.
    QByteArray phoneArchive(const QList<std::pair<QUuid, std::pair<QString, QString>>>& notes)
    {
        const QString path = chosen.filePath(u"phone-%1.moravelle"_s.arg(++m_archives));
        EXPECT_TRUE(
            PhoneArchive::write(path, PhoneArchive::password(phone.secret.data()), PhoneArchive::notesManifest(notes)));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // The reference points to the session the service holds, so it is used only before the service
    // stops.
    LinkSession& waitForSession()
    {
        waitUntil(service.get(), &LinkService::sessionChanged, [&] { return service->session() != nullptr; });
        return *service->session();
    }
    // The titles and bodies of the vault's notes.
    QList<std::pair<QString, QString>> notes()
    {
        // Sorted, because the fetch asks for no order. A body that can't be opened becomes "?",
        // which then shows up as a mismatch instead of dropping out of the list.
        QList<std::pair<QString, QString>> result;
        for (const auto& note : context().fetch<Note>())
            result.append({ note->decryptedInfo(), SealedText::open(note->encryptedNote).value_or(u"?"_s) });
        std::sort(result.begin(), result.end());
        return result;
    }
    // Reads the first frame of type 6, the one that carries the counts. Without such a frame the
    // result is empty, which never equals an expected object, so a missing answer fails the
    // comparison.
    static std::optional<QJsonObject> resultOf(const FakePhone::Report& report)
    {
        for (const FakePhone::Frame& frame : report.frames) {
            if (frame.type == 6)
                return QJsonDocument::fromJson(frame.payload).object();
        }
        return std::nullopt;
    }

    PairedDevice phone { QUuid::createUuid(), u"Ada's phone"_s, u"iOS"_s, LinkSecret(QByteArray(32, 'q')),
                         Timestamp::fromReferenceSeconds(10) };
    // Shared with the store inside the service, so what SetUp puts in here is what the service
    // reads.
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::unique_ptr<LinkService> service;

private:
    int m_archives = 0;
};

TEST_F(LinkTransfersTest, NotesThePhonePushesArriveAndAChangedOneComesBackUnderItsName)
{
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid(), third = QUuid::createUuid();
    const QByteArray archive = phoneArchive({ { first, { u"Tram"_s, u"28"_s } },
                                              { second, { u"Bakery"_s, u"Pastéis"_s } },
                                              { third, { u"Tiles"_s, u"Azulejos"_s } } });
    {
        FakePhone peer(service->ports().value(phone.secret), options(), push(archive, 1000));
        LinkSession& session = waitForSession();
        waitUntil(&session, &LinkSession::lastOutcomeChanged, [&] { return session.lastOutcome().has_value(); });
        // The counts stand in the order restored, skipped, conflicts, as in the JSON the phone
        // gets: three ids the vault didn't have give 3, 0, 0.
        EXPECT_EQ(session.lastOutcome(), (LinkSession::Outcome { LinkSession::Direction::received, { 3, 0, 0 } }));
        EXPECT_EQ(session.activity(), LinkSession::Activity {});
        // The service stops before join() because the phone's script ends by receiving for as long
        // as the connection lasts.
        service->stop();
        EXPECT_EQ(resultOf(peer.join()),
                  (QJsonObject { { u"restored"_s, 3 }, { u"skipped"_s, 0 }, { u"conflicts"_s, 0 } }));
    }
    // Title and Body belong to the note the vault held before the push. The list is written in the
    // order notes() sorts it.
    auto expected = QList<std::pair<QString, QString>> {
        { u"Bakery"_s, u"Pastéis"_s }, { u"Tiles"_s, u"Azulejos"_s }, { u"Title"_s, u"Body"_s }, { u"Tram"_s, u"28"_s }
    };
    EXPECT_EQ(notes(), expected);

    // The same notes again, one of them edited on the phone: kept beside ours under the phone's name.
    service->start();
    waitUntil(service.get(), &LinkService::loadingChanged, [&] { return !service->isLoadingPairings(); });
    const QByteArray edited = phoneArchive({ { first, { u"Tram"_s, u"28E"_s } },
                                             { second, { u"Bakery"_s, u"Pastéis"_s } },
                                             { third, { u"Tiles"_s, u"Azulejos"_s } } });
    // Frames of up to 256 KiB this time, where the first push used 1000 bytes, so the result is
    // shown not to hang on how the archive is cut.
    FakePhone peer(service->ports().value(phone.secret), options(), push(edited, 262'144));
    LinkSession& session = waitForSession();
    waitUntil(&session, &LinkSession::lastOutcomeChanged, [&] { return session.lastOutcome().has_value(); });
    // Nothing is new: Bakery and Tiles match what the vault has and are skipped, while Tram
    // arrives as 28E against our 28 and counts as the one conflict.
    EXPECT_EQ(session.lastOutcome(), (LinkSession::Outcome { LinkSession::Direction::received, { 0, 2, 1 } }));
    service->stop();
    peer.join();
    // Our own Tram with 28 stays in the list. The copy is appended at the end, so the list is
    // sorted again to match notes().
    expected.append({ BackupService::conflictCopyName(u"Tram"_s, u"Ada's phone"_s), u"28E"_s });
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(notes(), expected);
    // Nothing of either transfer stays behind.
    EXPECT_TRUE(temporaryEntries(u"Moravelle-"_s).isEmpty());
}

// The archive is staged while it arrives; a transfer that goes wrong after its last byte still
// adds nothing.
TEST_F(LinkTransfersTest, AnArchiveWhosePushFailsAfterItsLastByteAddsNothing)
{
    const QByteArray archive = phoneArchive({ { QUuid::createUuid(), { u"Tram"_s, u"28"_s } } });
    const QList<std::pair<QString, QString>> before = notes();
    struct Case
    {
        const char* name;
        // Sent after the last data frame, where the end frame would have been.
        FakePhone::Frame after;
        // The session's error, when it stays; else it ends.
        std::optional<QString> error;
    };
    // The first case has already sent as many bytes as it announced, so one more breaks the
    // transfer and the session ends. In the second the phone reports a failure itself, and the
    // session stays open with the phone's text as its error.
    const std::vector<Case> cases {
        { "a byte past its size", { 4, "x" }, std::nullopt },
        { "the phone gives up", { 7, "Cancelled on the phone." }, u"Cancelled on the phone."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before stopped the service; in the first round SetUp has already started it.
        service->start();
        waitUntil(service.get(), &LinkService::loadingChanged, [&] { return !service->isLoadingPairings(); });
        std::vector<Step> steps = push(archive, 4096);
        // In place of the end: the frame that breaks the transfer off, then the phone waits.
        steps.erase(steps.end() - 2, steps.end());
        steps.push_back(Step::send(c.after));
        steps.push_back(Step::receiveAll());
        FakePhone peer(service->ports().value(phone.secret), options(), steps);
        LinkSession& session = waitForSession();
        if (c.error) {
            waitUntil(&session, &LinkSession::lastErrorChanged, [&] { return session.lastError().has_value(); });
            EXPECT_EQ(session.lastError(), c.error);
            EXPECT_FALSE(session.lastOutcome().has_value());
        } else {
            // An ended session leaves no error to read, so the wait is on the service letting go
            // of it.
            waitUntil(service.get(), &LinkService::sessionChanged, [&] { return service->session() == nullptr; });
        }
        service->stop();
        peer.join();
        EXPECT_EQ(notes(), before);
        // The restore that kept pace with the archive has let go of the vault and left nothing behind.
        QTimer tick;
        // The gate is only asked for its state here, so the timer supplies a signal every 10 ms on
        // which waitUntil() looks again.
        tick.start(10);
        waitUntil(&tick, &QTimer::timeout, [] { return !BackupOperationGate::isHeld(); });
        EXPECT_TRUE(temporaryEntries(u"Moravelle-"_s).isEmpty());
    }
}

// An archive from the phone that does not open says why, to the phone and here: damaged once the
// pairing's password has opened part of it, else sealed under another pairing's password.
TEST_F(LinkTransfersTest, AnArchiveThatDoesNotOpenIsToldApartFromAnotherPairings)
{
    QByteArray damaged = phoneArchive({ { QUuid::createUuid(), { u"Tram"_s, u"28"_s } } });
    // Late in the manifest's data, before its tag.
    damaged[damaged.size() - 30] = static_cast<char>(damaged[damaged.size() - 30] ^ 0x04);
    const QString elsewhere = chosen.filePath(u"other-pairing.moravelle"_s);
    // A sound archive sealed for a secret of 32 'z' bytes, while this pairing's secret is 32 'q'
    // bytes: its password opens no part of it.
    ASSERT_TRUE(PhoneArchive::write(elsewhere, PhoneArchive::password(QByteArray(32, 'z')),
                                    PhoneArchive::notesManifest({ { QUuid::createUuid(), { u"Tram"_s, u"28"_s } } })));
    const QList<std::pair<QString, QString>> before = notes();
    const struct
    {
        const char* name;
        QByteArray archive;
        // Checked twice: as the session's error here, and behind the computer's name in the
        // failure frame the phone gets.
        QString sentence;
    } cases[] = {
        { "damaged", damaged, u"This backup file is damaged and could not be read."_s },
        { "another pairing's", readFile(elsewhere),
          u"The data couldn't be opened. Pair the devices again and retry."_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->start();
        waitUntil(service.get(), &LinkService::loadingChanged, [&] { return !service->isLoadingPairings(); });
        FakePhone peer(service->ports().value(phone.secret), options(), push(c.archive, 4096));
        LinkSession& session = waitForSession();
        waitUntil(&session, &LinkSession::lastErrorChanged, [&] { return session.lastError().has_value(); });
        EXPECT_EQ(session.lastError(), c.sentence);
        service->stop();
        std::vector<QString> failures;
        for (const FakePhone::Frame& frame : peer.join().frames)
            if (frame.type == 7)
                failures.push_back(QString::fromUtf8(frame.payload));
        // Comparing the whole list also shows that the phone was told once, not several times.
        EXPECT_EQ(failures, std::vector { u"Desk couldn't add the data: "_s + c.sentence });
        EXPECT_EQ(notes(), before);
    }
}

TEST_F(LinkTransfersTest, TheVaultSentToThePhoneOpensWithThePasswordThePhoneDerives)
{
    // Here the phone receives: it takes the archive, then answers with counts of its own. It
    // claims 4 restored although the vault sends a single note, so a summary of 4 can only have
    // come from the phone's answer.
    FakePhone peer(service->ports().value(phone.secret), options(),
                   { Step::send(hello()), Step::receiveArchive(),
                     Step::send({ 6, R"({"restored":4,"skipped":0,"conflicts":0})" }), Step::receiveAll() });
    LinkSession& session = waitForSession();
    // No selection is given, and the vault's one note is expected in the archive.
    const QFuture<TransferSummary> sent = session.send(std::nullopt);
    waitForFinished(sent);
    EXPECT_EQ(sent.result(), (TransferSummary { 4, 0, 0 }));
    service->stop();
    const FakePhone::Report& report = peer.join();

    QByteArray archive;
    bool requested = false;
    // The request and the data come from the same list of frames: type 2 announces the archive,
    // and the type 4 payloads joined in order of arrival are the archive itself.
    for (const FakePhone::Frame& frame : report.frames) {
        requested = requested || (frame.type == 2 && frame.payload == "send");
        if (frame.type == 4)
            archive += frame.payload;
    }
    EXPECT_TRUE(requested);
    const QString path = chosen.filePath(u"received.moravelle"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(archive);
    // Closed before reading, so that buffered bytes are on disk when readManifest() opens the file
    // by its path.
    file.close();
    const std::optional<QJsonObject> manifest
        = PhoneArchive::readManifest(path, PhoneArchive::password(phone.secret.data()));
    ASSERT_TRUE(manifest);
    const QJsonArray sentNotes = manifest->value(u"notes"_s).toArray();
    // A fatal check, since the lines below index the first note.
    ASSERT_EQ(sentNotes.size(), 1);
    EXPECT_EQ(sentNotes[0].toObject().value(u"info"_s), u"Title"_s);
    EXPECT_EQ(sentNotes[0].toObject().value(u"note"_s), u"Body"_s);
    // The session's copy of the archive is gone once the phone answered.
    EXPECT_TRUE(temporaryEntries(u"Moravelle-"_s).isEmpty());
}

} // namespace link_transfers_test

namespace link_transfers_test {

TEST_F(LinkTransfersTest, TransferThePhoneStartedEndsInAToastWithItsResultOrFailure)
{
    ToastCenter toasts(settings);
    LinkTransferToasts watcher(toasts);
    // Connected before the phone starts, so the watcher sees the session from its beginning.
    watcher.setLink(service.get());

    const QByteArray archive = phoneArchive(
        { { QUuid::createUuid(), { u"Tram"_s, u"28"_s } }, { QUuid::createUuid(), { u"Bakery"_s, u"Pastéis"_s } } });
    {
        FakePhone peer(service->ports().value(phone.secret), options(), push(archive, 1000));
        waitUntil(&toasts, &ToastCenter::currentChanged, [&] { return toasts.current().has_value(); });
        // Two ids new to the vault give the count in the sentence.
        EXPECT_EQ(toasts.current()->message, u"Received from Ada's phone: 2 new items added"_s);
        EXPECT_EQ(toasts.current()->systemImage, u"checkmark.circle.fill"_s);
        service->stop();
        peer.join();
    }

    service->start();
    waitUntil(service.get(), &LinkService::loadingChanged, [&] { return !service->isLoadingPairings(); });
    const QString failure = u"There isn't enough space on Ada's phone."_s;
    // The phone reports a failure straight after its hello, with no archive sent. Its text is
    // expected in the toast word for word.
    FakePhone peer(service->ports().value(phone.secret), options(),
                   { Step::send(hello()), Step::send({ 7, failure.toUtf8() }), Step::receiveAll() });
    // The first transfer's toast may still be showing, so the wait compares the message rather
    // than asking whether there is a toast.
    waitUntil(&toasts, &ToastCenter::currentChanged, [&] { return toasts.current()->message == failure; });
    EXPECT_EQ(toasts.current()->systemImage, u"exclamationmark.triangle.fill"_s);
    service->stop();
    peer.join();
}

} // namespace link_transfers_test
