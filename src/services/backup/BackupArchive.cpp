/*
 * Writes and reads a single-file archive: a plaintext preamble, then one record per entry holding
 * a sealed name and sealed data, each preceded by its length. On reading, the preamble is parsed
 * and checked first, because its prefix feeds the associated data of version 2 parts and its entry
 * count drives the loop. Entry data moves in chunks of at most 1 MiB, from an EntrySource through
 * a BackupPartSealer into the file, and back through a BackupPartOpener into an EntrySink. A
 * running file offset ties together the length checks, the waiting for an arriving file and the
 * final size check.
 */
#include "services/backup/BackupArchive.h"

#include "common/Json.h"
#include "common/ScopedWipe.h"
#include "common/SecureWipe.h"
#include "services/backup/ArchiveArrival.h"
#include "services/backup/BackupCrypto.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupArchive {

namespace {

// Large enough to keep the cipher and the disk busy, small enough that memory stays flat.
constexpr qsizetype chunkSize = 1 << 20;
// Magic, version, header length and the longest header allowed.
constexpr quint64 longestPreamble = 16 + 4 + 4 + maxHeaderLength;

// Stores the lowest byte first whatever the machine's own byte order: 0x01020304 becomes 04 03 02
// 01. readUInt32 has to undo exactly this.
void appendUInt32(QByteArray& bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>((value >> shift) & 0xff));
}

void appendUInt64(QByteArray& bytes, quint64 value)
{
    for (int shift = 0; shift < 64; shift += 8)
        bytes.append(static_cast<char>((value >> shift) & 0xff));
}

// Builds the bytes that a part's tag covers in addition to its ciphertext. Writer and reader must
// build the same ones, or the part does not open. For the data of entry 3 in version 2 they are
// the prefix, then 03 00 00 00, then 01; for the name of that entry the last byte is 00.
QByteArray associatedData(quint32 version, const QByteArray& prefix, quint32 index, char partTag)
{
    // Version 1 parts are sealed without associated data, so anything but an empty result here
    // would make those archives unreadable.
    if (version == 1)
        return {};
    QByteArray bytes = prefix;
    appendUInt32(bytes, index);
    bytes.append(partTag);
    return bytes;
}

// Owns a file descriptor and closes it on every way out of a scope, exceptions included. Copying
// is disabled because two owners would close the same number twice, and the second close could hit
// a file opened in between.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Marks the descriptor as closed, so that the destructor does nothing after the explicit
        // close in write().
        m_fd = -1;
    }

private:
    int m_fd;
};

// Loops because read() may deliver fewer bytes than asked for. The buffer must have room for the
// full count.
void readInto(int fd, char* buffer, qint64 count)
{
    while (count > 0) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(count));
        if (got < 0) {
            // A signal came before any byte was transferred, so the same call can simply be
            // repeated.
            if (errno == EINTR)
                continue;
            throw SystemError(QStringLiteral("read"), QStringLiteral("the backup archive"), errno);
        }
        // End of file while bytes are still owed means that the archive is cut short.
        if (got == 0)
            throw BackupArchiveError(BackupArchiveError::corruptArchive);
        buffer += got;
        count -= got;
    }
}

// Resumes after a partial write at the first byte not yet taken: if 600 of 1000 bytes go out, the
// next round offers the remaining 400.
void writeAll(int fd, const QString& path, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(QStringLiteral("write"), path, errno);
        }
        data += written;
        left -= written;
    }
}

