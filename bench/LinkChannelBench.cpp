// An archive file of about 1 GB streamed by the device link's channel to the fake phone on this
// machine, beside a raw SSL_write loop that reads the same file in the same chunks and sends the
// same frames with the same cipher, in the same run, the sides taking turns. Prints the median
// rates, their ratio (goal: at least 70%) and the sender's highest peak resident memory above its
// start (goal: under 16 MiB); the
// phone runs in this process and reads one frame at a time, so its share of that peak is one
// frame.
//
//   moravelle_bench_link_channel [MEGABYTES] [ROUNDS]      (1000 and 3 when not given)
//
// The file lies in a temporary folder beside this program and is removed at the end.
#include "services/link/channel/TransferChannel.h"
#include "services/link/pairing/LinkProtocol.h"
#include "services/link/pairing/LinkSecret.h"
#include "support/Completion.h"
#include "support/FakePhone.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslServer>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace LinkChannelBench {

using Clock = std::chrono::steady_clock;

const QByteArray secretBytes = QByteArray(32, '\x42');
// OpenSSL's server callback receives no pointer of ours, so serverKey() takes the key from here.
// It is empty until main() fills it, which must happen before the first raw run.
QByteArray pskKey;

// Kilobytes of a line of /proc/self/status.
long statusKilobytes(const char* field)
{
    // The first line that begins with the field's name wins. The name is passed without its colon,
    // and the + 1 steps over that colon: "VmRSS:   5120 kB" leaves "   5120 kB", of which stol
    // skips the blanks and reads 5120. A field that is not found gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field) + 1));
    }
    return 0;
}

// Starts a new high-water mark of resident memory; returns the resident memory now.
long resetPeak()
{
    // Writing 5 sets the kernel's VmHWM of this process back to its present resident size. The
    // temporary stream is closed at the end of the statement, so the write has gone out before
    // VmRSS is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKilobytes("VmRSS");
}

FakePhone::Options phoneOptions()
{
    FakePhone::Options options;
    options.key = FakePhone::tlsKey(secretBytes);
    return options;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run
{
    // The peak here is growth, VmHWM at the end less the VmRSS that resetPeak() returned, and not
    // an absolute size.
    double seconds = 0;
    std::uint64_t received = 0;
    long peakKilobytes = 0;
};

Run throughChannel(const QString& path)
{
    QSslServer server;
    TransferChannel::parameters(LinkSecret(secretBytes)).applyTo(server);
    // Declared after the server, so it is destroyed before it. The handler below fills it by
    // reference as soon as a handshake starts, and start() may be called only after that.
    std::unique_ptr<TransferChannel> channel;
    QObject::connect(&server, &QSslServer::startedEncryptionHandshake,
                     [&](QSslSocket* socket) { channel = std::make_unique<TransferChannel>(socket); });
    // Port 0 lets the system pick a free port, which serverPort() then hands to the phone.
    server.listen(QHostAddress::LocalHost, 0);
    FakePhone phone(server.serverPort(), phoneOptions(), { FakePhone::Step::countArchive() });
    waitUntil(&server, &QSslServer::startedEncryptionHandshake, [&] { return channel != nullptr; });
    QFuture<void> started = channel->start();
    waitForFinished(started);
    // Waiting on the future itself rethrows an exception stored in it, so a failed start does not
    // go on to be timed.
    started.waitForFinished();

    Run run;
    // Taken once the channel has started, so that neither the handshake's time nor its memory
    // counts; the raw side starts its measurement at the same point.
    const long before = resetPeak();
    const Clock::time_point start = Clock::now();
    QFuture<void> sending = channel->sendFile(path, {});
    waitForFinished(sending);
    sending.waitForFinished();
    // The clock stops only after the phone has been joined, so the time covers the receiving end
    // too and not just handing the bytes to the socket.
    run.received = phone.join().archiveBytes;
    run.seconds = secondsSince(start);
    run.peakKilobytes = statusKilobytes("VmHWM") - before;
    return run;
}

unsigned int serverKey(SSL*, const char* identity, unsigned char* psk, unsigned int maxLength)
{
    // The null test comes first because a string_view cannot be made from a null pointer, and the
    // length test keeps the copy within OpenSSL's buffer. Returning 0 makes the handshake fail.
    if (!identity || std::string_view(identity) != LinkProtocol::pskIdentity || maxLength < unsigned(pskKey.size()))
        return 0;
    std::memcpy(psk, pskKey.constData(), std::size_t(pskKey.size()));
    return unsigned(pskKey.size());
}

bool sendFrame(SSL* ssl, std::uint8_t type, const char* payload, std::size_t length)
{
    // One byte of type, then the payload's length without the header, highest byte first: 65536
    // becomes 0, 1, 0, 0.
    const unsigned char header[5] = { type, std::uint8_t(length >> 24), std::uint8_t(length >> 16),
                                      std::uint8_t(length >> 8), std::uint8_t(length) };
    // Header and payload are joined so that one SSL_write carries the whole frame, at the price of
    // a copy per frame. With a length of 0 only the header goes out.
    QByteArray frame(reinterpret_cast<const char*>(header), 5);
    frame.append(payload, qsizetype(length));
    return SSL_write(ssl, frame.constData(), int(frame.size())) == int(frame.size());
}

Run throughRawSsl(const QString& path, qint64 size)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket already listens here, so the phone's connection can wait in the backlog until
    // accept() takes it. The port was left at 0 for bind() and read back by getsockname().
    FakePhone phone(ntohs(address.sin_port), phoneOptions(), { FakePhone::Step::countArchive() });
    const int descriptor = ::accept(listener, nullptr, nullptr);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // Both bounds are pinned to TLS 1.2 because SSL_CTX_set_cipher_list() does not govern the
    // suites of TLS 1.3.
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(context, "PSK-AES128-GCM-SHA256");
    SSL_CTX_set_psk_server_callback(context, serverKey);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, descriptor);
    Run run;
    // A failed handshake returns a Run with 0 bytes received, which main() counts as an incomplete
    // transfer.
    if (SSL_accept(ssl) != 1) {
        std::fprintf(stderr, "raw handshake failed\n");
    } else {
        const long before = resetPeak();
        const Clock::time_point start = Clock::now();
        const QByteArray sizeText = QByteArray::number(size);
        // The opening frame carries the file's size as decimal digits; frames of type 4 then carry
        // the content and an empty one of type 5 ends it.
        sendFrame(ssl, 3, sizeText.constData(), std::size_t(sizeText.size()));
        const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QByteArray chunk(TransferChannel::chunkSize, Qt::Uninitialized);
        for (;;) {
            qsizetype filled = 0;
            // read() may return less than asked, so the chunk is filled up before it is sent; only
            // the last frame can be shorter than chunkSize.
            while (filled < chunk.size()) {
                const ssize_t count = ::read(file, chunk.data() + filled, std::size_t(chunk.size() - filled));
                if (count <= 0)
                    break;
                filled += count;
            }
            if (filled == 0)
                break;
            sendFrame(ssl, 4, chunk.constData(), std::size_t(filled));
        }
        ::close(file);
        sendFrame(ssl, 5, nullptr, 0);
        SSL_shutdown(ssl);
        ::close(descriptor);
        run.received = phone.join().archiveBytes;
        run.seconds = secondsSince(start);
        run.peakKilobytes = statusKilobytes("VmHWM") - before;
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(listener);
    return run;
}

} // namespace LinkChannelBench

