/*
 * Runs the conversation with one paired phone over a channel. A loop of receiveNext() and handle()
 * takes one message at a time and reads on only when the handler calls its continuation. Archives
 * leave through send() or answerRequest() and arrive as Begin, Chunk and End messages that lead to
 * a restore. The callbacks share m_state: a transfer number tells them whether they still matter,
 * and a waiter holds whoever needs the outcome. close() settles the waiters, and endRun() also
 * drops the connection and ends run().
 */
#include "services/link/session/LinkSession.h"

#include "common/Clock.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "services/backup/ArchiveArrival.h"
#include "services/backup/BackupService.h"
#include "services/link/LinkErrorMessage.h"
#include "services/link/channel/TransferChannel.h"
#include "services/link/pairing/LinkProtocol.h"
#include "services/link/wire/TransferError.h"
#include "services/link/wire/TransferMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QSslSocket>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace LinkSessionDetail {

// Drag positions go out at most this often; surplus ones are dropped.
constexpr double moveInterval = 1.0 / 30.0;
constexpr qint64 gigabyte = 1'000'000'000;

std::exception_ptr connectionFailed(const QString& detail = {})
{
    return std::make_exception_ptr(TransferError(TransferError::connectionFailed, detail));
}

std::exception_ptr busy()
{
    return std::make_exception_ptr(
        TransferError(TransferError::remoteFailure, LinkSession::tr("Another transfer is already running.")));
}

std::exception_ptr incompleteArchive()
{
    return connectionFailed(LinkSession::tr("The archive arrived incomplete."));
}

// An archive this computer would not take: the sentence is the user's.
class RefusedArchive : public Error
{
public:
    explicit RefusedArchive(QString text)
        : Error("LinkSession", 1)
        , m_text(std::move(text))
    {
    }
    QString localizedDescription() const override { return m_text; }

private:
    QString m_text;
};

// The value of a finished future, or what it failed with; a future dropped unfinished by its
// maker counts as a broken connection.
template<typename T> T outcomeOf(QFuture<T> future)
{
    // waitForFinished rethrows a stored exception, so the check below sees only futures without
    // one. No result then means that the promise was dropped, and result() must not be called.
    future.waitForFinished();
    if (future.resultCount() == 0)
        throw TransferError(TransferError::connectionFailed);
    return future.result();
}

// A future without a value has no results to count, so cancellation is the sign that its promise
// was dropped.
inline void outcomeOf(QFuture<void> future)
{
    future.waitForFinished();
    if (future.isCanceled())
        throw TransferError(TransferError::connectionFailed);
}

// The promise must be started and not yet finished. The exception or the value has to go in before
// finish(), since a finished promise takes neither.
template<typename T> void settle(QPromise<T>& promise, std::exception_ptr error, const T& value)
{
    if (error)
        promise.setException(error);
    else
        promise.addResult(value);
    promise.finish();
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    // write() may take only part of the bytes. If it takes 6 of 10, the next call starts at offset
    // 6 and asks for the remaining 4. An interrupted call wrote nothing and is repeated. On
    // failure errno is left as it is for the caller's error.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        written += count;
    }
    return true;
}

// A removed file whose future ends after the session is gone.
void removeMadeArchive(QFuture<QString> made)
{
    // A failed or cancelled future has no path to read, and result() would throw on a failed one,
    // so both are ruled out first.
    if (!made.isCanceled() && made.resultCount() > 0 && !made.result().isEmpty())
        QFile::remove(made.result());
}

} // namespace LinkSessionDetail

using namespace LinkSessionDetail;

// The archive file of one transfer. It goes once the transfer is done with it, and at the latest
// with its last holder, whatever path the transfer took.
class LinkSession::ArchiveFile
{
public:
    explicit ArchiveFile(QString path)
        : m_path(std::move(path))
    {
    }
    ~ArchiveFile() { remove(); }
    // Not copyable, because the first copy to be destroyed would delete the file under the others.
    // Sharing goes through a shared_ptr.
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    const QString& path() const { return m_path; }
    void remove()
    {
        // The path is emptied as it is read, so a second remove(), or the destructor after it,
        // does nothing.
        if (!m_path.isEmpty())
            QFile::remove(std::exchange(m_path, {}));
    }

private:
    QString m_path;
};