// Requires each field to be present and of its type, but does not judge the values; validateHeader
// does that afterwards.
Header decodeHeader(QByteArrayView bytes)
{
    try {
        const Json::Value object = Json::decode(bytes);
        if (!object.is_object())
            throw BackupArchiveError(BackupArchiveError::corruptArchive);
        Header header;
        header.formatVersion = Json::required(Json::integer(object, "formatVersion"), "formatVersion");
        header.createdAt = Json::required(Json::date(object, "createdAt"), "createdAt");
        header.appVersion = Json::required(Json::string(object, "appVersion"), "appVersion");
        header.kdfAlgorithm = Json::required(Json::string(object, "kdfAlgorithm"), "kdfAlgorithm");
        header.kdfIterations = Json::required(Json::integer(object, "kdfIterations"), "kdfIterations");
        header.salt = Json::required(Json::data(object, "salt"), "salt");
        header.entryCount = Json::required(Json::integer(object, "entryCount"), "entryCount");
        return header;
    } catch (const Json::JsonError&) {
        // Callers see one kind of failure for a damaged header and need not know that it is stored
        // as JSON.
        throw BackupArchiveError(BackupArchiveError::corruptArchive);
    }
}

// The key names must stay the same as those decodeHeader requires, or a written archive could not
// be read back.
QByteArray encodeHeader(const Header& header)
{
    Json::Value object = Json::Value::object();
    Json::put(object, "formatVersion", header.formatVersion);
    Json::put(object, "createdAt", header.createdAt);
    Json::put(object, "appVersion", header.appVersion);
    Json::put(object, "kdfAlgorithm", header.kdfAlgorithm);
    Json::put(object, "kdfIterations", header.kdfIterations);
    Json::put(object, "salt", header.salt);
    Json::put(object, "entryCount", header.entryCount);
    return Json::encode(object);
}

// Shared by writer and reader. The reader passes the header bytes as stored instead of encoding
// the parsed header again, since a different spelling of the same JSON would change the associated
// data and version 2 parts would no longer open.
QByteArray buildPrefix(quint32 version, const QByteArray& headerBytes)
{
    QByteArray prefix = magic();
    appendUInt32(prefix, version);
    appendUInt32(prefix, static_cast<quint32>(headerBytes.size()));
    prefix.append(headerBytes);
    return prefix;
}

class BytesSource : public EntrySource
{
public:
    explicit BytesSource(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }
    quint64 size() const override { return static_cast<quint64>(m_bytes.size()); }
    qsizetype read(char* buffer, qsizetype capacity) override
    {
        // At the end of the bytes this becomes 0, which is how the writer learns that the source
        // is spent.
        const qsizetype count = std::min(capacity, m_bytes.size() - m_position);
        std::copy_n(m_bytes.constData() + m_position, count, buffer);
        m_position += count;
        return count;
    }

private:
    QByteArray m_bytes;
    qsizetype m_position = 0;
};

// Collects one entry at a time and passes it on once it is verified. The handler is held by
// reference, so it has to outlive the sink.
class WholeEntrySink : public EntrySink
{
public:
    explicit WholeEntrySink(const EntryHandler& handler)
        : m_handler(handler)
    {
    }
    ~WholeEntrySink() override { secureWipe(m_data); }
    void begin(const QString& name, quint64 size) override
    {
        m_name = name;
        // Clears what an earlier entry left. Reserving the full size next keeps the appends from
        // reallocating, which would leave unwiped copies of plaintext in freed memory.
        secureWipe(m_data);
        // The size is bounded by the file's own, which the reader checked.
        m_data.reserve(static_cast<qsizetype>(size));
    }
    void append(QByteArrayView plaintext) override { m_data.append(plaintext); }
    void accept() override
    {
        m_handler(m_name, m_data);
        // When the handler throws, this line is skipped and the destructor does the wiping.
        secureWipe(m_data);
    }
    void discard() noexcept override { secureWipe(m_data); }

private:
    const EntryHandler& m_handler;
    QString m_name;
    QByteArray m_data;
};

// The chunk buffers of one read, kept from entry to entry: allocating, faulting in and wiping a
// fresh pair for every entry cost the reader more than opening the entries did. They grow to the
// largest chunk met; the plaintext is wiped before a buffer grows and when the read ends.
class ChunkBuffers
{
public:
    ChunkBuffers() = default;
    ChunkBuffers(const ChunkBuffers&) = delete;
    ChunkBuffers& operator=(const ChunkBuffers&) = delete;
    ~ChunkBuffers() { secureWipe(m_plain); }

