/*
 * Runs LinkService against TLS peers on the loopback address, with a fake keychain in place of the
 * keyring. A typical test seeds the keychain with pair(), builds the service with make(), opens
 * the listeners with start(), then lets a scripted FakePhone connect to the port that belongs to a
 * secret. The order matters, since the service learns of seeded pairings only when it reads the
 * keychain, in make() and again in start(). What follows is judged from three sides: the service's
 * own state, the record in the keychain and the phone's report of its connection.
 */
#include "services/link/LinkService.h"

#include "platform/keychain/KeychainError.h"
#include "services/link/LinkErrorMessage.h"
#include "services/link/wire/TransferError.h"
#include "support/Completion.h"
#include "support/FakeKeychain.h"
#include "support/FakePhone.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSslServer>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace link_service_test {

using Step = FakePhone::Step;

// Seeding, looking up and deleting records go through this one name, which the service's pairing
// store is given too; under another name neither side would find the other's records.
const QString pairingService = u"Moravelle.link-pairing"_s;
const QUuid hostID = QUuid(u"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"_s);

// Fills all 32 bytes with one character, so different letters give different secrets: 'a' gives 32
// bytes of 0x61.
LinkSecret secretOf(char seed)
{
    return LinkSecret(QByteArray(32, seed));
}

// The hello as the phone writes it.
QByteArray helloJson(const QUuid& id, const QString& name, int version = 2, const QString& platform = u"iOS"_s)
{
    // The id is written in capitals without braces, the same form that names a phone's record in
    // the keychain.
    return QJsonDocument(QJsonObject { { u"protocolVersion"_s, version },
                                       { u"deviceID"_s, id.toString(QUuid::WithoutBraces).toUpper() },
                                       { u"deviceName"_s, name },
                                       { u"platform"_s, platform } })
        .toJson(QJsonDocument::Compact);
}

// The phone saw the connection end from our side; what went wrong otherwise.
::testing::AssertionResult closedByUs(const FakePhone::Report& report)
{
    if (report.closedByPeer)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the phone: " << report.error;
}

// Type 1 marks a hello in both directions. Version 2 is what the service sends itself; tests pass
// 3 or 7 to be refused for their version.
FakePhone::Frame helloFrame(const QUuid& id, const QString& name, int version = 2)
{
    return { 1, helloJson(id, name, version) };
}

// A keychain whose writes wait until the test lets them go.
class HeldKeychain : public FakeKeychain
{
public:
    // Blocks the calling thread until the test releases it. This works only because the save runs
    // on a worker: on the test's own thread, nobody would be left to release it.
    KeychainStatus add(const KeychainQuery& query, QByteArrayView value, KeychainAccess access) override
    {
        entered.release();
        released.acquire();
        return FakeKeychain::add(query, value, access);
    }
    // Both semaphores start at zero, so the test cannot see a write before one has begun, and a
    // write cannot go on before the test allows it.
    QSemaphore entered;
    QSemaphore released;
};

// A client that sends its hello and never answers the listener's: a handshake that never ends.
class StalledClient
{
public:
    // Connects while the socket still blocks, so the connection stands before TLS begins, and only
    // then switches to non-blocking, so that the handshake call cannot hang waiting for a reply.
    explicit StalledClient(quint16 port)
        : m_context(SSL_CTX_new(TLS_client_method()))
    {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure m_ssl stays null, which the destructor allows for.
        if (::connect(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
        // Both bounds are TLS 1.2 because the cipher named below is a pre-shared key suite of that
        // version; TLS 1.3 would not use it.
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_cipher_list(m_context, "PSK-AES128-GCM-SHA256");
        // Without a key callback the client offers no key-based cipher; it is never reached here.
        SSL_CTX_set_psk_client_callback(
            m_context, [](SSL*, const char*, char*, unsigned, unsigned char*, unsigned) -> unsigned { return 0; });
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_descriptor);
        // Called just once: it sends the hello and returns, as no answer can be read yet. Nobody
        // calls it again, so the listener keeps waiting for the next handshake message.
        SSL_connect(m_ssl);
    }
    // SSL_set_fd does not make the SSL object the owner of the descriptor, so the socket is closed
    // separately.
    ~StalledClient()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        SSL_CTX_free(m_context);
        ::close(m_descriptor);
    }
    // A copy would free the same TLS objects and close the same descriptor a second time.
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;

