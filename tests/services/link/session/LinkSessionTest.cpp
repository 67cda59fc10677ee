/*
 * Runs a link session against a scripted phone over a real encrypted connection on this machine.
 * The script is a list of steps in which the phone sends frames, reads them or waits to be
 * released, while the session's two callbacks, making an archive and restoring one, are answered
 * by the fixture and recorded. Tests start the session's loop, act on it or let the phone act, and
 * then compare its state, its signals, the files in a temporary folder and the frames the phone
 * read. Hanging up ends the session before joining the phone, and the folder must be empty
 * afterwards.
 */
#include "services/link/session/LinkSession.h"

#include "common/Clock.h"
#include "common/Error.h"
#include "services/backup/ArchiveArrival.h"
#include "services/backup/BackupServiceError.h"
#include "services/link/channel/TransferChannel.h"
#include "services/link/wire/TransferError.h"
#include "support/Completion.h"
#include "support/FakePhone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRegularExpression>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace LinkSessionTestDetail {

using namespace Qt::StringLiterals;
using Frame = FakePhone::Frame;
using Step = FakePhone::Step;
using Activity = LinkSession::Activity;

// Server, phone key and session all take this secret; the handshake depends on both sides having
// the same one.
LinkSecret sessionSecret()
{
    return LinkSecret(QByteArray::fromHex("000819304d06603ce44daf5fc05ed62e689b1ee62bc7f7831c7e8cec6557a7c0"));
}

// The phone's frames, written as the phone writes them.
Frame request(const char* action)
{
    // The number is the frame's type and the rest its payload. Here the payload is the action as
    // plain text, "send" or "receive", seen from the side that asks.
    return { 2, action };
}
Frame begin(qint64 size)
{
    // The size travels as decimal text, so begin(100) carries the three characters 100, and a
    // negative size can be written as well.
    return { 3, QByteArray::number(size) };
}
Frame chunk(const QByteArray& bytes)
{
    return { 4, bytes };
}
Frame end()
{
    return { 5, {} };
}
Frame result(int restored, int skipped, int conflicts)
{
    return { 6,
             QStringLiteral(R"({"restored":%1,"skipped":%2,"conflicts":%3})")
                 .arg(restored)
                 .arg(skipped)
                 .arg(conflicts)
                 .toUtf8() };
}
Frame failure(const QString& text)
{
    return { 7, text.toUtf8() };
}
Frame proximity(bool isNear)
{
    // A single byte, 1 or 0. Most scripts use this frame as a marker, because it changes a visible
    // property without disturbing a transfer.
    return { 8, QByteArray(1, isNear ? '\x01' : '\x00') };
}
Frame dragBegin()
{
    return { 9, R"({"kind":"note","title":"Plans","group":null,"preview":null})" };
}
Frame dragMove(double progress)
{
    // Edge and along are fixed; the tests vary just the progress.
    return { 10, QStringLiteral(R"({"edge":"left","progress":%1,"along":0.5})").arg(progress).toUtf8() };
}
Frame dragEnd(bool dropped)
{
    return { 11, QByteArray(1, dropped ? '\x01' : '\x00') };
}
Frame hello()
{
    return { 1,
             R"({"protocolVersion":2,"deviceID":"6F1C2A7E-3B4D-4E5F-8A9B-0C1D2E3F4A5B","deviceName":"P",)"
             R"("platform":"iOS"})" };
}

std::vector<Step> sending(const std::vector<Frame>& frames)
{
    std::vector<Step> steps;
    for (const Frame& frame : frames)
        steps.push_back(Step::send(frame));
    return steps;
}