    // Both buffers have the same size, so checking one is enough. For entries of 300 bytes, 5 MiB
    // and 10 bytes the requests are 300, 1 MiB and 10: the buffers grow twice and the last entry
    // reuses them.
    void fit(qsizetype size)
    {
        if (m_cipher.size() >= size)
            return;
        secureWipe(m_plain);
        m_cipher = QByteArray(size, Qt::Uninitialized);
        m_plain = QByteArray(size, Qt::Uninitialized);
    }
    char* cipher() { return m_cipher.data(); }
    char* plain() { return m_plain.data(); }

private:
    QByteArray m_cipher;
    QByteArray m_plain;
};

// Waits, when the file is still arriving, until it holds the bytes up to an offset; a file that
// will never be whole reads as one cut short.
class Arrival
{
public:
    explicit Arrival(const ArchiveArrival* arrival)
        : m_arrival(arrival)
    {
    }
    // The end is an absolute offset from the start of the file, not a number of further bytes.
    // Without an arrival the file is taken as complete and nothing waits.
    void need(quint64 end) const
    {
        if (m_arrival && !m_arrival->waitFor(end))
            throw BackupArchiveError(BackupArchiveError::corruptArchive);
    }
    void needCompletion() const
    {
        if (m_arrival && !m_arrival->waitForCompletion())
            throw BackupArchiveError(BackupArchiveError::corruptArchive);
    }

private:
    const ArchiveArrival* m_arrival;
};

// Runs the opening of one sealed part. A part that does not open is taken for a wrong password
// only while no part has opened yet: once one has, the key is right and the failure is damage (or
// a part moved out of its place).
template<typename Open> auto openPart(bool opened, Open open)
{
    try {
        return open();
    } catch (const BackupCryptoError& error) {
        // If entry 0's name does not open, wrongPassword passes through unchanged. If that name
        // opened and the data after it does not, the same error becomes corruptArchive.
        if (opened && error.code() == BackupCryptoError::wrongPassword)
            throw BackupArchiveError(BackupArchiveError::corruptArchive);
        throw;
    }
}

// Opens one sealed data part of `sealedSize` bytes from `fd`, handing unverified plaintext to the
// sink and accepting it only once the tag checks out.
void openData(int fd, quint64 sealedSize, const SymmetricKey& key, const QByteArray& aad, const QString& name,
              EntrySink& sink, ChunkBuffers& buffers, const Arrival& arrival, quint64 start)
{
    // A part this short cannot hold a nonce and a tag. It has to be turned away before the
    // subtraction below, which is unsigned and would wrap round to an enormous length. The
    // caller's openPart turns this error into corruptArchive.
    if (sealedSize < static_cast<quint64>(BackupCrypto::overhead)) {
        arrival.need(start + sealedSize);
        readExactly(fd, static_cast<qint64>(sealedSize));
        throw BackupCryptoError(BackupCryptoError::wrongPassword);
    }
    arrival.need(start + BackupCrypto::nonceSize);
    const QByteArray nonce = readExactly(fd, BackupCrypto::nonceSize);
    BackupPartOpener opener(key, nonce, aad);
    // What remains is ciphertext alone, and in GCM that is as long as the plaintext, so the same
    // number serves as the size announced to the sink.
    quint64 left = sealedSize - BackupCrypto::overhead;
    quint64 position = start + BackupCrypto::nonceSize;
    // Stands before the try block: a sink whose begin throws gets no discard call.
    sink.begin(name, left);
    try {
        buffers.fit(static_cast<qsizetype>(std::min<quint64>(left, chunkSize)));
        while (left > 0) {
            const qsizetype count = static_cast<qsizetype>(std::min<quint64>(left, chunkSize));
            position += static_cast<quint64>(count);
            // Waits for one chunk at a time, so entries can be opened while later parts of the
            // file are still on their way.
            arrival.need(position);
            readInto(fd, buffers.cipher(), count);
            opener.update(QByteArrayView(buffers.cipher(), count), buffers.plain());
            sink.append(QByteArrayView(buffers.plain(), count));
            left -= static_cast<quint64>(count);
        }
        arrival.need(position + BackupCrypto::tagSize);
        opener.finish(readExactly(fd, BackupCrypto::tagSize));
    } catch (...) {
        // Covers read errors, an abandoned arrival, a failing tag and errors from the sink's own
        // append; in each case the plaintext handed over so far must not count.
        sink.discard();
        throw;
    }
    // Reached only after finish() has verified the tag. It is outside the try block, so a sink
    // that throws from accept is not told to discard as well.
    sink.accept();
}

