#pragma once

#include "services/backup/LinkItemSelection.h"
#include "services/link/pairing/LinkSecret.h"
#include "services/link/wire/LinkDragItem.h"
#include "services/link/wire/LinkDragPosition.h"
#include "services/link/wire/LinkRemoteDrag.h"
#include "services/link/wire/TransferHello.h"
#include "services/link/wire/TransferSummary.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ArchiveArrival;

class TransferChannel;
class TransferMessage;

// The conversation with one connected phone after the handshake: archives both ways, the phone's
// answers, its drags towards this computer and proximity both ways. Main thread.
class LinkSession : public QObject
{
    Q_OBJECT
public:
    struct Activity
    {
        enum Kind
        {
            idle,
            preparing,
            sending,
            receiving,
            restoring,
        };
        Kind kind = idle;
        // 0 to 1, for sending and receiving.
        double progress = 0;

        static Activity sendingAt(double progress) { return { sending, progress }; }
        static Activity receivingAt(double progress) { return { receiving, progress }; }
        bool operator==(const Activity&) const = default;
    };
    enum class Direction
    {
        sent,
        received,
    };
    struct Outcome
    {
        Direction direction = Direction::sent;
        TransferSummary summary;
        bool operator==(const Outcome&) const = default;
    };

    // Writes an archive of the whole vault (no selection) or of the selection, sealed under the
    // password, and gives its temporary file, which the session deletes when done with it.
    using MakeArchive
        = std::function<QFuture<QString>(const QString& password, const std::optional<LinkItemSelection>& selection)>;
    // Stages and merges a received archive; the file stays for the session to delete. With an
    // arrival the file is still being written: the restore keeps pace with it and fails once it is
    // abandoned. Without one the file is whole.
    using RestoreArchive = std::function<QFuture<TransferSummary>(
        const QString& archivePath, const QString& password, const QString& sourceName,
        const std::shared_ptr<const ArchiveArrival>& arrival)>;

    // How long the session waits for the phone before it gives up on a transfer.
    struct Limits
    {
        // For the phone's result after the last chunk went out: the base plus this much per GB sent.
        std::chrono::milliseconds resultBase { std::chrono::minutes(2) };
        std::chrono::milliseconds resultPerGigabyte { std::chrono::minutes(1) };
        // For the archive's begin after the phone said it would send.
        std::chrono::milliseconds beginAfterRequest { std::chrono::seconds(30) };
    };

    // Takes over `channel`, whose handshake is complete. `temporaryFolder` receives incoming
    // archives. `hostName` is this computer's link name for the texts the phone reads.
    LinkSession(TransferHello peer, std::unique_ptr<TransferChannel> channel, LinkSecret secret,
                MakeArchive makeArchive, RestoreArchive restoreArchive, QString temporaryFolder, QString hostName,
                Limits limits = standardLimits(), QObject* parent = nullptr);
    ~LinkSession() override;

    const TransferHello& peer() const { return m_peer; }
    TransferChannel& channel() const { return *m_channel; }
    Activity activity() const { return m_activity; }
    const std::optional<Outcome>& lastOutcome() const { return m_lastOutcome; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool isClosed() const { return m_isClosed; }
    bool isPeerNear() const { return m_isPeerNear; }
    const std::optional<LinkRemoteDrag>& remoteDrag() const { return m_remoteDrag; }
    // The incoming-drag panel clears it once it has shown the drop.
    void setRemoteDrag(const std::optional<LinkRemoteDrag>& drag);

    // Reads and handles messages one at a time until reading or handling fails; then the session
    // is closed with that error, its connection aborted, and the future ends.
    QFuture<void> run();

    // Sends the whole vault (no selection) or the selection; ends with the phone's summary.
    // Fails with TransferError(remoteFailure, "Another transfer is already running.") while one
    // runs, and with whatever ends the transfer otherwise.
    QFuture<TransferSummary> send(const std::optional<LinkItemSelection>& selection);
    // Asks for the phone's vault and merges it; ends with the summary of the merge.
    QFuture<TransferSummary> requestVault();

    // Sends this computer's verdict on how near the phone is, once per change.
    void sendProximity(bool isNear);
    void beginDrag(const LinkDragItem& item);
    // At most one position per 1/30 s goes out; others are dropped unless `force`.
    void moveDrag(const LinkDragPosition& position, bool force);
    void endDrag(bool dropped);

    // Ends the session once: every waiter fails with `error`, a partial incoming archive is
    // deleted, the activity returns to idle. Does not touch the connection.
    void close(std::exception_ptr error);

    // The archive password both devices derive from the pairing secret: 43 characters of
    // URL-safe Base64.
    static QString archivePassword(const LinkSecret& secret);

signals:
    void activityChanged();
    void lastOutcomeChanged();
    void lastErrorChanged();
    void closedChanged();
    void peerNearChanged();
    void remoteDragChanged();

private:
    // The defaults of Limits: a braced default argument would need them before this class is complete.
    static Limits standardLimits() { return {}; }

    class ArchiveFile;
    using Next = std::function<void(std::exception_ptr)>;

    void setActivity(Activity activity);
    void setLastError(const QString& text);
    void setLastOutcome(const Outcome& outcome);
    quint64 startTransfer(Activity activity);
    bool isCurrent(quint64 transfer) const;
    bool isBusy() const;
    std::exception_ptr closeError() const;
    // Why a new transfer cannot start now (busy, then closed); null when it can.
    std::exception_ptr refusal() const;
    void sendIgnoringFailure(const TransferMessage& message);
    std::pair<quint64, QFuture<QString>> makeArchive(const std::optional<LinkItemSelection>& selection);
    std::shared_ptr<ArchiveFile> takeArchive(quint64 number, const QFuture<QString>& made);
    void afterEarlierStreams(std::function<void(std::shared_ptr<QPromise<void>> turn)> job);

    void receiveNext();
    void endRun(std::exception_ptr error);
    void handle(const TransferMessage& message, const Next& next);
    void reply(const QString& failure, const Next& next);
    bool discardIncoming();
    void beginIncoming(qint64 size, const Next& next);
    std::optional<QFuture<TransferSummary>> restoreArriving(const QString& path,
                                                            const std::shared_ptr<ArchiveArrival>& arrival);
    void restoreIncoming(quint64 transfer, const QString& path, std::optional<QFuture<TransferSummary>> restoring,
                         const Next& next);
    void finishIncoming(quint64 transfer, std::exception_ptr error, const TransferSummary& summary);

    void streamSend(quint64 transfer, std::shared_ptr<QPromise<TransferSummary>> promise,
                    std::shared_ptr<ArchiveFile> archive, std::shared_ptr<QPromise<void>> turn);
    void awaitResult(quint64 transfer, qint64 archiveSize);
    void answerRequest(quint64 transfer);
    void failAnswer(quint64 transfer, std::exception_ptr error);
    void reportSendProgress(quint64 transfer, double progress);

    TransferHello m_peer;
    std::unique_ptr<TransferChannel> m_channel;
    LinkSecret m_secret;
    MakeArchive m_makeArchive;
    RestoreArchive m_restoreArchive;
    QString m_temporaryFolder;
    QString m_hostName;
    Limits m_limits;
    Activity m_activity;
    std::optional<Outcome> m_lastOutcome;
    std::optional<QString> m_lastError;
    bool m_isClosed = false;
    bool m_isPeerNear = false;
    std::optional<LinkRemoteDrag> m_remoteDrag;
    // The implementation's own state.
    struct State;
    std::unique_ptr<State> m_state;
};