// Takes the first script by value and appends to that copy, so scripts can be put together from
// parts within one expression.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Null means the future finished without an exception. By the second wait the work is done, so it
// does not block; it is there because QFuture rethrows a stored exception from it, which the catch
// turns into a pointer that can be compared or described.
template<typename T> std::exception_ptr errorOf(const QFuture<T>& future)
{
    waitForFinished(future);
    try {
        QFuture<T>(future).waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A TransferError keeps its code and text apart, so that tests can tell equal texts with different
// codes from each other. Other standard exceptions become the text that Error::describe gives
// them. An exception of neither kind leaves the function.
QString describe(const std::exception_ptr& error)
{
    if (!error)
        return u"no error"_s;
    try {
        std::rethrow_exception(error);
    } catch (const TransferError& e) {
        return u"TransferError %1 %2"_s.arg(e.code()).arg(e.text());
    } catch (const std::exception& e) {
        return Error::describe(e, "Test");
    }
}

// Must build exactly the same form as describe() does for a TransferError, since tests compare the
// two strings.
QString transferError(TransferError::Code code, const QString& text = {})
{
    return u"TransferError %1 %2"_s.arg(code).arg(text);
}

// On an error the test is marked as failed and gets an empty summary, because calling result()
// would throw out of the test body.
TransferSummary summaryOf(const QFuture<TransferSummary>& future)
{
    const std::exception_ptr error = errorOf(future);
    EXPECT_EQ(error, nullptr) << describe(error).toStdString();
    return error ? TransferSummary {} : QFuture<TransferSummary>(future).result();
}

class LinkSessionTest : public ::testing::Test
{
protected:
    // Content and permissions are copied while the restore runs, as the session deletes the file
    // afterwards.
    struct Restore
    {
        QString path;
        QString password;
        QString source;
        QByteArray content;
        QFile::Permissions permissions;
    };

    // The fixed time is set through a static function and would otherwise outlast the test that
    // set it.
    ~LinkSessionTest() override { ::Clock::setFixedNow(std::nullopt); }

    void TearDown() override
    {
        // The session has to be gone before the folder is listed, so that this catches archives
        // left behind by its destruction too.
        hangUp();
        const QStringList left = files();
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }

    // Connects the phone, which then runs `steps`, and makes the session over the connection.
    void connectPhone(std::vector<Step> steps, LinkSession::Limits limits = {})
    {
        // The encryption parameters are applied before listening, so no connection can arrive
        // without them. The channel is made as soon as the handshake starts, and is started before
        // the session takes it over.
        server = std::make_unique<QSslServer>();
        TransferChannel::parameters(sessionSecret()).applyTo(*server);
        std::unique_ptr<TransferChannel> channel;
        QObject::connect(server.get(), &QSslServer::startedEncryptionHandshake,
                         [&](QSslSocket* socket) { channel = std::make_unique<TransferChannel>(socket); });
        // Port 0 lets the system pick a free one, which the phone then reads from the server.
        ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
        FakePhone::Options options;
        options.key = FakePhone::tlsKey(sessionSecret().data());
        phone = std::make_unique<FakePhone>(server->serverPort(), options, std::move(steps));
        waitUntil(server.get(), &QSslServer::startedEncryptionHandshake, [&] { return channel != nullptr; });
        const QFuture<void> started = channel->start();
        waitForFinished(started);
        // The name given here reappears as the source of a restore and in messages about the
        // phone.
        TransferHello peer { 2, QUuid::createUuid(), u"Ada's phone"_s, u"iOS"_s };
        session = std::make_unique<LinkSession>(
            peer, std::move(channel), sessionSecret(),
            [this](const QString& password, const std::optional<LinkItemSelection>& selection) {
                return makeArchive(password, selection);
            },
            [this](const QString& path, const QString& password, const QString& source,
                   const std::shared_ptr<const ArchiveArrival>& arrival) {
                // Like the real restore, this one reads the archive only as far as it has arrived:
                // here, all at once when it is whole.
                if (!arrival)
                    return restoreArchive(path, password, source);
                // The session is the context of the continuation, so it runs on the session's
                // thread and is dropped if the session goes first. result() rethrows a failed
                // restore, which makes the returned future fail with the same error.
                return arrival->whole().then(session.get(), [this, path, password, source] {
                    return restoreArchive(path, password, source).result();
                });
            },
            folder.path(), u"Ada's computer"_s, limits);
        // The handler holds the session's own pointer, because reset() empties the fixture's
        // member before it deletes the object. Each change is stored as a value at the moment it
        // is signalled, so short-lived states are seen too.
        QObject::connect(session.get(), &LinkSession::activityChanged,
                         [this, observed = session.get()] { activities.push_back(observed->activity()); });
    }

    // Ends the session and the phone's conversation; what the phone read is in the report.
    const FakePhone::Report& hangUp()
    {
        // Ending the session closes the connection, and that is what lets a phone in its
        // receiveAll step finish. Joining first would wait for it without end. When the phone was
        // already joined, the report from that time is kept.
        session.reset();
        if (phone)
            report = phone->join();
        phone.reset();
        server.reset();
        // The watchers of finished work go with their deferred deletion.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return report;
    }

    // Closes the connection once everything written has gone out, so that the phone reads it all.
    const FakePhone::Report& hangUpGently()
    {
        // disconnectFromHost sends what is still buffered before it closes, whereas destroying the
        // session may cut it off. Tests that expect a last message at the phone end this way.
        session->channel().connection()->disconnectFromHost();
        report = phone->join();
        phone.reset();
        return hangUp();
    }

    // Runs the loop until the phone's proximity marker has been handled, and so everything before it.
    void waitForMarker(bool isNear)
    {
        // Frames are handled in order, so the marker proves that those sent earlier were handled.
        // The value has to differ from the current one: a second wait for true would return at
        // once, which is why longer scripts alternate true and false.
        waitUntil(session.get(), &LinkSession::peerNearChanged, [&] { return session->isPeerNear() == isNear; });
    }

    // For work that ends without a signal: the events it posts are handled until it is done.
    static void processEventsUntil(const std::function<bool()>& done)
    {
        // Sleeps until an event arrives, so the condition must be one that some event brings
        // about. It is checked first and may hold from the start.
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden); }

    QFuture<QString> makeArchive(const QString& password, const std::optional<LinkItemSelection>& selection)
    {
        // Recorded before the outcome is decided, so failed and held requests count too; an empty
        // list shows that no archive was asked for.
        passwords.append(password);
        selections.push_back(selection);
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        // Returns a started but unfinished future, which leaves the session preparing until the
        // test finishes it. Holding takes precedence over a set failure.
        if (holdArchives) {
            heldArchives.push_back(promise);
            return promise->future();
        }
        if (archiveFailure) {
            promise->setException(archiveFailure);
        } else {
            promise->addResult(writeArchive());
        }
        promise->finish();
        return promise->future();
    }

    // The next archive made: the first of `archiveContents`, or the standard content.
    QString writeArchive()
    {
        const QByteArray content
            = archiveContents.empty() ? QByteArray("sealed archive bytes") : archiveContents.front();
        if (!archiveContents.empty())
            archiveContents.erase(archiveContents.begin());
        // The password of this request is already recorded, so the first archive is made-1.
        const QString path = folder.filePath(u"made-%1.moravelle"_s.arg(passwords.size()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // Writes the file only now, so the session gets an archive after whatever the test did in
    // between, such as closing it.
    void finishHeldArchive(std::size_t index)
    {
        heldArchives.at(index)->addResult(writeArchive());
        heldArchives.at(index)->finish();
    }

    QFuture<TransferSummary> restoreArchive(const QString& path, const QString& password, const QString& source)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        restores.push_back({ path, password, source, file.readAll(), file.permissions() });
        QPromise<TransferSummary> promise;
        promise.start();
        // The summary is 4, 5, 6, different from those the phone's scripts send, so a mix-up of
        // the two directions would be noticed.
        if (restoreFailure)
            promise.setException(restoreFailure);
        else
            promise.addResult(TransferSummary { 4, 5, 6 });
        promise.finish();
        return promise.future();
    }

    // Used both for the archives the session receives and for those made here, so files() shows
    // leftovers of either kind. It is declared first and therefore removed after the session is
    // destroyed.
    QTemporaryDir folder;
    std::unique_ptr<QSslServer> server;
    std::unique_ptr<FakePhone> phone;
    std::unique_ptr<LinkSession> session;
    FakePhone::Report report;
    std::vector<Activity> activities;

    QStringList passwords;
    std::vector<std::optional<LinkItemSelection>> selections;
    // Used up from the front, one per archive made; when empty, the 20 standard bytes are written.
    std::vector<QByteArray> archiveContents;
    std::exception_ptr archiveFailure;
    bool holdArchives = false;
    std::vector<std::shared_ptr<QPromise<QString>>> heldArchives;
    std::vector<Restore> restores;
    std::exception_ptr restoreFailure;
};

} // namespace LinkSessionTestDetail

using namespace LinkSessionTestDetail;

TEST_F(LinkSessionTest, EachMessageChangesTheStateAsTheDispatchSays)
{
    using Phase = LinkRemoteDrag::Phase;
    struct Case
    {
        const char* name;
        std::vector<Frame> frames;
        Activity activity;
        std::optional<QString> lastError;
        std::optional<Phase> drag;
        bool dragHasPosition = false;
        int files = 0;
    };
    // A begin creates the file, and progress is the share of the announced size: 25 of 100 bytes
    // is 0.25. A size of 0 counts as complete once its empty chunk arrives, rather than dividing
    // by zero. Results, moves and ends that belong to nothing are ignored without ending the
    // session. A drag that has ended takes no more moves, but a later end still changes its phase.
    const std::vector<Case> cases {
        { "request(send) when idle", { request("send") }, Activity::receivingAt(0), {}, {}, false, 0 },
        { "result with nobody waiting", { result(1, 2, 3) }, {}, {}, {}, false, 0 },
        { "failure with nobody waiting", { failure(u"Phone says no"_s) }, {}, u"Phone says no"_s, {}, false, 0 },
        { "failure ends the phone's announced send",
          { request("send"), failure(u"Gone"_s) },
          {},
          u"Gone"_s,
          {},
          false,
          0 },
        { "begin and a quarter",
          { begin(100), chunk(QByteArray(25, 'a')) },
          Activity::receivingAt(0.25),
          {},
          {},
          false,
          1 },
        { "empty chunk after begin(0)", { begin(0), chunk({}) }, Activity::receivingAt(1), {}, {}, false, 1 },
        { "move before any drag", { dragMove(0.5) }, {}, {}, {}, false, 0 },
        { "drag begins", { dragBegin() }, {}, {}, Phase::dragging, false, 0 },
        { "drag moves", { dragBegin(), dragMove(0.5) }, {}, {}, Phase::dragging, true, 0 },
        { "last end wins", { dragBegin(), dragEnd(false), dragEnd(true) }, {}, {}, Phase::dropped, false, 0 },
        { "move after the end", { dragBegin(), dragEnd(false), dragMove(0.5) }, {}, {}, Phase::cancelled, false, 0 },
        { "end without a drag", { dragEnd(true) }, {}, {}, {}, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker follows the frames of the case, so the checks below see the state after the
        // last of them.
        connectPhone(sending(c.frames) + std::vector { Step::send(proximity(true)), Step::receiveAll() });
        session->run();
        waitForMarker(true);
        EXPECT_EQ(session->activity(), c.activity);
        EXPECT_EQ(session->lastError(), c.lastError);
        EXPECT_FALSE(session->lastOutcome().has_value());
        EXPECT_EQ(session->remoteDrag().has_value(), c.drag.has_value());
        if (session->remoteDrag() && c.drag) {
            EXPECT_EQ(session->remoteDrag()->phase, *c.drag);
            EXPECT_EQ(session->remoteDrag()->item.title, u"Plans"_s);
            EXPECT_EQ(session->remoteDrag()->position.has_value(), c.dragHasPosition);
        }
        EXPECT_EQ(files().size(), c.files);
        EXPECT_FALSE(session->isClosed());
        // Nothing here has an answer.
        EXPECT_EQ(hangUp().frames, std::vector<Frame> {});
        // The partial files of the begin cases went with the session, although no end or failure
        // ever came.
        EXPECT_EQ(files(), QStringList {});
    }
}

TEST_F(LinkSessionTest, RequestVaultRestoresThePhonesArchiveAndAnswersWithItsSummary)
{
    // The phone first reads the request, then sends an archive of 20 bytes in two chunks, then
    // reads the answer. The further receiveAll keeps the connection open until the test hangs up.
    connectPhone(std::vector { Step::receive() }
                 + sending({ begin(20), chunk("sealed archive"), chunk(" bytes"), end() })
                 + std::vector { Step::receive(), Step::receiveAll() });
    session->run();
    EXPECT_EQ(summaryOf(session->requestVault()), (TransferSummary { 4, 5, 6 }));

    ASSERT_EQ(restores.size(), 1u);
    const Restore& restore = restores.front();
    EXPECT_EQ(restore.content, "sealed archive bytes");
    EXPECT_EQ(restore.source, u"Ada's phone"_s);
    EXPECT_EQ(restore.password, LinkSession::archivePassword(sessionSecret()));
    // 43 is the length of 32 bytes in URL-safe Base64 without padding: 256 bits at 6 bits a
    // character, rounded up.
    EXPECT_EQ(restore.password.size(), 43);
    EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9_-]{43}$"_s).match(restore.password).hasMatch());
    EXPECT_EQ(QFileInfo(restore.path).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(u"^Moravelle-Link-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.moravelle$"_s)
                    .match(QFileInfo(restore.path).fileName())
                    .hasMatch())
        << restore.path.toStdString();
    // Qt reports the owner's rights under both the Owner and the User flags, so all four are
    // masked out. What is left would be access for others or the right to execute.
    EXPECT_EQ(restore.permissions & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              QFile::Permissions {});
    // Deleted as soon as the restore is over, not just when the session ends.
    EXPECT_FALSE(QFile::exists(restore.path));

    // 14 of 20 bytes arrive in the first chunk, which gives 0.7, and the second completes it.
    // Restoring is a state of its own, and idle comes last.
    EXPECT_EQ(activities,
              (std::vector<Activity> { Activity::receivingAt(0),
                                       Activity::receivingAt(0.7),
                                       Activity::receivingAt(1),
                                       { Activity::restoring },
                                       {} }));
    // The caller reports it: nothing is kept.
    EXPECT_FALSE(session->lastOutcome().has_value());
    EXPECT_FALSE(session->lastError().has_value());

    const std::vector<Frame> frames = hangUp().frames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Frame { 2, "receive" }));
    EXPECT_EQ(frames[1].type, 6);
    // Compared as an object, because the order of keys in the JSON text does not matter.
    EXPECT_EQ(QJsonDocument::fromJson(frames[1].payload).object(),
              (QJsonObject { { "restored", 4 }, { "skipped", 5 }, { "conflicts", 6 } }));
}