void removeQuietly(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

} // namespace

// The length is part of the format: longestPreamble counts 16 bytes for it, and readPreamble reads
// as many bytes as this array holds.
const QByteArray& magic()
{
    static const QByteArray bytes = QByteArrayLiteral("RAREVUDOZUVEVAZA");
    return bytes;
}

// Used by both directions, so the writer refuses what the reader would refuse. The limits are
// inclusive: a salt of 16 bytes passes and one of 15 fails.
void validateHeader(const Header& header, qint64 containerVersion)
{
    // The version is stored twice, in front of the header and inside it, and the two have to
    // agree.
    if (header.formatVersion != containerVersion)
        throw BackupArchiveError(BackupArchiveError::corruptArchive);
    if (header.kdfAlgorithm != QLatin1String(kdfAlgorithmName) || header.kdfIterations < minIterations
        || header.kdfIterations > maxIterations || header.salt.size() < minSaltSize || header.salt.size() > maxSaltSize
        || header.entryCount < 1 || header.entryCount > maxEntryCount)
        throw BackupArchiveError(BackupArchiveError::implausibleArchive);
}

// Allocates the whole count before reading, so a length taken from the file must be checked
// against a limit before it gets here, as the callers do for the header and the sealed name.
QByteArray readExactly(int fileDescriptor, qint64 count)
{
    if (count < 0)
        throw BackupArchiveError(BackupArchiveError::corruptArchive);
    if (count == 0)
        return {};
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    readInto(fileDescriptor, bytes.data(), count);
    return bytes;
}

quint32 readUInt32(int fileDescriptor)
{
    const QByteArray bytes = readExactly(fileDescriptor, 4);
    quint32 value = 0;
    // Starts with the last byte, which is the most significant one: 04 03 02 01 gives 0x01020304.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[i]);
    return value;
}

quint64 readUInt64(int fileDescriptor)
{
    const QByteArray bytes = readExactly(fileDescriptor, 8);
    quint64 value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[i]);
    return value;
}

// Checks run in file order, and each length is checked before it is used. On return the descriptor
// stands at the first entry's record, where read() carries on without seeking.
Preamble readPreamble(int fileDescriptor)
{
    if (::lseek(fileDescriptor, 0, SEEK_SET) < 0)
        throw SystemError(QStringLiteral("seek in"), QStringLiteral("the backup archive"), errno);
    if (readExactly(fileDescriptor, magic().size()) != magic())
        throw BackupArchiveError(BackupArchiveError::notARarevudozUvevaza);
    const quint32 version = readUInt32(fileDescriptor);
    if (version != 1 && version != 2)
        throw BackupArchiveError(BackupArchiveError::unsupportedVersion, version);
    const quint32 length = readUInt32(fileDescriptor);
    if (length < 1 || length > maxHeaderLength)
        throw BackupArchiveError(BackupArchiveError::implausibleArchive);
    const QByteArray headerBytes = readExactly(fileDescriptor, length);
    Preamble preamble;
    preamble.header = decodeHeader(headerBytes);
    validateHeader(preamble.header, version);
    preamble.version = version;
    preamble.prefix = buildPrefix(version, headerBytes);
    // With a header of 200 bytes this is 16 + 4 + 4 + 200 = 224.
    preamble.bodyOffset = static_cast<quint64>(preamble.prefix.size());
    return preamble;
}

