// A backup archive comes from wherever the user found the file, or from the phone over the link:
// every byte of it is hostile until its tags check out. Deriving a key at the header's iteration
// count would make every input slow, so the entries are opened under the fixed fuzz key; the seeds
// are sealed under it, which lets inputs past the first tag into the entry loop.
#include "FuzzSupport.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Holds nothing: checks only that the reader keeps the sink's contract.
class DiscardingSink : public BackupArchive::EntrySink
{
public:
    void begin(const QString&, quint64 size) override
    {
        FUZZ_CHECK(!m_open);
        m_open = true;
        ++begun;
        m_declared = size;
        m_appended = 0;
    }
    void append(QByteArrayView plaintext) override
    {
        FUZZ_CHECK(m_open);
        m_appended += static_cast<quint64>(plaintext.size());
        FUZZ_CHECK(m_appended <= m_declared);
    }
    void accept() override
    {
        FUZZ_CHECK(m_open);
        FUZZ_CHECK(m_appended == m_declared);
        m_open = false;
        ++accepted;
        acceptedBytes += m_appended;
    }
    void discard() noexcept override
    {
        FUZZ_CHECK(m_open);
        m_open = false;
    }

    bool open() const { return m_open; }
    // Entries whose name opened.
    qint64 begun = 0;
    qint64 accepted = 0;
    quint64 acceptedBytes = 0;

private:
    bool m_open = false;
    quint64 m_declared = 0;
    quint64 m_appended = 0;
};

class MemoryFile
{
public:
    explicit MemoryFile(const QByteArray& bytes)
        : m_fd(::memfd_create("backup-archive", MFD_CLOEXEC))
    {
        FUZZ_CHECK(m_fd >= 0);
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t written = ::write(m_fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
            FUZZ_CHECK(written > 0);
            at += written;
        }
    }
    ~MemoryFile() { ::close(m_fd); }
    int fd() const { return m_fd; }
    // The reader opens the file by name; this one names the same bytes.
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const MemoryFile file(bytes);

    std::optional<BackupArchive::Preamble> preamble;
    try {
        preamble = BackupArchive::readPreamble(file.fd());
    } catch (const BackupArchiveError&) {
    }
    if (preamble) {
        // The prefix is the file's own bytes, and its header passes the checks again.
        FUZZ_CHECK(preamble->bodyOffset == static_cast<quint64>(preamble->prefix.size()));
        FUZZ_CHECK(bytes.startsWith(preamble->prefix));
        FUZZ_CHECK(preamble->version == 1 || preamble->version == 2);
        BackupArchive::validateHeader(preamble->header, preamble->version);
    }

    DiscardingSink sink;
    bool complete = false;
    try {
        BackupArchive::read(file.path(), fuzzKey(), sink);
        complete = true;
    } catch (const BackupArchiveError&) {
    } catch (const BackupCryptoError& error) {
        // Only the first part can fail as a wrong password: once one opened, a failure is damage.
        FUZZ_CHECK(error.code() == BackupCryptoError::wrongPassword);
        FUZZ_CHECK(sink.begun == 0);
    }
    FUZZ_CHECK(!sink.open());
    // A file whose preamble is refused hands over no entry.
    FUZZ_CHECK(preamble || sink.accepted == 0);
    if (complete) {
        FUZZ_CHECK(preamble);
        FUZZ_CHECK(sink.accepted == preamble->header.entryCount);
        // Each record holds its data and at least the two lengths and two sealed parts' overhead.
        const quint64 leastRecord = 4 + 8 + 2 * BackupCrypto::overhead;
        FUZZ_CHECK(preamble->bodyOffset + sink.acceptedBytes + leastRecord * quint64(sink.accepted)
                   <= static_cast<quint64>(bytes.size()));
    }
    return 0;
}