TEST_F(LinkSessionTest, OutcomesOfPushedArchivesAreKeptForTheScreens)
{
    // Here the phone starts the transfer. Nobody on this side holds a future for it, so the
    // session has to keep the outcome itself.
    connectPhone(sending({ request("send"), begin(0), end() }) + std::vector { Step::receive(), Step::receiveAll() });
    session->run();
    waitUntil(session.get(), &LinkSession::lastOutcomeChanged, [&] { return session->lastOutcome().has_value(); });
    EXPECT_EQ(*session->lastOutcome(), (LinkSession::Outcome { LinkSession::Direction::received, { 4, 5, 6 } }));
    EXPECT_EQ(session->activity(), Activity {});
    // begin(0) and end at once: the empty file is restored.
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_EQ(restores.front().content, QByteArray());

    // Read when the next restore is requested, so it affects the second connection only.
    restoreFailure = std::make_exception_ptr(TransferError(TransferError::remoteFailure, u"Disk on fire."_s));
    hangUp();
    connectPhone(sending({ request("send"), begin(0), end() }) + std::vector { Step::receive(), Step::receiveAll() });
    session->run();
    waitUntil(session.get(), &LinkSession::lastErrorChanged, [&] { return session->lastError().has_value(); });
    EXPECT_EQ(*session->lastError(), u"Disk on fire."_s);
    EXPECT_EQ(session->activity(), Activity {});
    // The kept error is the bare reason, while the phone gets a sentence naming this computer. The
    // gentle hang-up makes sure that this last frame gets there.
    EXPECT_EQ(hangUpGently().frames,
              (std::vector { failure(u"Ada's computer couldn't add the data: Disk on fire."_s) }));
}