    // The listener ended the connection.
    bool isClosed() const
    {
        char byte;
        // Peeking leaves the byte in place. A result of 0 means the peer closed in good order, and
        // -1 with EAGAIN or EWOULDBLOCK means still open with nothing to read. Other errors, such
        // as a reset, count as closed.
        const ssize_t got = ::recv(m_descriptor, &byte, 1, MSG_PEEK);
        if (got > 0) {
            // The listener's own hello waits unread; look behind it.
            char buffer[16384];
            // An end of stream shows only once the data before it has been read, so everything
            // waiting is thrown away before the second look. The client never needs these bytes,
            // since its handshake goes no further.
            while (::recv(m_descriptor, buffer, sizeof buffer, 0) > 0) { }
            return ::recv(m_descriptor, &byte, 1, MSG_PEEK) == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    SSL_CTX* m_context;
    SSL* m_ssl = nullptr;
    int m_descriptor = -1;
};

// Each test gets its own folder, keychain and service. The helpers that wait run the event loop,
// which the service needs to accept connections and report changes.
class LinkServiceTest : public ::testing::Test
{
protected:
    // Keeps the tests to this machine: nothing is announced and listeners take loopback
    // connections only. Archive and restore requests answer with a failed future, so no test
    // depends on real backups.
    LinkService::Configuration configuration()
    {
        LinkService::Configuration result { LinkPairingStore(pairingService, keychain), hostID, u"Desk"_s };
        result.advertises = false;
        result.temporaryFolder = folder.path();
        result.listenAddress = QHostAddress::LocalHost;
        // Short, so the test whose phone never says hello sees its connection closed soon.
        result.helloLimit = std::chrono::milliseconds(200);
        result.makeArchive = [](const QString&, const std::optional<LinkItemSelection>&) {
            return QtFuture::makeExceptionalFuture<QString>(
                std::make_exception_ptr(TransferError(TransferError::remoteFailure, u"no archives here"_s)));
        };
        result.restoreArchive = [](const QString&, const QString&, const QString&,
                                   const std::shared_ptr<const ArchiveArrival>&) {
            return QtFuture::makeExceptionalFuture<TransferSummary>(
                std::make_exception_ptr(TransferError(TransferError::remoteFailure, u"no restores here"_s)));
        };
        return result;
    }

    // The service, once its first read of the keyring has ended.
    LinkService& make()
    {
        // The configuration takes the keychain the fixture holds at this moment, so a test that
        // swaps in another one must do so before calling make(). Calling it again replaces the
        // earlier service.
        service = std::make_unique<LinkService>(configuration());
        waitForPairings();
        return *service;
    }
    void waitForPairings()
    {
        waitUntil(service.get(), &LinkService::loadingChanged, [&] { return !service->isLoadingPairings(); });
    }
    // Starting reads the keychain once more. Only after that read has ended do pairings, ports and
    // status reflect what was seeded, so tests use this helper instead of calling the service
    // directly.
    void start()
    {
        service->start();
        waitUntil(service.get(), &LinkService::loadingChanged, [&] { return !service->isLoadingPairings(); });
    }

    // Writes straight to the keychain, past the service, which notices at its next read; call it
    // before make() or start(). The date is given in reference seconds.
    PairedDevice pair(const QString& name, const LinkSecret& secret, double pairedAt)
    {
        const PairedDevice device { QUuid::createUuid(), name, u"iOS"_s, secret,
                                    Timestamp::fromReferenceSeconds(pairedAt) };
        keychain->put(pairingService, device.id.toString(QUuid::WithoutBraces).toUpper(),
                      LinkPairingStore::encode(device), KeychainAccess::unrestricted);
        return device;
    }
    // Empty both when there is no record and when the record cannot be decoded.
    std::optional<PairedDevice> stored(const QUuid& id)
    {
        const auto value = keychain->value(pairingService, id.toString(QUuid::WithoutBraces).toUpper());
        return value ? LinkPairingStore::decode(*value) : std::nullopt;
    }

    // The TLS key is derived from the secret's bytes, so a phone given another secret than the
    // listener's fails in the handshake, before its hello counts.
    FakePhone::Options phone(const LinkSecret& secret)
    {
        FakePhone::Options options;
        options.key = FakePhone::tlsKey(secret.data());
        return options;
    }
    // Gives 0 for a secret without a listener, since value() falls back to a default.
    quint16 port(const LinkSecret& secret) { return service->ports().value(secret); }

    // The id is compared because another phone may still be connected when the wait begins, as
    // when a second phone replaces the first; checking for a session alone would then be satisfied
    // too early.
    void waitForSession(const QUuid& device)
    {
        waitUntil(service.get(), &LinkService::connectedDeviceChanged, [&] {
            return service->session() && service->connectedDevice() && service->connectedDevice()->id == device;
        });
    }

    QTemporaryDir folder;
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    // Declared last and so destroyed first, while the temporary folder it was told to use still
    // exists.
    std::unique_ptr<LinkService> service;
};

TEST_F(LinkServiceTest, StatusFollowsTheVaultAndThePairings)
{
    make();
    // Loading the pairings alone does not make the service active; that takes start().
    EXPECT_EQ(service->status().kind, LinkService::Status::inactive);
    start();
    EXPECT_EQ(service->status().kind, LinkService::Status::notPaired);
    service->stop();

    // Added while the service is stopped, so the next start() is what finds it and moves the
    // status from notPaired to waiting.
    const PairedDevice desk = pair(u"Phone"_s, secretOf('a'), 10);
    start();
    EXPECT_EQ(service->status().kind, LinkService::Status::waiting);
    EXPECT_TRUE(service->isListening(desk.secret));
    EXPECT_NE(port(desk.secret), 0);
    service->stop();
    EXPECT_EQ(service->status().kind, LinkService::Status::inactive);
    EXPECT_FALSE(service->isListening(desk.secret));
    EXPECT_TRUE(service->ports().isEmpty());
    // Stopping closes the listeners but keeps the list of pairings in memory.
    EXPECT_EQ(service->pairings(), QList<PairedDevice> { desk });
}

TEST_F(LinkServiceTest, APhonePairsThroughTheOfferAndHearsOurHello)
{
    make();
    start();
    const LinkPairingCode code = service->beginPairing();
    // Asking again while an offer stands returns the same code and opens no second listener, hence
    // the single port below.
    EXPECT_EQ(service->beginPairing(), code);
    EXPECT_EQ(service->ports().size(), 1);
    EXPECT_EQ(code.hostID, hostID);

    const QUuid phoneID = QUuid::createUuid();
    // The two receives take the service's hello and the frame after it. Then the script ends and
    // the phone leaves, which is what ends the session further down.
    FakePhone phone(port(code.secret), this->phone(code.secret),
                    { Step::send(helloFrame(phoneID, u"Ada's phone"_s)), Step::receive(), Step::receive() });
    waitForSession(phoneID);

    EXPECT_FALSE(service->pairingCode());
    ASSERT_EQ(service->pairings().size(), 1);
    const PairedDevice paired = service->pairings().first();
    EXPECT_EQ(paired.id, phoneID);
    EXPECT_EQ(paired.name, u"Ada's phone"_s);
    EXPECT_EQ(paired.platform, u"iOS"_s);
    // The offer's secret becomes the pairing's own, so the listener opened for the offer goes on
    // serving this phone.
    EXPECT_EQ(paired.secret, code.secret);
    EXPECT_EQ(stored(phoneID), paired);
    EXPECT_EQ(service->status(), (LinkService::Status { LinkService::Status::connected, paired }));
    EXPECT_EQ(service->session()->peer().deviceName, u"Ada's phone"_s);
    EXPECT_FALSE(service->lastError());
    // The offer was taken: withdrawing it leaves the phone's listener.
    service->cancelPairing();
    EXPECT_TRUE(service->isListening(code.secret));

    // The phone reads our hello and our verdict on its proximity, then leaves: the session goes.
    waitUntil(service.get(), &LinkService::connectedDeviceChanged, [&] { return !service->connectedDevice(); });
    EXPECT_FALSE(service->session());
    EXPECT_EQ(service->status().kind, LinkService::Status::waiting);
    const FakePhone::Report& report = phone.join();
    // Stops the test here if frames are missing, as front() and back() below need a list that is
    // not empty.
    ASSERT_EQ(report.frames.size(), 2u) << report.error;
    EXPECT_EQ(report.frames.back(), (FakePhone::Frame { 8, QByteArray(1, '\0') }));
    EXPECT_EQ(report.frames.front().type, 1);
    const QJsonObject hello = QJsonDocument::fromJson(report.frames.front().payload).object();
    EXPECT_EQ(hello.value(u"protocolVersion"_s), 2);
    EXPECT_EQ(hello.value(u"deviceID"_s), u"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"_s);
    EXPECT_EQ(hello.value(u"deviceName"_s), u"Desk"_s);
    EXPECT_EQ(hello.value(u"platform"_s), u"Linux"_s);
}

TEST_F(LinkServiceTest, WithdrawingAnUntakenOfferEndsItsListener)
{
    make();
    start();
    const LinkPairingCode code = service->beginPairing();
    // Makes sure there was a listener to end; without it the checks after cancelPairing() would
    // pass for an offer that never listened.
    ASSERT_TRUE(service->isListening(code.secret));
    service->cancelPairing();
    EXPECT_FALSE(service->pairingCode());
    EXPECT_FALSE(service->isListening(code.secret));
    EXPECT_FALSE(service->ports().contains(code.secret));
    // A new offer is a new secret.
    EXPECT_FALSE(service->beginPairing().secret == code.secret);
}

TEST_F(LinkServiceTest, PeersThatAreNotAdmittedAreClosedWithTheRightTrace)
{
    struct Case
    {
        const char* name;
        // The phone's first frame; its id is the paired one unless `otherID`.
        FakePhone::Frame first;
        // The message expected in lastError(), or nothing where the refusal is to leave no
        // message, as for an unknown id on a known secret.
        std::optional<QString> lastError;
    };
    const LinkSecret secret = secretOf('k');
    const QUuid otherID = QUuid::createUuid();
    // Builds the expected text with the same function the service's messages are compared against
    // elsewhere, so a change of wording does not break the test.
    const auto text = [](const TransferError& error) { return linkErrorMessage(std::make_exception_ptr(error)); };
    // The newer-protocol case carries the wrong id as well, yet expects the version message: the
    // version has to be judged before the id.
    const std::vector<Case> cases {
        { "another device id on a known secret", helloFrame(otherID, u"Impostor"_s), std::nullopt },
        { "a newer protocol", helloFrame(otherID, u"Phone"_s, 3),
          text(TransferError(TransferError::incompatibleVersion)) },
        { "a failure first",
          { 7, "Phone says no" },
          text(TransferError(TransferError::remoteFailure, u"Phone says no"_s)) },
        { "a request first", { 2, "send" }, text(TransferError(TransferError::unexpectedMessage)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // pair() makes a new id each time, so a shared keychain would collect one more record per
        // round under the same secret, and the count of one below would fail.
        keychain = std::make_shared<FakeKeychain>();
        pair(u"Phone"_s, secret, 5);
        make();
        start();
        FakePhone phone(port(secret), this->phone(secret), { Step::send(c.first), Step::receiveAll() });
        const FakePhone::Report& report = phone.join();
        EXPECT_TRUE(report.closedByPeer) << report.error;
        // A refused peer gets no frame at all, not even the service's hello.
        EXPECT_TRUE(report.frames.empty());
        EXPECT_FALSE(service->session());
        EXPECT_EQ(service->lastError(), c.lastError);
        EXPECT_EQ(service->pairings().size(), 1);
    }
}

// Anyone on the network may try a listener with a key of their own: the handshake fails, and the
// listener goes on serving its phone.
TEST_F(LinkServiceTest, AStrangerWithAnotherKeyIsTurnedAwayAndThePhoneStillGetsIn)
{
    const PairedDevice device = pair(u"Phone"_s, secretOf('s'), 1);
    make();
    start();
    // The stranger knows the phone's real id and lacks only the key, so the key alone must keep it
    // out.
    FakePhone stranger(port(device.secret), phone(secretOf('x')),
                       { Step::send(helloFrame(device.id, u"Phone"_s)), Step::receiveAll() });
    EXPECT_FALSE(stranger.join().handshakeDone);
    EXPECT_FALSE(service->session());

    FakePhone paired(port(device.secret), phone(device.secret),
                     { Step::send(helloFrame(device.id, u"Phone"_s)), Step::receiveAll() });
    waitForSession(device.id);
    EXPECT_EQ(service->lastError(), std::nullopt);
    // The phone's script receives until the connection ends, so stopping the service is what
    // closes it here.
    service->stop();
    EXPECT_TRUE(closedByUs(paired.join()));
}

TEST_F(LinkServiceTest, AKnownPhoneReconnectingKeepsItsPairingDate)
{
    const PairedDevice phone = pair(u"Old name"_s, secretOf('p'), 123.456);
    make();
    start();
    // Uses helloJson directly because helloFrame offers no way to set the platform.
    FakePhone peer(port(phone.secret), this->phone(phone.secret),
                   { Step::send({ 1, helloJson(phone.id, u"New name"_s, 2, u"iPadOS"_s) }), Step::receiveAll() });
    waitForSession(phone.id);
    PairedDevice expected = phone;
    expected.name = u"New name"_s;
    expected.platform = u"iPadOS"_s;
    EXPECT_EQ(service->pairings(), QList<PairedDevice> { expected });
    EXPECT_EQ(stored(phone.id), expected);
    // Compared exactly: 123.456 has to come through encoding, decoding and the update of name and
    // platform without rounding, and must not be replaced by the time of the reconnection.
    EXPECT_EQ(service->pairings().first().pairedAt.referenceSeconds(), 123.456);
    service->stop();
    peer.join();
}

TEST_F(LinkServiceTest, PairingAgainUnderANewSecretKeepsOneRecordAndEndsTheOldListener)
{
    const PairedDevice phone = pair(u"Phone"_s, secretOf('o'), 50);
    const PairedDevice other = pair(u"Tablet"_s, secretOf('t'), 60);
    make();
    start();
    // The known phone joins through a new offer, so its id is already on record while the secret
    // is not.
    const LinkPairingCode code = service->beginPairing();
    FakePhone peer(port(code.secret), this->phone(code.secret),
                   { Step::send(helloFrame(phone.id, u"Phone"_s)), Step::receiveAll() });
    waitForSession(phone.id);
    // Two records, not three: the new one replaces the old one with the same id. The phone, first
    // dated 50, now stands behind the tablet dated 60.
    ASSERT_EQ(service->pairings().size(), 2);
    EXPECT_EQ(service->pairings().first(), other);
    EXPECT_EQ(service->pairings().last().id, phone.id);
    EXPECT_EQ(service->pairings().last().secret, code.secret);
    // The old secret stops working as soon as the new one is saved; otherwise the phone could be
    // reached under both.
    EXPECT_FALSE(service->isListening(phone.secret));
    EXPECT_TRUE(service->isListening(code.secret));
    EXPECT_EQ(stored(phone.id)->secret, code.secret);
    service->stop();
    peer.join();
}

TEST_F(LinkServiceTest, AKeyringThatRefusesTheSaveLeavesThePhoneUnpaired)
{
    make();
    start();
    const LinkPairingCode code = service->beginPairing();
    // Set only after start(), so the reads before it succeed and the save of the new phone is the
    // call that fails.
    keychain->failure = KeychainStatus::interactionNotAllowed;
    FakePhone peer(port(code.secret), this->phone(code.secret),
                   { Step::send(helloFrame(QUuid::createUuid(), u"Phone"_s)), Step::receiveAll() });
    EXPECT_TRUE(closedByUs(peer.join()));
    // The offer is used up even though the save failed, so showing a code again takes a new
    // beginPairing().
    EXPECT_FALSE(service->pairingCode());
    EXPECT_TRUE(service->pairings().isEmpty());
    EXPECT_EQ(service->lastError(),
              linkErrorMessage(std::make_exception_ptr(KeychainError(KeychainStatus::interactionNotAllowed))));
    // Until the service stops, the offer's listener goes on.
    EXPECT_TRUE(service->isListening(code.secret));
}

TEST_F(LinkServiceTest, ASecondPhoneReplacesTheFirstAndForgettingOneEndsOnlyItsOwn)
{
    const PairedDevice first = pair(u"First"_s, secretOf('1'), 1);
    const PairedDevice second = pair(u"Second"_s, secretOf('2'), 2);
    make();
    start();
    FakePhone one(port(first.secret), phone(first.secret),
                  { Step::send(helloFrame(first.id, u"First"_s)), Step::receiveAll() });
    waitForSession(first.id);
    // The first phone is still connected at this point; admitting the second is what closes it, as
    // its report confirms.
    FakePhone two(port(second.secret), phone(second.secret),
                  { Step::send(helloFrame(second.id, u"Second"_s)), Step::receiveAll() });
    waitForSession(second.id);
    EXPECT_TRUE(closedByUs(one.join()));

    // The first phone's session is already over, so forgetting it takes its record and listener
    // and must leave the second phone's session alone.
    EXPECT_EQ(service->forget(first.id), KeychainStatus::success);
    EXPECT_TRUE(service->session());
    EXPECT_FALSE(stored(first.id));
    EXPECT_FALSE(service->isListening(first.secret));

    // Forgetting the connected phone ends its session too, not just its record and listener.
    EXPECT_EQ(service->forget(second.id), KeychainStatus::success);
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(service->connectedDevice());
    EXPECT_TRUE(service->pairings().isEmpty());
    EXPECT_TRUE(closedByUs(two.join()));
}

TEST_F(LinkServiceTest, LockingKeepsThePairingsAndTheErrorAndUnlockingReadsTheKeyringAgain)
{
    const PairedDevice phone = pair(u"Phone"_s, secretOf('l'), 1);
    make();
    start();
    // The right key with protocol version 7 gets through the handshake and is then refused, which
    // leaves the error that has to survive the lock.
    FakePhone stranger(port(phone.secret), this->phone(phone.secret),
                       { Step::send(helloFrame(phone.id, u"Phone"_s, 7)), Step::receiveAll() });
    stranger.join();
    ASSERT_TRUE(service->lastError());
    const std::optional<QString> error = service->lastError();
    // Opens an offer so that stop() has one to withdraw.
    service->beginPairing();

    service->stop();
    EXPECT_FALSE(service->pairingCode());
    EXPECT_TRUE(service->ports().isEmpty());
    EXPECT_EQ(service->pairings(), QList<PairedDevice> { phone });
    EXPECT_EQ(service->lastError(), error);

    // Deleted behind the service's back while locked.
    keychain->remove({ pairingService, phone.id.toString(QUuid::WithoutBraces).toUpper(), std::nullopt });
    // The second read finds the keychain empty, and that result replaces the pairings kept since
    // the lock, so the listener is not opened again.
    start();
    EXPECT_TRUE(service->pairings().isEmpty());
    EXPECT_FALSE(service->isListening(phone.secret));
}

TEST_F(LinkServiceTest, ALockedKeyringIsNotTakenForNoPairings)
{
    const PairedDevice phone = pair(u"Phone"_s, secretOf('x'), 1);
    make();
    ASSERT_EQ(service->pairings().size(), 1);
    // The read in make() succeeded and found one phone; the one in start() fails. A failed read
    // must leave the known list as it was, as an empty one would look like no phone had ever been
    // paired.
    keychain->failure = KeychainStatus::interactionNotAllowed;
    start();
    EXPECT_EQ(service->pairingStoreStatus(), KeychainStatus::interactionNotAllowed);
    EXPECT_EQ(service->pairings(), QList<PairedDevice> { phone });
}

TEST_F(LinkServiceTest, AHandshakeStillRunningWhenTheVaultLocksIsRefused)
{
    // Has to be in place before make(), which hands the fixture's keychain to the service.
    auto held = std::make_shared<HeldKeychain>();
    keychain = held;
    make();
    start();
    const LinkPairingCode code = service->beginPairing();
    // The loop that follows polls without blocking and keeps processing events, because the
    // service needs this thread's event loop to accept the phone and get as far as saving it.
    FakePhone peer(port(code.secret), phone(code.secret),
                   { Step::send(helloFrame(QUuid::createUuid(), u"Phone"_s)), Step::receiveAll() });
    // The save waits on a worker; the vault locks meanwhile.
    while (!held->entered.tryAcquire())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Stops while the save is held on the worker, and releases it only afterwards, so the save's
    // result is sure to reach a service that has already stopped.
    service->stop();
    held->released.release();
    EXPECT_TRUE(closedByUs(peer.join()));
    // Let the save's outcome arrive.
    waitForFinished(QtConcurrent::run([] {}));
    // Delivers results queued for this thread; without it the checks below could pass simply
    // because the late result had not arrived yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(service->session());
    EXPECT_FALSE(service->connectedDevice());
    EXPECT_TRUE(service->pairings().isEmpty());
}

TEST_F(LinkServiceTest, APeerWithoutAHelloLosesTheConnection)
{
    const PairedDevice phone = pair(u"Phone"_s, secretOf('s'), 1);
    make();
    start();
    // Completes the handshake and then only listens, so the limit of 200 milliseconds set in
    // configuration() is what ends the connection.
    FakePhone quiet(port(phone.secret), this->phone(phone.secret), { Step::receiveAll() });
    EXPECT_TRUE(closedByUs(quiet.join()));
    EXPECT_FALSE(service->session());
}

TEST_F(LinkServiceTest, AStrangersFailedHandshakeLeavesNoTrace)
{
    const PairedDevice phone = pair(u"Phone"_s, secretOf('g'), 1);
    make();
    start();
    FakePhone stranger(port(phone.secret), this->phone(secretOf('h')),
                       { Step::send(helloFrame(phone.id, u"Phone"_s)) });
    EXPECT_FALSE(stranger.join().handshakeDone);
    EXPECT_FALSE(service->lastError());
    EXPECT_FALSE(service->session());
    // A failed handshake must give its place back, or a few strangers could use up the listener's
    // limit and keep the phone out.
    EXPECT_EQ(service->pendingHandshakes(phone.secret), 0);
}

TEST_F(LinkServiceTest, AListenerTakesAtMostFourHandshakesAtOnce)
{
    const PairedDevice phone = pair(u"Phone"_s, secretOf('f'), 1);
    make();
    start();
    // Held through pointers because a StalledClient can be neither copied nor moved.
    std::vector<std::unique_ptr<StalledClient>> stalled;
    // Clients come one at a time, each counted by the service before the next connects. A connect
    // can succeed before the service has accepted it, so without the wait the one turned away
    // might not be the fifth.
    for (int count = 1; count <= LinkService::handshakesPerListener; ++count) {
        stalled.push_back(std::make_unique<StalledClient>(port(phone.secret)));
        while (service->pendingHandshakes(phone.secret) < count)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const StalledClient fifth(port(phone.secret));
    while (!fifth.isClosed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The extra client is closed without being counted, and those already waiting keep their
    // places.
    EXPECT_EQ(service->pendingHandshakes(phone.secret), LinkService::handshakesPerListener);
    for (const auto& client : stalled)
        EXPECT_FALSE(client->isClosed());
    // The lock takes the waiting ones with their listener.
    service->stop();
    // Closing reaches the clients through the event loop, so each is polled until it sees its
    // connection end.
    for (const auto& client : stalled) {
        while (!client->isClosed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

} // namespace link_service_test