struct LinkSession::State
{
    // The archive arriving from the phone. A refused one has no file: its chunks are counted and
    // dropped up to its end, so that the refusal does not end the session.
    struct Incoming
    {
        quint64 transfer = 0;
        QString path;
        // Stays -1 for a refused archive; otherwise it is open for as long as this struct is in
        // State::incoming, and whoever takes the struct out closes it.
        int descriptor = -1;
        qint64 size = 0;
        qint64 received = 0;
        // The file as it grows, and its restore when that could start before the last byte.
        std::shared_ptr<ArchiveArrival> arrival;
        std::optional<QFuture<TransferSummary>> restoring;
        bool refused() const { return path.isEmpty(); }
    };
    // Someone waiting for the end of one transfer. The tag keeps a task that outlived its
    // transfer from resuming or replacing the waiter of a later one.
    struct Waiter
    {
        quint64 transfer = 0;
        std::function<void(std::exception_ptr, const TransferSummary&)> resume;
    };
    std::optional<Incoming> incoming;
    // Waits for the phone's Result or Failure on an archive sent from here.
    std::optional<Waiter> pendingResult;
    // Waits for the archive that requestVault() asked the phone for, up to the end of its restore.
    std::optional<Waiter> pendingIncoming;
    // The transfer that `activity` reports on; tasks of earlier ones leave it alone.
    quint64 transfer = 0;
    // Counts up from 1, so that 0 can stand for no transfer in awaitingBegin.
    quint64 lastTransfer = 0;
    // The phone's announced send that has not begun yet.
    quint64 awaitingBegin = 0;
    std::exception_ptr closeError;
    // Empty at the start of a drag, so that its first position is sent without waiting.
    std::optional<Timestamp> lastMoveSent;
    // Empty until the first report, which therefore differs from both near and far.
    std::optional<bool> lastProximitySent;
    std::shared_ptr<QPromise<void>> run;
    // Ends when the last stream queued has ended: a stream that outlives its transfer keeps the
    // next one waiting, so that two archives never interleave on the wire.
    QFuture<void> streamsDone;
    // Archives still being made, whose files must go even if the session goes first.
    std::map<quint64, QFuture<QString>> archivesInMaking;
    quint64 lastArchive = 0;
};

namespace LinkSessionDetail {

// Hands the finished future to `then` on `context`'s thread, through the event loop; not at all
// once `context` is gone.
template<typename T, typename Then> void whenFinished(QObject* context, QFuture<T> future, Then then)
{
    // The context owns the watcher, so destroying the context removes the pending callback with
    // it.
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, then = std::move(then)]() mutable {
        // Deferred, because this runs inside the watcher's own signal.
        watcher->deleteLater();
        then(watcher->future());
    });
    // Set only after connecting, as the watcher documentation of Qt asks, so that a future that
    // has already finished is not missed.
    watcher->setFuture(std::move(future));
}

} // namespace LinkSessionDetail

LinkSession::LinkSession(TransferHello peer, std::unique_ptr<TransferChannel> channel, LinkSecret secret,
                         MakeArchive makeArchive, RestoreArchive restoreArchive, QString temporaryFolder,
                         QString hostName, Limits limits, QObject* parent)
    : QObject(parent)
    , m_peer(std::move(peer))
    , m_channel(std::move(channel))
    , m_secret(std::move(secret))
    , m_makeArchive(std::move(makeArchive))
    , m_restoreArchive(std::move(restoreArchive))
    , m_temporaryFolder(std::move(temporaryFolder))
    , m_hostName(std::move(hostName))
    , m_limits(limits)
    , m_state(std::make_unique<State>())
{
}

LinkSession::~LinkSession()
{
    // Settles the waiters while m_state still exists; their callbacks use it.
    close(connectionFailed());
    // The watchers go with this object: what they would have handled is settled here.
    for (auto& [number, made] : m_state->archivesInMaking)
        made.then([](QFuture<QString> finished) { removeMadeArchive(finished); });
    // The callback that would have called endRun() dies with its watcher, so run() is ended by
    // hand.
    if (m_state->run && !m_state->run->future().isFinished())
        m_state->run->finish();
}

void LinkSession::setRemoteDrag(const std::optional<LinkRemoteDrag>& drag)
{
    if (m_remoteDrag == drag)
        return;
    m_remoteDrag = drag;
    emit remoteDragChanged();
}

QString LinkSession::archivePassword(const LinkSecret& secret)
{
    // Derives bytes from the pairing secret under a fixed label and writes them as URL-safe Base64
    // without padding, four characters for every three bytes. The same secret gives the same
    // password each time. The intermediate buffers are wiped here; the returned string is for the
    // caller to wipe.
    QByteArray derived = secret.derive(QByteArrayView(LinkProtocol::archivePasswordLabel));
    QByteArray encoded = derived.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QString password = QString::fromLatin1(encoded);
    secureWipe(derived);
    secureWipe(encoded);
    return password;
}

void LinkSession::setActivity(Activity activity)
{
    // An equal activity raises no signal. A changed one is stored before the signal, so slots read
    // the new value.
    if (m_activity == activity)
        return;
    m_activity = activity;
    emit activityChanged();
}

void LinkSession::setLastError(const QString& text)
{
    if (m_lastError == text)
        return;
    m_lastError = text;
    emit lastErrorChanged();
}

void LinkSession::setLastOutcome(const Outcome& outcome)
{
    if (m_lastOutcome == outcome)
        return;
    m_lastOutcome = outcome;
    emit lastOutcomeChanged();
}

quint64 LinkSession::startTransfer(Activity activity)
{
    // Taking a new number is what retires the transfer before it. If send() holds number 3 and the
    // phone begins an archive unasked, that archive becomes 4; when the callback of send() then
    // compares 3 with 4, it gives up and reports the session as busy.
    m_state->transfer = ++m_state->lastTransfer;
    setActivity(activity);
    return m_state->transfer;
}

bool LinkSession::isCurrent(quint64 transfer) const
{
    // In a closed session no transfer is current, so late callbacks leave the activity alone.
    return !m_isClosed && m_state->transfer == transfer;
}

bool LinkSession::isBusy() const
{
    // The activity alone is not enough. An arriving archive can take it over while a sent one
    // still waits for its Result, and be back at idle before that Result comes.
    return m_activity.kind != Activity::idle || m_state->pendingResult || m_state->pendingIncoming;
}