Preamble readPreamble(const QString& path, const ArchiveArrival* arrival)
{
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw SystemError(QStringLiteral("open"), path, errno);
    // The header's real length is not known yet, so this asks for the most a preamble can take,
    // 65560 bytes.
    Arrival(arrival).need(longestPreamble);
    return readPreamble(file.get());
}

std::unique_ptr<EntrySource> bytesSource(QByteArray bytes)
{
    return std::make_unique<BytesSource>(std::move(bytes));
}

// Walks the records in order with a single descriptor. The offset is kept by hand next to the
// descriptor's own position, and the two must advance together, since the waits and length checks
// rely on the offset alone.
void read(const QString& path, const SymmetricKey& key, EntrySink& sink, const ArchiveArrival* arriving)
{
    const Descriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw SystemError(QStringLiteral("open"), path, errno);
    struct stat status
    {
    };
    if (::fstat(file.get(), &status) != 0)
        throw SystemError(QStringLiteral("read"), path, errno);
    // While a file is arriving, its size on disk covers just what has landed so far, so the size
    // has to come from the arrival.
    const quint64 fileSize = arriving ? arriving->size() : static_cast<quint64>(status.st_size);
    const Arrival arrival(arriving);

    arrival.need(longestPreamble);
    const Preamble preamble = readPreamble(file.get());
    ChunkBuffers buffers;
    quint64 offset = preamble.bodyOffset;
    for (qint64 index = 0; index < preamble.header.entryCount; ++index) {
        const auto entryIndex = static_cast<quint32>(index);
        arrival.need(offset + 4);
        const quint32 nameLength = readUInt32(file.get());
        // Checked before readExactly allocates the name. The limit applies to the sealed form,
        // nonce and tag included.
        if (nameLength > maxSealedNameLength)
            throw BackupArchiveError(BackupArchiveError::implausibleArchive);
        arrival.need(offset + 4 + nameLength + 8);
        const QByteArray sealedName = readExactly(file.get(), nameLength);
        const quint64 dataLength = readUInt64(file.get());
        // Now points at the sealed data. The check that follows compares the offset with the file
        // size first, because fileSize - offset is unsigned and would wrap if the offset were
        // larger.
        offset += 4 + nameLength + 8;
        // Before any read of the data, so that a forged length never allocates or reads far.
        if (offset > fileSize || dataLength > fileSize - offset)
            throw BackupArchiveError(BackupArchiveError::corruptArchive);

        // Only the first name is opened with no earlier success behind it, so only there can a
        // failure mean a wrong password.
        const QByteArray nameBytes = openPart(index > 0, [&] {
            return BackupPartOpener::open(sealedName, key,
                                          associatedData(preamble.version, preamble.prefix, entryIndex, 0));
        });
        // fromUtf8 would silently put replacement characters in place of invalid bytes and so
        // change the name.
        if (!QUtf8StringView(nameBytes).isValidUtf8())
            throw BackupArchiveError(BackupArchiveError::corruptArchive);
        const QString name = QString::fromUtf8(nameBytes);
        // The name just opened.
        openPart(true, [&] {
            openData(file.get(), dataLength, key, associatedData(preamble.version, preamble.prefix, entryIndex, 1),
                     name, sink, buffers, arrival, offset);
        });
        offset += dataLength;
    }
    // The checks in the loop keep the offset from passing the file size, so a difference means
    // extra bytes after the last entry.
    if (offset != fileSize)
        throw BackupArchiveError(BackupArchiveError::trailingData);
    // Having read all the bytes is not enough: an arrival that ends in failure still fails the
    // read.
    arrival.needCompletion();
}

// Takes complete files only, as it passes no arrival on.
void read(const QString& path, const SymmetricKey& key, const EntryHandler& handler)
{
    WholeEntrySink sink(handler);
    read(path, key, sink);
}