TEST_F(LinkSessionTest, SendStreamsTheArchiveAndEndsWithThePhonesAnswer)
{
    struct Case
    {
        const char* name;
        Frame answer;
        QString error;
    };
    const std::vector<Case> cases {
        { "result", result(1, 2, 3), {} },
        { "failure", failure(u"The phone is full."_s),
          transferError(TransferError::remoteFailure, u"The phone is full."_s) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through both cases, so the records that are compared from their start
        // have to be emptied.
        activities.clear();
        selections.clear();
        connectPhone({ Step::receive(), Step::receiveArchive(), Step::send(c.answer), Step::receiveAll() });
        session->run();
        const LinkItemSelection selection(LinkItemSelection::Kind::note, QStringList { u"A1"_s });
        const QFuture<TransferSummary> sent = session->send(selection);
        if (c.error.isEmpty())
            EXPECT_EQ(summaryOf(sent), (TransferSummary { 1, 2, 3 }));
        else
            EXPECT_EQ(describe(errorOf(sent)), c.error);

        EXPECT_EQ(selections, (std::vector<std::optional<LinkItemSelection>> { selection }));
        EXPECT_EQ(passwords.back(), LinkSession::archivePassword(sessionSecret()));
        EXPECT_EQ(files(), QStringList {});
        // Progress between the start and the end depends on how the bytes are written out, so only
        // the first two states and the last are pinned.
        ASSERT_GE(activities.size(), 3u);
        EXPECT_EQ(activities.front(), Activity { Activity::preparing });
        EXPECT_EQ(activities[1], Activity::sendingAt(0));
        EXPECT_EQ(activities.back(), Activity {});
        // The caller learns result and failure from the future; keeping them here as well would
        // report them twice.
        EXPECT_FALSE(session->lastOutcome().has_value());
        EXPECT_FALSE(session->lastError().has_value());

        const std::vector<Frame> frames = hangUp().frames;
        // The send is announced before the begin, and 20 bytes fit in one chunk.
        EXPECT_EQ(frames, (std::vector<Frame> { { 2, "send" }, begin(20), chunk("sealed archive bytes"), end() }));
    }
}

TEST_F(LinkSessionTest, ThePhoneAsksForTheVaultAndTheOutcomeIsKept)
{
    connectPhone(
        { Step::send(request("receive")), Step::receiveArchive(), Step::send(result(7, 8, 9)), Step::receiveAll() });
    session->run();
    waitUntil(session.get(), &LinkSession::lastOutcomeChanged, [&] { return session->lastOutcome().has_value(); });
    EXPECT_EQ(*session->lastOutcome(), (LinkSession::Outcome { LinkSession::Direction::sent, { 7, 8, 9 } }));
    // No selection stands for the whole vault, which is what a phone's request gets.
    EXPECT_EQ(selections, (std::vector<std::optional<LinkItemSelection>> { std::nullopt }));
    EXPECT_EQ(session->activity(), Activity {});
    EXPECT_EQ(files(), QStringList {});
    // No "send" announcement goes ahead of the begin here, since the phone asked for the archive
    // itself.
    EXPECT_EQ(hangUp().frames, (std::vector<Frame> { begin(20), chunk("sealed archive bytes"), end() }));
}

TEST_F(LinkSessionTest, AnArchiveThatCannotBeMadeIsReportedToThePhone)
{
    // The failure arises before a begin could be sent, so the phone gets a failure frame in place
    // of the archive.
    archiveFailure = std::make_exception_ptr(BackupServiceError(BackupServiceError::nothingToBackUp));
    connectPhone({ Step::send(request("receive")), Step::receive(), Step::receiveAll() });
    session->run();
    waitUntil(session.get(), &LinkSession::lastErrorChanged, [&] { return session->lastError().has_value(); });
    EXPECT_EQ(*session->lastError(), u"There is nothing in the vault to send yet."_s);
    EXPECT_EQ(session->activity(), Activity {});
    EXPECT_EQ(hangUpGently().frames, (std::vector { failure(u"There is nothing in the vault to send yet."_s) }));
}

TEST_F(LinkSessionTest, RequestsDuringATransferGetTheBusyReplyAndTheTransferGoesOn)
{
    // The phone asks twice after it has read the announcement and before it reads the archive, so
    // both requests meet a running transfer.
    connectPhone({ Step::receive(), Step::send(request("receive")), Step::send(request("send")), Step::receiveArchive(),
                   Step::send(result(1, 1, 1)), Step::receiveAll() });
    session->run();
    EXPECT_EQ(summaryOf(session->send(std::nullopt)), (TransferSummary { 1, 1, 1 }));
    const std::vector<Frame> frames = hangUpGently().frames;
    std::vector<Frame> replies;
    std::vector<Frame> archive;
    for (const Frame& frame : frames)
        (frame.type == 7 ? replies : archive).push_back(frame);
    const Frame busyReply = failure(u"Ada's computer is busy with another transfer."_s);
    EXPECT_EQ(replies, (std::vector { busyReply, busyReply }));
    EXPECT_EQ(archive, (std::vector<Frame> { { 2, "send" }, begin(20), chunk("sealed archive bytes"), end() }));
}

TEST_F(LinkSessionTest, TransfersFromThisComputerAreRefusedWhileOneRuns)
{
    // 50 of 100 bytes and no end, which leaves the transfer running at 0.5 for the rest of the
    // test.
    connectPhone(sending({ request("send"), begin(100), chunk(QByteArray(50, 'x')), proximity(true) })
                 + std::vector { Step::receiveAll() });
    session->run();
    waitForMarker(true);
    ASSERT_EQ(session->activity(), Activity::receivingAt(0.5));
    const QString busy = transferError(TransferError::remoteFailure, u"Another transfer is already running."_s);
    EXPECT_EQ(describe(errorOf(session->send(std::nullopt))), busy);
    EXPECT_EQ(describe(errorOf(session->requestVault())), busy);
    EXPECT_EQ(session->activity(), Activity::receivingAt(0.5));
    // The refusal comes before an archive is requested, so nothing has to be made and deleted
    // again.
    EXPECT_TRUE(passwords.isEmpty());
    EXPECT_EQ(hangUp().frames, std::vector<Frame> {});
}

TEST_F(LinkSessionTest, ArchivesThatDoNotMatchTheirSizeEndTheSession)
{
    struct Case
    {
        const char* name;
        std::vector<Frame> frames;
        std::vector<Activity> activities;
    };
    // 60 of 100 bytes with an end is too few. With 60 and 60 the second chunk would reach 120, so
    // it is refused whole and progress stays at 0.6. After begin(0) a single byte is already too
    // many.
    const std::vector<Case> cases {
        { "fewer bytes",
          { begin(100), chunk(QByteArray(60, 'a')), end() },
          { Activity::receivingAt(0), Activity::receivingAt(0.6), {} } },
        // Refused at the byte past the size, not at the end.
        { "more bytes",
          { begin(100), chunk(QByteArray(60, 'a')), chunk(QByteArray(60, 'b')), end() },
          { Activity::receivingAt(0), Activity::receivingAt(0.6), {} } },
        { "a byte after begin(0)", { begin(0), chunk("x") }, { Activity::receivingAt(0), {} } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activities.clear();
        connectPhone(std::vector { Step::receive() } + sending(c.frames) + std::vector { Step::receiveAll() });
        // The future of run() ends with the session's loop, so waiting for it below makes the
        // closed state certain.
        const QFuture<void> running = session->run();
        EXPECT_EQ(describe(errorOf(session->requestVault())),
                  transferError(TransferError::connectionFailed, u"The archive arrived incomplete."_s));
        waitForFinished(running);
        EXPECT_TRUE(session->isClosed());
        EXPECT_EQ(activities, c.activities);
        // The fixture's restore reads the file only after the arrival reports it whole, so none is
        // recorded for an incomplete one.
        EXPECT_TRUE(restores.empty());
        EXPECT_EQ(files(), QStringList {});
        hangUp();
    }
}

TEST_F(LinkSessionTest, MessagesOutOfPlaceEndTheSessionAndItsConnection)
{
    // A hello is out of place because the session was handed the phone's hello when it was made;
    // the other two lack the begin they belong to.
    const std::vector<std::pair<const char*, Frame>> cases {
        { "hello", hello() },
        { "chunk before begin", chunk("x") },
        { "end before begin", end() },
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        connectPhone({ Step::receive(), Step::send(frame), Step::receiveAll() });
        const QFuture<void> running = session->run();
        EXPECT_EQ(describe(errorOf(session->requestVault())), transferError(TransferError::unexpectedMessage));
        waitForFinished(running);
        EXPECT_TRUE(session->isClosed());
        EXPECT_EQ(session->activity(), Activity {});
        // The connection ends with the loop, though the session object lives on.
        EXPECT_EQ(session->channel().connection()->state(), QAbstractSocket::UnconnectedState);
        hangUp();
    }
}

TEST_F(LinkSessionTest, BeginsThatCannotBeTakenAreRefusedAndTheSessionGoesOn)
{
    struct Case
    {
        const char* name;
        qint64 size;
        QString reply;
        bool requested;
    };
    // 2 to the power of 62 bytes is more than four billion gigabytes, past the free space of
    // whatever disk the test runs on, so the outcome does not depend on the machine.
    const std::vector<Case> cases {
        { "negative size", -1, u"Ada's computer couldn't take in the data."_s, false },
        { "past half the free space", qint64(1) << 62, u"Ada's computer doesn't have room for this transfer."_s,
          false },
        { "past the free space, asked for", qint64(1) << 62, u"Ada's computer doesn't have room for this transfer."_s,
          true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // When this computer asks, the phone must read that request first. Otherwise it announces
        // its own send.
        const std::vector<Step> announce
            = c.requested ? std::vector { Step::receive() } : std::vector { Step::send(request("send")) };
        // The phone sends its archive all the same.
        connectPhone(announce
                     + std::vector { Step::send(begin(c.size)), Step::receive(), Step::send(chunk("0123456789")),
                                     Step::send(end()), Step::send(proximity(true)), Step::receiveAll() });
        session->run();
        QFuture<TransferSummary> asked;
        if (c.requested)
            asked = session->requestVault();
        // The chunk and the end come after the refusal. A chunk without a begin would normally
        // close the session, so reaching the marker shows that the rest of a refused archive is
        // read and thrown away.
        waitForMarker(true);
        if (c.requested) {
            // The text stands alone, without a code, so this error is not a TransferError. It goes
            // to the caller who asked and is not kept as the last error.
            EXPECT_EQ(describe(errorOf(asked)), c.reply);
            EXPECT_FALSE(session->lastError().has_value());
        } else {
            EXPECT_EQ(session->lastError(), c.reply);
        }
        EXPECT_EQ(session->activity(), Activity {});
        EXPECT_FALSE(session->isClosed());
        EXPECT_EQ(files(), QStringList {});
        EXPECT_TRUE(restores.empty());
        std::vector<Frame> frames = hangUp().frames;
        // Removes the request this computer sent, so that both kinds of case compare just the
        // refusal.
        if (c.requested && !frames.empty())
            frames.erase(frames.begin());
        EXPECT_EQ(frames, (std::vector { failure(c.reply) }));
    }
}

TEST_F(LinkSessionTest, APartialArchiveGoesWithANewBeginAFailureAndTheClose)
{
    // Four archives' worth of trouble in one script, each part held back until go(): a begin, a
    // second begin in the middle of the first, a failure, and a begin cut off by the close. No end
    // is ever sent, so each file is partial.
    connectPhone({ Step::send(begin(100)), Step::send(chunk("first")), Step::send(proximity(true)), Step::waitForGo(),
                   Step::send(begin(50)), Step::send(chunk("second")), Step::send(proximity(false)), Step::waitForGo(),
                   Step::send(failure(u"Stopped."_s)), Step::send(proximity(true)), Step::waitForGo(),
                   Step::send(begin(20)), Step::send(chunk("third")), Step::send(proximity(false)),
                   Step::receiveAll() });
    session->run();
    waitForMarker(true);
    const QStringList first = files();
    ASSERT_EQ(first.size(), 1);

    phone->go();
    waitForMarker(false);
    const QStringList second = files();
    ASSERT_EQ(second.size(), 1);
    // A new begin gets a new file and the old one is deleted, instead of the old one being written
    // over.
    EXPECT_NE(second, first);

    phone->go();
    waitForMarker(true);
    EXPECT_EQ(files(), QStringList {});
    EXPECT_EQ(session->lastError(), u"Stopped."_s);
    EXPECT_EQ(session->activity(), Activity {});

    phone->go();
    waitForMarker(false);
    EXPECT_EQ(files().size(), 1);
    session->close(std::make_exception_ptr(TransferError(TransferError::connectionFailed)));
    // Checked without running the loop in between, so close() itself has to delete the partial
    // file.
    EXPECT_EQ(files(), QStringList {});
}

TEST_F(LinkSessionTest, DragMovesGoOutAtMostThirtyTimesASecondUnlessForced)
{
    connectPhone({ Step::receiveAll() });
    // Time is fixed and moved by hand, so the limit of one move in about 33.3 ms is tested without
    // waiting.
    const Timestamp start = Timestamp::fromReferenceSeconds(800'000'000);
    ::Clock::setFixedNow(start);
    const auto at = [](double progress) { return LinkDragPosition { LinkEdge::top, progress, 0.5, std::nullopt }; };
    session->beginDrag(LinkDragItem { LinkItemSelection::Kind::password, u"Mail"_s, std::nullopt, std::nullopt });
    session->moveDrag(at(0.1), false);
    ::Clock::setFixedNow(start.addingSeconds(0.01));
    // 10 ms after the move to 0.1, so this one is dropped; the next goes out at the same moment
    // because it is forced.
    session->moveDrag(at(0.2), false);
    session->moveDrag(at(0.3), true);
    // A new drag starts the limit afresh: its first move, 0.4, goes out although the clock has not
    // advanced since 0.3.
    session->beginDrag(LinkDragItem { LinkItemSelection::Kind::note, u"Plans"_s, std::nullopt, std::nullopt });
    session->moveDrag(at(0.4), false);
    ::Clock::setFixedNow(start.addingSeconds(0.01 + 0.034));
    // 34 ms after 0.4 is just past the interval, so 0.5 goes out. Another 20 ms is too soon for
    // 0.6, and the end of the drag does not send the dropped move later.
    session->moveDrag(at(0.5), false);
    ::Clock::setFixedNow(start.addingSeconds(0.01 + 0.034 + 0.02));
    session->moveDrag(at(0.6), false);
    session->endDrag(true);

    std::vector<std::pair<int, double>> sent;
    for (const Frame& frame : hangUpGently().frames) {
        // Frames without a progress are marked -1, so that order and values can be compared in one
        // list.
        sent.emplace_back(frame.type,
                          frame.type == 10 ? QJsonDocument::fromJson(frame.payload)["progress"].toDouble() : -1);
    }
    EXPECT_EQ(sent,
              (std::vector<std::pair<int, double>> {
                  { 9, -1 }, { 10, 0.1 }, { 10, 0.3 }, { 9, -1 }, { 10, 0.4 }, { 10, 0.5 }, { 11, -1 } }));
}

TEST_F(LinkSessionTest, ProximityGoesOutOncePerChangeAndNotAfterTheClose)
{
    connectPhone({ Step::receiveAll() });
    session->sendProximity(true);
    session->sendProximity(true);
    session->sendProximity(false);
    session->close(std::make_exception_ptr(TransferError(TransferError::connectionFailed)));
    // The last value sent was false, so this would be a change; the closed session is the sole
    // reason it does not go out. The drag calls after it are dropped likewise.
    session->sendProximity(true);
    session->beginDrag({});
    session->endDrag(false);
    EXPECT_EQ(hangUpGently().frames, (std::vector { proximity(true), proximity(false) }));
}

TEST_F(LinkSessionTest, ClosingDuringASendEndsItOnceAndDeletesTheArchive)
{
    connectPhone({ Step::receive(), Step::countArchive(), Step::receiveAll() });
    session->run();
    int closings = 0;
    QObject::connect(session.get(), &LinkSession::closedChanged, [&] { ++closings; });
    const QFuture<TransferSummary> sent = session->send(std::nullopt);
    // The send must have got past making the archive, so that the close meets it while it is
    // streaming.
    waitUntil(session.get(), &LinkSession::activityChanged,
              [&] { return session->activity().kind == Activity::sending; });
    session->close(std::make_exception_ptr(TransferError(TransferError::remoteFailure, u"Replaced."_s)));
    // The first close decides: the second neither replaces the error nor signals again.
    session->close(std::make_exception_ptr(TransferError(TransferError::remoteFailure, u"Again."_s)));
    EXPECT_EQ(describe(errorOf(sent)), transferError(TransferError::remoteFailure, u"Replaced."_s));
    EXPECT_EQ(closings, 1);
    EXPECT_TRUE(session->isClosed());
    EXPECT_EQ(session->activity(), Activity {});
    EXPECT_EQ(files(), QStringList {});
}

TEST_F(LinkSessionTest, NothingWaitsOnAClosedSession)
{
    const auto closeError = std::make_exception_ptr(TransferError(TransferError::remoteFailure, u"Closed."_s));
    const QString closed = transferError(TransferError::remoteFailure, u"Closed."_s);
    holdArchives = true;
    connectPhone({ Step::send(request("receive")), Step::send(proximity(true)), Step::receiveAll() });
    session->run();
    // The phone's request and this computer's send are both making their archives when the session closes.
    waitForMarker(true);
    // The marker came after the request, so the session is known to be preparing an archive for
    // the phone when it is closed.
    ASSERT_EQ(session->activity(), Activity { Activity::preparing });
    session->close(closeError);
    EXPECT_EQ(describe(errorOf(session->send(std::nullopt))), closed);
    EXPECT_EQ(describe(errorOf(session->requestVault())), closed);
    // Only the phone's request asked for an archive. The send made after the close failed with the
    // closing error before it got that far.
    ASSERT_EQ(heldArchives.size(), 1u);
    finishHeldArchive(0);
    // The file was written just now, after the close. The session still has to take it and delete
    // it, which happens in a later event and gives no signal.
    processEventsUntil([&] { return files().isEmpty(); });
    EXPECT_EQ(session->activity(), Activity {});
    EXPECT_EQ(hangUp().frames, std::vector<Frame> {});
}

TEST_F(LinkSessionTest, ASendWhoseArchiveArrivesAfterTheCloseFailsAtOnce)
{
    holdArchives = true;
    connectPhone({ Step::receiveAll() });
    session->run();
    const QFuture<TransferSummary> sent = session->send(std::nullopt);
    // Here the send began before the close and is still waiting for its archive, unlike a send on
    // a session already closed.
    session->close(std::make_exception_ptr(TransferError(TransferError::remoteFailure, u"Closed."_s)));
    finishHeldArchive(0);
    // Without going on to announce or stream it.
    EXPECT_EQ(describe(errorOf(sent)), transferError(TransferError::remoteFailure, u"Closed."_s));
    processEventsUntil([&] { return files().isEmpty(); });
    // Not even the announcement of the send went out, so the phone is never told to expect an
    // archive.
    EXPECT_EQ(hangUp().frames, std::vector<Frame> {});
}

TEST_F(LinkSessionTest, AStreamThatOutlivesItsTransferWaitsForNoAnswer)
{
    // Large enough to fill the connection while the phone reads nothing.
    archiveContents = { QByteArray(32 << 20, 'v'), QByteArray("second archive") };
    // The phone reads just the begin and then stops reading until go(), so 32 MiB cannot all leave
    // and the stream is stuck when the failure arrives. It later sends two results: 9, 9, 9 after
    // the abandoned stream and 1, 2, 3 after the next send.
    connectPhone({ Step::send(request("receive")), Step::receive(), Step::send(failure(u"Not now."_s)),
                   Step::waitForGo(), Step::countArchive(), Step::send(result(9, 9, 9)), Step::send(proximity(true)),
                   Step::receive(), Step::countArchive(), Step::send(result(1, 2, 3)), Step::receiveAll() });
    session->run();
    // The phone gives up while the answer streams: the transfer is over, its stream runs on.
    waitUntil(session.get(), &LinkSession::lastErrorChanged, [&] { return session->lastError().has_value(); });
    EXPECT_EQ(session->activity(), Activity {});
    // Lets the phone read the rest. The begun archive is streamed to its end, since breaking off
    // would leave the phone waiting for bytes that were announced.
    phone->go();
    // A result after the stream answers nothing: nobody waits for it.
    waitForMarker(true);
    EXPECT_FALSE(session->lastOutcome().has_value());
    EXPECT_EQ(session->activity(), Activity {});
    // The archive could not be deleted when the transfer failed, as it was still being read; it
    // goes once the stream is done.
    EXPECT_EQ(files(), QStringList {});
    // Had the earlier result been kept for later, this send would have taken 9, 9, 9 as its own
    // answer.
    EXPECT_EQ(summaryOf(session->send(std::nullopt)), (TransferSummary { 1, 2, 3 }));
    EXPECT_FALSE(session->lastOutcome().has_value());
    // A send that succeeds does not clear an earlier error.
    EXPECT_EQ(session->lastError(), u"Not now."_s);
}

TEST_F(LinkSessionTest, ANewSendWaitsForAStreamThatOutlivedItsTransfer)
{
    archiveContents = { QByteArray(32 << 20, 'v'), QByteArray("second archive") };
    connectPhone({ Step::send(request("receive")), Step::receive(), Step::send(failure(u"Not now."_s)),
                   Step::waitForGo(), Step::countArchive(), Step::receive(), Step::countArchive(),
                   Step::send(result(1, 2, 3)), Step::receiveAll() });
    session->run();
    waitUntil(session.get(), &LinkSession::lastErrorChanged, [&] { return session->lastError().has_value(); });
    // Started while the first stream is still stuck, for the phone is released only on the next
    // line. The session counts as idle by now, so the send is accepted, not refused as busy.
    const QFuture<TransferSummary> sent = session->send(std::nullopt);
    phone->go();
    EXPECT_EQ(summaryOf(sent), (TransferSummary { 1, 2, 3 }));
    EXPECT_FALSE(session->lastOutcome().has_value());
    EXPECT_EQ(session->activity(), Activity {});
    EXPECT_EQ(files(), QStringList {});
    // The two archives one after the other, never mixed.
    const FakePhone::Report& phoneReport = hangUp();
    // 33,554,432 bytes of the first archive and the 14 of "second archive".
    EXPECT_EQ(phoneReport.archiveBytes, std::uint64_t((32 << 20) + 14));
    // The second announcement comes after the first archive's end, which shows that the send
    // waited. Counting an archive leaves only its end in this list, so the first begin appears
    // because it was read by a step of its own, and the second does not.
    EXPECT_EQ(phoneReport.frames, (std::vector<Frame> { begin(32 << 20), end(), { 2, "send" }, end() }));
}

TEST_F(LinkSessionTest, ThePhonesAnswerAndItsArchiveHaveDeadlines)
{
    // One millisecond each, so the deadlines pass almost at once; they have to be handed over when
    // the session is made.
    LinkSession::Limits limits;
    limits.resultBase = std::chrono::milliseconds(1);
    limits.resultPerGigabyte = std::chrono::milliseconds(1);
    limits.beginAfterRequest = std::chrono::milliseconds(1);

    // The phone takes the whole archive and then says nothing, so what runs out is the wait for
    // its result.
    connectPhone({ Step::receive(), Step::countArchive(), Step::receiveAll() }, limits);
    session->run();
    EXPECT_EQ(describe(errorOf(session->send(std::nullopt))),
              transferError(TransferError::connectionFailed, u"The other device did not answer in time."_s));
    // A missed deadline ends the transfer but not the session, so another transfer can follow on
    // the same connection.
    EXPECT_FALSE(session->isClosed());
    EXPECT_EQ(session->activity(), Activity {});
    EXPECT_EQ(files(), QStringList {});
    hangUp();

    // Now the phone announces an archive and never begins it. Nobody here holds a future for that,
    // so the timeout is kept as the last error.
    connectPhone({ Step::send(request("send")), Step::receiveAll() }, limits);
    session->run();
    waitUntil(session.get(), &LinkSession::lastErrorChanged, [&] { return session->lastError().has_value(); });
    EXPECT_EQ(*session->lastError(), u"Ada's phone didn't start sending."_s);
    EXPECT_EQ(session->activity(), Activity {});
    EXPECT_FALSE(session->isClosed());
}