std::exception_ptr LinkSession::closeError() const
{
    return m_state->closeError ? m_state->closeError : connectionFailed();
}

void LinkSession::sendIgnoringFailure(const TransferMessage& message)
{
    // The future keeps its failure to itself.
    m_channel->send(message);
}

std::pair<quint64, QFuture<QString>> LinkSession::makeArchive(const std::optional<LinkItemSelection>& selection)
{
    QString password;
    QFuture<QString> made;
    // An exception thrown while starting is turned into a failed future, so that callers handle
    // every failure in one place, the whenFinished callback.
    try {
        password = archivePassword(m_secret);
        made = m_makeArchive(password, selection);
    } catch (...) {
        QPromise<QString> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        made = failed.future();
    }
    secureWipe(password);
    const quint64 number = ++m_state->lastArchive;
    // Registered until takeArchive() claims it. What is still registered when the session is
    // destroyed gets its file removed by the destructor.
    m_state->archivesInMaking.emplace(number, made);
    return { number, made };
}

std::shared_ptr<LinkSession::ArchiveFile> LinkSession::takeArchive(quint64 number, const QFuture<QString>& made)
{
    // From here the ArchiveFile is responsible for the file. If making it failed, outcomeOf throws
    // and there is no file to hold, but the entry is gone in either case.
    m_state->archivesInMaking.erase(number);
    return std::make_shared<ArchiveFile>(outcomeOf(made));
}

void LinkSession::afterEarlierStreams(std::function<void(std::shared_ptr<QPromise<void>> turn)> job)
{
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    // Read before it is replaced, or the job would wait for its own turn. With A streaming, B
    // waits for A, and C, queued later, waits for B. Before the first stream the default future
    // counts as finished, so that job runs at once. A job that keeps its turn has to finish it on
    // every path, or all later streams stay queued.
    const QFuture<void> earlier = m_state->streamsDone;
    m_state->streamsDone = turn->future();
    // A turn dropped unused ends too: QPromise finishes when destroyed.
    if (earlier.isFinished())
        job(std::move(turn));
    else
        whenFinished(this, earlier,
                     [job = std::move(job), turn](const QFuture<void>&) mutable { job(std::move(turn)); });
}

QFuture<void> LinkSession::run()
{
    // A second call joins the loop already running. The future ends without an error whatever the
    // reason; that is kept in closeError().
    if (m_state->run)
        return m_state->run->future();
    m_state->run = std::make_shared<QPromise<void>>();
    m_state->run->start();
    receiveNext();
    return m_state->run->future();
}

void LinkSession::receiveNext()
{
    // A closed session takes in nothing more: no archive could begin that nobody deletes.
    if (m_isClosed) {
        endRun(closeError());
        return;
    }
    whenFinished(this, m_channel->receive(), [this](const QFuture<TransferMessage>& received) {
        std::optional<TransferMessage> message;
        try {
            // A failed read is final: the loop ends and the session closes with that error.
            message = outcomeOf(received);
        } catch (...) {
            endRun(std::current_exception());
            return;
        }
        // The session may have closed while the read was pending; its message is then dropped
        // unhandled.
        if (m_isClosed) {
            endRun(closeError());
            return;
        }
        try {
            // handle() either throws before it has called the continuation or passes it on to be
            // called once. Until that call nothing more is read, so a slow step such as a restore
            // holds back the messages behind it.
            handle(*message, [this](std::exception_ptr error) {
                if (error)
                    endRun(error);
                else
                    receiveNext();
            });
        } catch (...) {
            endRun(std::current_exception());
        }
    });
}

void LinkSession::endRun(std::exception_ptr error)
{
    // Closing comes first so that the waiters get this error. The run promise is finished last, so
    // whoever waits for it finds the session closed and the connection dropped.
    close(error);
    // The loop was the connection's only reader: nothing is left to hear the phone.
    if (QSslSocket* socket = m_channel->connection())
        socket->abort();
    if (m_state->run && !m_state->run->future().isFinished())
        m_state->run->finish();
}

void LinkSession::reply(const QString& failure, const Next& next)
{
    // A reply that cannot be written ends the session.
    whenFinished(this, m_channel->send(TransferMessage::Failure { failure }), [next](const QFuture<void>& sent) {
        try {
            outcomeOf(sent);
        } catch (...) {
            next(std::current_exception());
            return;
        }
        next(nullptr);
    });
}