void write(const QString& path, const Header& header, const SymmetricKey& key, const EntryProvider& provider)
{
    // Comes before the narrowing cast to quint32 further down, so that only 1 or 2 reaches it.
    if (header.formatVersion != 1 && header.formatVersion != 2)
        throw BackupArchiveError(BackupArchiveError::unsupportedVersion, static_cast<quint32>(header.formatVersion));
    // An archive that no reader would take is a failure now, not at restore time.
    validateHeader(header, header.formatVersion);
    const QByteArray headerBytes = encodeHeader(header);
    if (headerBytes.size() > static_cast<qsizetype>(maxHeaderLength))
        throw BackupArchiveError(BackupArchiveError::implausibleArchive);
    const auto version = static_cast<quint32>(header.formatVersion);
    const QByteArray prefix = buildPrefix(version, headerBytes);

    // Failures before this point leave an existing file at the path untouched. From here on its
    // old content is gone, and a failure removes the file. The mode lets only the owner read and
    // write a newly created archive.
    Descriptor file(::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw BackupArchiveError(BackupArchiveError::corruptArchive);
    try {
        writeAll(file.get(), path, prefix);
        QByteArray plain(chunkSize, Qt::Uninitialized);
        QByteArray cipher(chunkSize, Qt::Uninitialized);
        const ScopedWipe wipePlain([&] { secureWipe(plain); });
        for (qint64 index = 0; index < header.entryCount; ++index) {
            const auto entryIndex = static_cast<quint32>(index);
            // The entry lives for one round, so its source is released before the provider is
            // asked for the next one.
            Entry entry = provider(index);
            if (!entry.data)
                throw BackupArchiveError(BackupArchiveError::corruptArchive);
            const QByteArray nameBytes = entry.name.toUtf8();
            const QByteArray sealedName
                = BackupCrypto::seal(nameBytes, key, associatedData(version, prefix, entryIndex, 0));
            if (sealedName.size() > static_cast<qsizetype>(maxSealedNameLength))
                throw BackupArchiveError(BackupArchiveError::implausibleArchive);
            // The length goes into the file before the data does, so the source must deliver
            // exactly this many bytes; the loop and the extra read after it enforce that.
            const quint64 plainSize = entry.data->size();
            QByteArray record;
            appendUInt32(record, static_cast<quint32>(sealedName.size()));
            record.append(sealedName);
            // The stated length counts nonce, ciphertext and tag, which is what read() expects
            // when it adds it to its offset.
            appendUInt64(record, plainSize + BackupCrypto::overhead);

            BackupPartSealer sealer(key, associatedData(version, prefix, entryIndex, 1));
            record.append(sealer.nonce());
            writeAll(file.get(), path, record);
            quint64 left = plainSize;
            while (left > 0) {
                const qsizetype want = static_cast<qsizetype>(std::min<quint64>(left, chunkSize));
                const qsizetype got = entry.data->read(plain.data(), want);
                // A source that ends early would leave a record shorter than its stated length.
                if (got <= 0 || got > want)
                    throw BackupArchiveError(BackupArchiveError::corruptArchive);
                sealer.update(QByteArrayView(plain).first(got), cipher.data());
                writeAll(file.get(), path, QByteArrayView(cipher).first(got));
                left -= static_cast<quint64>(got);
            }
            // Nor may it hold more than it promised.
            if (entry.data->read(plain.data(), 1) != 0)
                throw BackupArchiveError(BackupArchiveError::corruptArchive);
            // The tag depends on all of the ciphertext, so it can only go last.
            writeAll(file.get(), path, sealer.finish());
        }
        // Pushes the data to the disk and brings up write errors that the system had held back,
        // while the file can still be removed.
        if (::fsync(file.get()) != 0)
            throw SystemError(QStringLiteral("write"), path, errno);
        file.close();
    } catch (...) {
        file.close();
        removeQuietly(path);
        throw;
    }
}

} // namespace BackupArchive
