// After the handshake the link session takes whatever the phone sends, in any order. The first
// byte of the input chooses what this computer does meanwhile (asks for the vault, sends its own,
// fails to make or to restore an archive, gives the phone no time) and the rest is the phone's
// side of the connection, unencrypted on loopback. After each input the session has closed, every
// transfer it started has ended, and no archive is left in its temporary folder.
#include "FuzzSupport.h"
#include "services/backup/ArchiveArrival.h"
#include "services/link/channel/TransferChannel.h"
#include "services/link/session/LinkSession.h"
#include "services/link/wire/TransferError.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QPromise>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace {

enum Choice : std::uint8_t
{
    requestVault = 1,
    sendVault = 2,
    archiveFails = 4,
    restoreFails = 8,
    noTime = 16,
    dragAndProximity = 32,
};

// Hands each connection over as a socket that never starts its encryption: the channel and the
// session above it work the same on its plain bytes.
class PlainListener : public QTcpServer
{
public:
    QSslSocket* takeSocket()
    {
        while (!m_socket)
            waitForNewConnection(-1);
        return std::exchange(m_socket, nullptr);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        m_socket = new QSslSocket;
        m_socket->setSocketDescriptor(descriptor);
    }

private:
    QSslSocket* m_socket = nullptr;
};

template<typename T> QFuture<T> ready(const T& value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(value);
    promise.finish();
    return promise.future();
}

template<typename T> QFuture<T> failed()
{
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(TransferError(TransferError::remoteFailure, QStringLiteral("no"))));
    promise.finish();
    return promise.future();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t choices = data[0];
    const QByteArray stream = fuzzBytes(data + 1, size - 1);

    static PlainListener* listener = [] {
        auto* server = new PlainListener;
        if (!server->listen(QHostAddress::LocalHost, 0))
            fuzzCheckFailed("no loopback listener", __FILE__, __LINE__);
        return server;
    }();
    static const QString folder = [] {
        const QString path = fuzzHome() + QStringLiteral("/link-session");
        QDir().mkpath(path);
        return path;
    }();

    QTcpSocket phone;
    phone.connectToHost(QHostAddress::LocalHost, listener->serverPort());
    if (!phone.waitForConnected(-1))
        fuzzCheckFailed("no loopback connection", __FILE__, __LINE__);
    auto channel = std::make_unique<TransferChannel>(listener->takeSocket());

    int made = 0;
    const auto makeArchive = [&](const QString&, const std::optional<LinkItemSelection>&) {
        if (choices & archiveFails)
            return failed<QString>();
        const QString path = folder + QStringLiteral("/made-%1.moravelle").arg(++made);
        fuzzWriteFile(path, QByteArrayLiteral("an archive"));
        return ready(path);
    };
    const auto restoreArchive = [&](const QString& path, const QString&, const QString&,
                                    const std::shared_ptr<const ArchiveArrival>& arrival) {
        FUZZ_CHECK(QFile::exists(path));
        const bool fails = choices & restoreFails;
        if (!arrival)
            return fails ? failed<TransferSummary>() : ready(TransferSummary { 1, 2, 3 });
        // As the real restore does, it ends only once the archive is whole, or fails when it never is.
        return arrival->whole().then([fails] {
            if (fails)
                throw TransferError(TransferError::remoteFailure, QStringLiteral("no"));
            return TransferSummary { 1, 2, 3 };
        });
    };
    LinkSession::Limits limits;
    if (choices & noTime)
        limits = { std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0) };
    TransferHello peer { 2, QUuid(), QStringLiteral("Phone"), QStringLiteral("iOS") };
    auto session
        = std::make_unique<LinkSession>(peer, std::move(channel), LinkSecret(QByteArray(32, '\x07')), makeArchive,
                                        restoreArchive, folder, QStringLiteral("Computer"), limits);

    const QFuture<void> running = session->run();
    std::vector<QFuture<TransferSummary>> transfers;
    if (choices & requestVault)
        transfers.push_back(session->requestVault());
    if (choices & sendVault)
        transfers.push_back(session->send(std::nullopt));
    if (choices & dragAndProximity) {
        session->sendProximity(true);
        session->beginDrag({});
        session->moveDrag({}, false);
        session->moveDrag({}, false);
        session->endDrag(true);
    }
    phone.write(stream);
    phone.disconnectFromHost();

    const auto ended = [&] {
        if (!running.isFinished())
            return false;
        for (const QFuture<TransferSummary>& transfer : transfers) {
            if (!transfer.isFinished())
                return false;
        }
        return true;
    };
    while (!ended())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    FUZZ_CHECK(session->isClosed());
    FUZZ_CHECK(session->activity() == LinkSession::Activity {});
    session.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FUZZ_CHECK(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    return 0;
}