void LinkSession::handle(const TransferMessage& message, const Next& next)
{
    // The peer's greeting was handed to the constructor, so another one is out of turn. The
    // exception reaches receiveNext() and ends the session.
    if (message.as<TransferMessage::Hello>())
        throw TransferError(TransferError::unexpectedMessage);

    if (const auto* request = message.as<TransferMessage::Request>()) {
        // A request during another transfer is turned down with a Failure, and the session goes
        // on.
        if (isBusy()) {
            reply(tr("%1 is busy with another transfer.").arg(m_hostName), next);
            return;
        }
        // The action is seen from the phone: with receive it wants an archive from here, otherwise
        // it is about to send one.
        if (request->action == TransferAction::receive) {
            answerRequest(startTransfer({ Activity::preparing }));
        } else {
            const quint64 transfer = startTransfer(Activity::receivingAt(0));
            m_state->awaitingBegin = transfer;
            QTimer::singleShot(m_limits.beginAfterRequest, this, [this, transfer] {
                // The timer is never cancelled; the number tells whether it still matters. Request
                // 5 sets awaitingBegin to 5, its Begin sets it to 0, and the timer then finds 0
                // instead of 5 and does nothing.
                if (m_state->awaitingBegin != transfer || !isCurrent(transfer))
                    return;
                m_state->awaitingBegin = 0;
                setLastError(tr("%1 didn't start sending.").arg(m_peer.deviceName));
                setActivity({});
            });
        }
        next(nullptr);
        return;
    }

    if (const auto* begin = message.as<TransferMessage::Begin>()) {
        beginIncoming(begin->size, next);
        return;
    }

    if (const auto* chunk = message.as<TransferMessage::Chunk>()) {
        // A chunk without a Begin before it breaks the protocol and ends the session.
        if (!m_state->incoming)
            throw TransferError(TransferError::unexpectedMessage);
        State::Incoming& incoming = *m_state->incoming;
        const qint64 count = chunk->bytes.size();
        if (incoming.refused()) {
            incoming.received += count;
            next(nullptr);
            return;
        }
        // Past the announced size the archive cannot be whole; the disk is not filled to find out.
        if (count > incoming.size - incoming.received) {
            // With 100 bytes announced and 90 received, a chunk of 11 exceeds the 10 that are
            // left. The call empties the optional that the reference above points into, so the
            // reference must not be used afterwards.
            discardIncoming();
            std::rethrow_exception(incompleteArchive());
        }
        if (!writeAll(incoming.descriptor, chunk->bytes))
            throw SystemError(QStringLiteral("write"), incoming.path, errno);
        incoming.received += count;
        // Reported only after the bytes are written, so that a restore reading along is not
        // pointed at data that is not in the file yet.
        incoming.arrival->arrived(static_cast<quint64>(incoming.received));
        const double progress
            = incoming.size <= 0 ? 1.0 : std::min(1.0, double(incoming.received) / double(incoming.size));
        setActivity(Activity::receivingAt(progress));
        next(nullptr);
        return;
    }

    if (message.as<TransferMessage::End>()) {
        if (!m_state->incoming)
            throw TransferError(TransferError::unexpectedMessage);
        // Taken out of the state first, so that a later close() or Failure cannot close the
        // descriptor a second time.
        State::Incoming incoming = *std::exchange(m_state->incoming, std::nullopt);
        // The refusal was already answered at the Begin, so its end needs no reply.
        if (incoming.refused()) {
            next(nullptr);
            return;
        }
        ::close(incoming.descriptor);
        // Only too few bytes can be found here, since a chunk beyond the size was caught on
        // arrival. A restore reading along is told to give up before the file goes.
        if (incoming.received != incoming.size) {
            incoming.arrival->abandon();
            QFile::remove(incoming.path);
            std::rethrow_exception(incompleteArchive());
        }
        incoming.arrival->complete();
        // The continuation goes along, so the next message is read only once the restore has ended
        // and its outcome has been reported.
        restoreIncoming(incoming.transfer, incoming.path, std::move(incoming.restoring), next);
        return;
    }

    if (const auto* result = message.as<TransferMessage::Result>()) {
        // The waiter is taken out before it is called, because its callback may lead to a new
        // transfer with a waiter of its own. A Result that nobody waits for, for instance after
        // the time limit, is passed over.
        if (m_state->pendingResult)
            std::exchange(m_state->pendingResult, std::nullopt)->resume(nullptr, result->summary);
        next(nullptr);
        return;
    }

    if (const auto* failure = message.as<TransferMessage::Failure>()) {
        const auto error = std::make_exception_ptr(TransferError(TransferError::remoteFailure, failure->text));
        // The phone has given up on the archive it was sending, if any.
        const bool brokeOff = discardIncoming();
        // One Failure settles one waiter, the one for a sent archive first. A waiting caller gets
        // the error itself; only without a waiter does it become lastError.
        if (m_state->pendingResult) {
            std::exchange(m_state->pendingResult, std::nullopt)->resume(error, {});
        } else if (m_state->pendingIncoming) {
            finishIncoming(m_state->pendingIncoming->transfer, error, {});
        } else {
            setLastError(failure->text);
            // An answer still streaming has no waiter yet. Going idle here is how answerRequest()
            // learns at the end of its stream that the phone has given up.
            setActivity({});
        }
        // Needed when the Failure went to the waiter of an older send: that callback leaves the
        // activity alone, which would otherwise go on showing the archive just discarded as
        // arriving.
        if (brokeOff && m_activity.kind == Activity::receiving)
            setActivity({});
        next(nullptr);
        return;
    }

    if (const auto* proximity = message.as<TransferMessage::Proximity>()) {
        if (m_isPeerNear != proximity->isNear) {
            m_isPeerNear = proximity->isNear;
            emit peerNearChanged();
        }
        next(nullptr);
        return;
    }

    if (const auto* dragBegin = message.as<TransferMessage::DragBegin>()) {
        setRemoteDrag(LinkRemoteDrag { dragBegin->item, std::nullopt, LinkRemoteDrag::Phase::dragging });
    } else if (const auto* dragMove = message.as<TransferMessage::DragMove>()) {
        // A position counts only during a drag, so one that comes after the end cannot revive it.
        if (m_remoteDrag && m_remoteDrag->phase == LinkRemoteDrag::Phase::dragging) {
            LinkRemoteDrag moved = *m_remoteDrag;
            moved.position = dragMove->position;
            setRemoteDrag(moved);
        }
    } else if (const auto* dragEnd = message.as<TransferMessage::DragEnd>()) {
        // The ended drag is kept with its final phase, so that observers can tell a drop from a
        // cancellation.
        if (m_remoteDrag) {
            LinkRemoteDrag ended = *m_remoteDrag;
            ended.phase = dragEnd->dropped ? LinkRemoteDrag::Phase::dropped : LinkRemoteDrag::Phase::cancelled;
            setRemoteDrag(ended);
        }
    }
    // Messages that match none of the kinds above also end up here and are ignored.
    next(nullptr);
}