using namespace LinkChannelBench;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000;
    const qint64 size = megabytes * 1'000'000;
    // Must precede the rounds, since the first of them is a raw run.
    pskKey = FakePhone::tlsKey(secretBytes);

    QTemporaryDir directory(QCoreApplication::applicationDirPath() + QStringLiteral("/link-bench-XXXXXX"));
    const QString path = directory.filePath(QStringLiteral("archive.moravelle"));
    {
        // The inner scope closes the file, and so flushes it, before either side reads it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + 7);
        // The last write is cut to fit: 1,000,000,000 bytes take 953 whole blocks of 1,048,576 and
        // a final 707,072 bytes.
        for (qint64 written = 0; written < size; written += block.size())
            file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }

    // At least one round, even for text that is not a number, because summary() indexes into the
    // runs and needs one.
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    std::vector<Run> raws;
    std::vector<Run> channels;
    // The first raw run also warms the page cache; then the sides take turns.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            raws.push_back(throughRawSsl(path, size));
            channels.push_back(throughChannel(path));
        } else {
            channels.push_back(throughChannel(path));
            raws.push_back(throughRawSsl(path, size));
        }
    }
    const auto rate = [](const Run& run) { return double(run.received) / 1e6 / run.seconds; };
    // The run of median rate, and the highest peak of all runs.
    const auto summary = [&](std::vector<Run> runs) {
        std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return rate(a) < rate(b); });
        // With 3 runs this is index 1, the middle one; with 4 it is index 2, the faster of the
        // middle two.
        Run median = runs[runs.size() / 2];
        for (const Run& run : runs)
            median.peakKilobytes = std::max(median.peakKilobytes, run.peakKilobytes);
        return median;
    };
    const Run raw = summary(raws);
    const Run channel = summary(channels);
    std::printf("file                %lld MB, %d rounds, medians\n", static_cast<long long>(megabytes), rounds);
    std::printf("raw SSL_write       %8.1f MB/s  (%.2f s, %llu bytes, peak +%ld KiB)\n", rate(raw), raw.seconds,
                static_cast<unsigned long long>(raw.received), raw.peakKilobytes);
    std::printf("TransferChannel     %8.1f MB/s  (%.2f s, %llu bytes, peak +%ld KiB)\n", rate(channel), channel.seconds,
                static_cast<unsigned long long>(channel.received), channel.peakKilobytes);
    std::printf("channel / raw       %8.1f %%   (goal: at least 70 %%)\n", 100.0 * rate(channel) / rate(raw));
    std::printf("channel peak memory %8.1f MiB (goal: under 16 MiB)\n", channel.peakKilobytes / 1024.0);
    const auto whole = [&](const std::vector<Run>& runs) {
        return std::all_of(runs.begin(), runs.end(), [&](const Run& run) { return run.received == quint64(size); });
    };
    // The exit code tells only whether every run delivered the file's full size; a missed goal
    // does not change it.
    return whole(raws) && whole(channels) ? 0 : 1;
}