bool LinkSession::discardIncoming()
{
    // Returns true only if a file was really broken off; no archive and a refused one both give
    // false. Safe to call at any time, since the state is emptied before anything is released.
    if (!m_state->incoming)
        return false;
    const State::Incoming incoming = *std::exchange(m_state->incoming, std::nullopt);
    if (incoming.refused())
        return false;
    // A restore that kept pace with the file gives up, its staging removed by the restore itself.
    incoming.arrival->abandon();
    ::close(incoming.descriptor);
    QFile::remove(incoming.path);
    return true;
}

void LinkSession::beginIncoming(qint64 size, const Next& next)
{
    // Only the newest archive is kept.
    discardIncoming();
    m_state->awaitingBegin = 0;
    // A transfer already shown as receiving, because the phone announced it or requestVault()
    // asked for it, keeps its number, so that its waiter still matches. An archive that comes
    // unasked gets a new one.
    const quint64 transfer
        = m_activity.kind == Activity::receiving ? m_state->transfer : startTransfer(Activity::receivingAt(0));
    setActivity(Activity::receivingAt(0));

    // The staging of a restore needs about as much room again as the archive.
    const qint64 available = QStorageInfo(m_temporaryFolder).bytesAvailable();
    // With 10 GB free, an archive of 5 GB is still accepted and anything larger is refused. If the
    // free space is unknown the value is negative and the size is not checked against it.
    QString refusal;
    if (size < 0)
        refusal = tr("%1 couldn't take in the data.").arg(m_hostName);
    else if (available >= 0 && size > available / 2)
        refusal = tr("%1 doesn't have room for this transfer.").arg(m_hostName);
    if (!refusal.isEmpty()) {
        // The empty path marks the archive as refused, which makes the handler drop its chunks
        // instead of treating them as out of turn.
        m_state->incoming = State::Incoming { transfer, {}, -1, size, 0, nullptr, std::nullopt };
        // This side is told before the phone: the waiter or lastError gets the refusal, and the
        // activity returns to idle.
        finishIncoming(transfer, std::make_exception_ptr(RefusedArchive(refusal)), {});
        reply(refusal, next);
        return;
    }

    const QString path
        = QDir(m_temporaryFolder)
              .filePath(BackupService::linkArchivePrefix + UuidText::random() + QStringLiteral(".moravelle"));
    // O_EXCL makes an existing file an error instead of overwriting it, O_CLOEXEC keeps the
    // descriptor from programs started later, and 0600 limits the file to its owner.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw SystemError(QStringLiteral("create"), path, errno);
    m_state->incoming = State::Incoming {
        transfer, path, descriptor, size, 0, std::make_shared<ArchiveArrival>(static_cast<quint64>(size)), std::nullopt
    };
    // Attached after the archive is stored, so that the descriptor and the file are already in the
    // care of discardIncoming().
    m_state->incoming->restoring = restoreArriving(path, m_state->incoming->arrival);
    next(nullptr);
}

std::optional<QFuture<TransferSummary>> LinkSession::restoreArriving(const QString& path,
                                                                     const std::shared_ptr<ArchiveArrival>& arrival)
{
    QString password = archivePassword(m_secret);
    std::optional<QFuture<TransferSummary>> restoring;
    // Starting early is only an attempt. If it throws, the empty optional makes restoreIncoming()
    // start the restore from the complete file, and no error is reported.
    try {
        restoring = m_restoreArchive(path, password, m_peer.deviceName, arrival);
    } catch (...) {
        restoring.reset();
    }
    secureWipe(password);
    // Refused at once (another restore still holds the vault): it gets its turn once the file is whole.
    if (restoring && restoring->isFinished() && restoring->resultCount() == 0)
        restoring.reset();
    return restoring;
}

void LinkSession::restoreIncoming(quint64 transfer, const QString& path,
                                  std::optional<QFuture<TransferSummary>> restoring, const Next& next)
{
    // Holds the file from here on, so that it is deleted even if the session goes before the
    // restore has ended.
    auto archive = std::make_shared<ArchiveFile>(path);
    setActivity({ Activity::restoring });
    // No restore kept pace with the arrival, so one starts now; the null arrival stands for a file
    // that is already whole.
    if (!restoring) {
        QString password;
        try {
            password = archivePassword(m_secret);
            restoring = m_restoreArchive(path, password, m_peer.deviceName, nullptr);
        } catch (...) {
            // As in makeArchive(), an immediate exception becomes a failed future and is reported
            // by the callback below.
            QPromise<TransferSummary> failed;
            failed.start();
            failed.setException(std::current_exception());
            failed.finish();
            restoring = failed.future();
        }
        secureWipe(password);
    }

    whenFinished(this, *restoring, [this, transfer, archive, next](const QFuture<TransferSummary>& restored) {
        archive->remove();
        // close() has already settled the waiter. Going on leads to receiveNext(), which sees the
        // closed session and ends the run.
        if (m_isClosed) {
            next(nullptr);
            return;
        }
        // The link's own sentence, so that the phone learns whether the archive was damaged or
        // sealed under another pairing's password.
        const auto couldNotAdd = [this](const std::exception_ptr& error) {
            return TransferMessage(TransferMessage::Failure {
                tr("%1 couldn't add the data: %2").arg(m_hostName, linkErrorMessage(error)) });
        };
        TransferSummary summary;
        try {
            summary = outcomeOf(restored);
        } catch (...) {
            // A failed restore ends the transfer but not the session: the phone is told, this side
            // gets the original error, and reading goes on.
            const std::exception_ptr error = std::current_exception();
            sendIgnoringFailure(couldNotAdd(error));
            finishIncoming(transfer, error, {});
            next(nullptr);
            return;
        }
        // Success is reported here only once the Result has been written; if that fails, the
        // transfer counts as failed on this side.
        whenFinished(this, m_channel->send(TransferMessage::Result { summary }),
                     [this, transfer, summary, next, couldNotAdd](const QFuture<void>& sent) {
                         try {
                             outcomeOf(sent);
                         } catch (...) {
                             const std::exception_ptr error = std::current_exception();
                             if (!m_isClosed)
                                 sendIgnoringFailure(couldNotAdd(error));
                             finishIncoming(transfer, error, {});
                             next(nullptr);
                             return;
                         }
                         finishIncoming(transfer, nullptr, summary);
                         next(nullptr);
                     });
    });
}

void LinkSession::finishIncoming(quint64 transfer, std::exception_ptr error, const TransferSummary& summary)
{
    // close() settles the waiter and the activity itself.
    if (m_isClosed)
        return;
    // A later transfer may have taken over the activity, which is then left as it is.
    if (m_state->transfer == transfer)
        setActivity({});
    // A caller of requestVault() gets the outcome through its future. Without one, the phone sent
    // by itself and the outcome goes into lastOutcome or lastError.
    if (m_state->pendingIncoming && m_state->pendingIncoming->transfer == transfer) {
        std::exchange(m_state->pendingIncoming, std::nullopt)->resume(error, summary);
        return;
    }
    if (!error) {
        setLastOutcome({ Direction::received, summary });
        return;
    }
    setLastError(linkErrorMessage(error));
}

std::exception_ptr LinkSession::refusal() const
{
    // A null result means that a transfer may start. close() clears the activity and the waiters,
    // so once it is through, the reason for closing is what comes back.
    if (isBusy())
        return busy();
    return m_isClosed ? closeError() : nullptr;
}

// Works in steps, each started by the end of the one before: make the archive, wait for earlier
// streams, announce the send, stream the file, await the Result. Another transfer can take over
// between the steps, so ownership is checked again after each wait. Errors arrive through the
// future, even those known at once.
QFuture<TransferSummary> LinkSession::send(const std::optional<LinkItemSelection>& selection)
{
    auto promise = std::make_shared<QPromise<TransferSummary>>();
    promise->start();
    const QFuture<TransferSummary> future = promise->future();
    if (const std::exception_ptr refused = refusal()) {
        settle(*promise, refused, {});
        return future;
    }
    const quint64 transfer = startTransfer({ Activity::preparing });
    const std::pair<quint64, QFuture<QString>> making = makeArchive(selection);
    const quint64 number = making.first;
    whenFinished(this, making.second, [this, transfer, promise, number](const QFuture<QString>& made) {
        std::shared_ptr<ArchiveFile> archive;
        try {
            // Claimed even if the transfer has been overtaken, so that the file gets a holder that
            // deletes it.
            archive = takeArchive(number, made);
        } catch (...) {
            if (isCurrent(transfer))
                setActivity({});
            settle(*promise, std::current_exception(), {});
            return;
        }
        // Still ours? Otherwise the archive goes with its last holder.
        const auto stillOurs = [this, transfer, promise] {
            // When the answer is no, the promise has already been settled here; the caller only
            // gives back its turn, if it has one, and returns.
            if (m_isClosed)
                settle(*promise, closeError(), {});
            else if (m_state->transfer != transfer)
                settle(*promise, busy(), {});
            else
                return true;
            return false;
        };
        if (!stillOurs())
            return;
        afterEarlierStreams([this, transfer, promise, archive, stillOurs](std::shared_ptr<QPromise<void>> turn) {
            // An earlier stream may have run for a long time, so this is asked again before the
            // phone hears of the send.
            if (!stillOurs()) {
                turn->finish();
                return;
            }
            const QFuture<void> announced = m_channel->send(TransferMessage::Request { TransferAction::send });
            whenFinished(this, announced,
                         [this, transfer, promise, archive, stillOurs, turn](const QFuture<void>& announced) {
                             try {
                                 outcomeOf(announced);
                             } catch (...) {
                                 // The turn is given back first, so that a failed announcement
                                 // does not block the streams behind it.
                                 turn->finish();
                                 archive->remove();
                                 if (isCurrent(transfer))
                                     setActivity({});
                                 settle(*promise, std::current_exception(), {});
                                 return;
                             }
                             if (!stillOurs()) {
                                 turn->finish();
                                 return;
                             }
                             streamSend(transfer, promise, archive, turn);
                         });
        });
    });
    return future;
}

void LinkSession::streamSend(quint64 transfer, std::shared_ptr<QPromise<TransferSummary>> promise,
                             std::shared_ptr<LinkSession::ArchiveFile> archive, std::shared_ptr<QPromise<void>> turn)
{
    setActivity(Activity::sendingAt(0));
    // In place before the first byte goes out, because the phone may answer with a Failure while
    // the file is still streaming.
    m_state->pendingResult
        = State::Waiter { transfer,
                          [this, transfer, promise, archive](std::exception_ptr error, const TransferSummary& summary) {
                              archive->remove();
                              if (isCurrent(transfer))
                                  setActivity({});
                              settle(*promise, error, summary);
                          } };
    // Measured now, since the file may be gone by the end of the stream if the waiter was resumed
    // early.
    const qint64 size = QFileInfo(archive->path()).size();
    const QFuture<void> streamed = m_channel->sendFile(
        archive->path(), [this, transfer](double progress) { reportSendProgress(transfer, progress); });
    // The stream holds the archive until it ends, even when the transfer ended first.
    whenFinished(this, streamed, [this, transfer, archive, turn, size](const QFuture<void>& streamed) {
        // Given back whether or not the stream succeeded, and before the outcome is looked at,
        // because outcomeOf may throw.
        turn->finish();
        try {
            outcomeOf(streamed);
        } catch (...) {
            // The waiter may have been resumed during the stream or belong to a later transfer;
            // then this error has nobody to go to.
            if (m_state->pendingResult && m_state->pendingResult->transfer == transfer)
                std::exchange(m_state->pendingResult, std::nullopt)->resume(std::current_exception(), {});
            return;
        }
        // The time limit starts only after the whole file has been sent, so a slow connection does
        // not use it up.
        awaitResult(transfer, size);
    });
}

void LinkSession::awaitResult(quint64 transfer, qint64 archiveSize)
{
    // Started gigabytes count in full: 0 bytes give 0, one byte gives 1, and 2,500,000,000 bytes
    // give 3, which adds three times resultPerGigabyte to the base.
    const qint64 gigabytes = (std::max<qint64>(archiveSize, 0) + gigabyte - 1) / gigabyte;
    const auto limit = m_limits.resultBase + m_limits.resultPerGigabyte * gigabytes;
    // Capped at the largest int, about 24.8 days in milliseconds, to stay in the range of a timer
    // interval.
    const auto milliseconds = std::chrono::milliseconds(std::min<qint64>(limit.count(), INT_MAX));
    QTimer::singleShot(milliseconds, this, [this, transfer] {
        // The timer also fires after an answer has come; it then finds no waiter, or one with
        // another number, and leaves it alone.
        if (m_state->pendingResult && m_state->pendingResult->transfer == transfer)
            std::exchange(m_state->pendingResult, std::nullopt)
                ->resume(connectionFailed(QStringLiteral("The other device did not answer in time.")), {});
    });
}

QFuture<TransferSummary> LinkSession::requestVault()
{
    auto promise = std::make_shared<QPromise<TransferSummary>>();
    promise->start();
    const QFuture<TransferSummary> future = promise->future();
    if (const std::exception_ptr refused = refusal()) {
        settle(*promise, refused, {});
        return future;
    }
    // Shown as receiving from the start, which makes beginIncoming() keep this number when the
    // phone's archive begins.
    const quint64 transfer = startTransfer(Activity::receivingAt(0));
    // Set before the request goes out, so that the reply finds it. It is resumed by
    // finishIncoming() after the restore, or by close().
    m_state->pendingIncoming
        = State::Waiter { transfer, [promise](std::exception_ptr error, const TransferSummary& summary) {
                             settle(*promise, error, summary);
                         } };
    whenFinished(this, m_channel->send(TransferMessage::Request { TransferAction::receive }),
                 [this, transfer](const QFuture<void>& sent) {
                     try {
                         outcomeOf(sent);
                     } catch (...) {
                         // The request may have been settled meanwhile, for instance by close(); a
                         // failed write then changes nothing.
                         if (m_state->pendingIncoming && m_state->pendingIncoming->transfer == transfer)
                             finishIncoming(transfer, std::current_exception(), {});
                     }
                 });
    return future;
}

// Follows the steps of send(), but nobody here holds a future: success goes into lastOutcome, and
// failures go to lastError and to the phone. No Request is sent, since the phone asked first.
void LinkSession::answerRequest(quint64 transfer)
{
    const std::pair<quint64, QFuture<QString>> making = makeArchive(std::nullopt);
    const quint64 number = making.first;
    whenFinished(this, making.second, [this, transfer, number](const QFuture<QString>& made) {
        std::shared_ptr<ArchiveFile> archive;
        try {
            archive = takeArchive(number, made);
        } catch (...) {
            // After a later transfer has taken over, the failure is dropped, so that it is not
            // taken for an error of that transfer.
            if (isCurrent(transfer))
                failAnswer(transfer, std::current_exception());
            return;
        }
        // Returning drops the last holder of the archive, which deletes the file.
        if (!isCurrent(transfer))
            return;
        afterEarlierStreams([this, transfer, archive](std::shared_ptr<QPromise<void>> turn) {
            if (!isCurrent(transfer)) {
                turn->finish();
                return;
            }
            setActivity(Activity::sendingAt(0));
            const qint64 size = QFileInfo(archive->path()).size();
            const QFuture<void> streamed = m_channel->sendFile(
                archive->path(), [this, transfer](double progress) { reportSendProgress(transfer, progress); });
            whenFinished(this, streamed, [this, transfer, archive, turn, size](const QFuture<void>& streamed) {
                turn->finish();
                try {
                    outcomeOf(streamed);
                } catch (...) {
                    archive->remove();
                    if (isCurrent(transfer))
                        failAnswer(transfer, std::current_exception());
                    return;
                }
                // The phone may have given up while the stream ran, or a later transfer taken over:
                // then nobody will answer this one.
                if (!isCurrent(transfer) || m_activity.kind != Activity::sending || m_state->pendingResult) {
                    archive->remove();
                    return;
                }
                // Set only after the stream, unlike in streamSend(). Until then a Failure from the
                // phone shows in the activity, which was checked just above.
                m_state->pendingResult = State::Waiter { transfer,
                                                         [this, transfer, archive](std::exception_ptr error,
                                                                                   const TransferSummary& summary) {
                                                             archive->remove();
                                                             if (error) {
                                                                 failAnswer(transfer, error);
                                                                 return;
                                                             }
                                                             setLastOutcome({ Direction::sent, summary });
                                                             // The outcome is recorded even if another transfer
                                                             // has become current; only the activity is left to
                                                             // that one.
                                                             if (isCurrent(transfer))
                                                                 setActivity({});
                                                         } };
                awaitResult(transfer, size);
            });
        });
    });
}

void LinkSession::failAnswer(quint64 transfer, std::exception_ptr error)
{
    // The waiter is also resumed by close(), when nothing can be sent any more and the activity is
    // reset there.
    if (m_isClosed)
        return;
    const QString text = linkErrorMessage(error);
    sendIgnoringFailure(TransferMessage::Failure { text });
    setLastError(text);
    if (isCurrent(transfer))
        setActivity({});
}

void LinkSession::reportSendProgress(quint64 transfer, double progress)
{
    // Progress may still be reported after the transfer has ended or been overtaken; it must not
    // bring the sending activity back.
    if (isCurrent(transfer) && m_activity.kind == Activity::sending)
        setActivity(Activity::sendingAt(progress));
}

void LinkSession::sendProximity(bool isNear)
{
    // Only a change is sent, so callers may report as often as they like. The first report goes
    // out even if it says far.
    if (m_state->lastProximitySent == isNear)
        return;
    m_state->lastProximitySent = isNear;
    if (!m_isClosed)
        sendIgnoringFailure(TransferMessage::Proximity { isNear });
}

void LinkSession::beginDrag(const LinkDragItem& item)
{
    m_state->lastMoveSent.reset();
    if (!m_isClosed)
        sendIgnoringFailure(TransferMessage::DragBegin { item });
}

void LinkSession::moveDrag(const LinkDragPosition& position, bool force)
{
    const Timestamp now = Clock::now();
    // At 30 positions a second the gap is about 33 ms: after one sent at 0 ms, another at 20 ms is
    // dropped and one at 40 ms goes out. Dropped positions are not sent later, so one that has to
    // arrive needs `force`, which also restarts the interval.
    if (!force && m_state->lastMoveSent) {
        const double elapsed = now.secondsSince(*m_state->lastMoveSent);
        // A clock set back does not hold the positions up.
        if (elapsed >= 0 && elapsed < moveInterval)
            return;
    }
    m_state->lastMoveSent = now;
    if (!m_isClosed)
        sendIgnoringFailure(TransferMessage::DragMove { position });
}

void LinkSession::endDrag(bool dropped)
{
    if (!m_isClosed)
        sendIgnoringFailure(TransferMessage::DragEnd { dropped });
}

void LinkSession::close(std::exception_ptr error)
{
    // The first reason given stands; later calls change nothing.
    if (m_isClosed)
        return;
    // Set before any signal or callback, so that whatever they call finds the session closed and
    // starts no new transfer. Resumed waiters no longer count as current, which is why the
    // activity is reset once at the end. The connection and the run() promise are left to endRun()
    // or the destructor.
    m_isClosed = true;
    m_state->closeError = error ? error : connectionFailed();
    m_state->awaitingBegin = 0;
    emit closedChanged();
    // Stops a restore that reads along and removes the unfinished file before the waiters hear of
    // the end.
    discardIncoming();
    if (m_state->pendingResult)
        std::exchange(m_state->pendingResult, std::nullopt)->resume(m_state->closeError, {});
    if (m_state->pendingIncoming)
        std::exchange(m_state->pendingIncoming, std::nullopt)->resume(m_state->closeError, {});
    setActivity({});
}
