#pragma once

#include "common/Error.h"
#include "common/Timestamp.h"
#include "vault/crypto/SymmetricKey.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class ArchiveArrival;

// The container's own failures. The texts the user sees for them belong to the backup screens.
class BackupArchiveError : public Error
{
public:
    enum Code
    {
        unsupportedVersion,
        notARarevudozUvevaza,
        corruptArchive,
        implausibleArchive,
        trailingData,
    };
    // `version` is the container version read, for unsupportedVersion.
    explicit BackupArchiveError(Code code, quint32 version = 0)
        : Error("BackupArchiveError", code)
        , m_version(version)
    {
    }

    quint32 version() const noexcept { return m_version; }
    bool operator==(const BackupArchiveError& other) const
    {
        return code() == other.code() && m_version == other.m_version;
    }

private:
    quint32 m_version;
};

// The single-file container a whole vault leaves in: a plaintext header saying how to derive the key,
// then entries of (name, data) sealed separately. Version 2 binds every sealed part to the header
// bytes as stored, its entry's position and its role, so parts cannot be moved; version 1 binds
// nothing. Written in version 2 (version 1 only when a header asks for it), read in both.
//
// Entries are streamed: neither writer nor reader holds an entry's data whole, so an archive of a
// large vault never sits in memory.
namespace BackupArchive {

inline constexpr quint32 maxHeaderLength = 65536;
inline constexpr quint32 maxSealedNameLength = 8192;
inline constexpr qint64 minIterations = 10000;
inline constexpr qint64 maxIterations = 10000000;
inline constexpr qsizetype minSaltSize = 16;
inline constexpr qsizetype maxSaltSize = 64;
inline constexpr qint64 maxEntryCount = 1000000;
inline const char* const kdfAlgorithmName = "PBKDF2-HMAC-SHA256";

const QByteArray& magic();

struct Header
{
    qint64 formatVersion = 2;
    Timestamp createdAt;
    QString appVersion;
    QString kdfAlgorithm = QString::fromLatin1(kdfAlgorithmName);
    qint64 kdfIterations = 210000;
    QByteArray salt;
    qint64 entryCount = 0;
};

struct Preamble
{
    Header header;
    quint32 version = 0;
    // Magic, version, header length and the header bytes exactly as stored.
    QByteArray prefix;
    quint64 bodyOffset = 0;
};

// corruptArchive or implausibleArchive, first failing rule wins.
void validateHeader(const Header& header, qint64 containerVersion);
// Reads from the start of an open descriptor.
Preamble readPreamble(int fileDescriptor);
// Convenience for callers that need the salt and iterations before they can derive the key. With
// `arrival`, waits until the file holds the longest preamble there can be, or all of it.
Preamble readPreamble(const QString& path, const ArchiveArrival* arrival = nullptr);

// One entry's data for the writer: its exact length is known up front, its bytes come in order.
class EntrySource
{
public:
    virtual ~EntrySource() = default;
    virtual quint64 size() const = 0;
    // Fills up to `capacity` bytes; returns how many, 0 only at the end. Throws on failure.
    virtual qsizetype read(char* buffer, qsizetype capacity) = 0;
};
// A source over bytes held in memory (the manifest).
std::unique_ptr<EntrySource> bytesSource(QByteArray bytes);

struct Entry
{
    QString name;
    std::unique_ptr<EntrySource> data;
};
using EntryProvider = std::function<Entry(qint64 index)>;

// Receives each entry while the reader opens it. `append` gets plaintext that is not yet verified:
// the sink holds it provisionally, and only `accept` (after the tag checked out) lets it count.
// After any failure `discard` is called instead and the sink forgets the entry.
class EntrySink
{
public:
    virtual ~EntrySink() = default;
    virtual void begin(const QString& name, quint64 size) = 0;
    virtual void append(QByteArrayView plaintext) = 0;
    virtual void accept() = 0;
    virtual void discard() noexcept = 0;
};
// For archives whose entries are all small enough to take whole: the handler gets each verified
// entry in full. Vault files go through an EntrySink instead.
using EntryHandler = std::function<void(const QString& name, const QByteArray& data)>;

// Opens every entry in file order. BackupArchiveError, BackupCryptoError(wrongPassword) when the
// first part (entry 0's name) does not open, a SystemError, or whatever the sink throws. A part
// that does not open once an earlier one did is damage: corruptArchive. With `arrival`, the file
// may still be arriving: each read waits for its bytes, and an abandoned file fails as
// corruptArchive.
void read(const QString& path, const SymmetricKey& key, EntrySink& sink, const ArchiveArrival* arrival = nullptr);
void read(const QString& path, const SymmetricKey& key, const EntryHandler& handler);

// Writes a complete archive in the header's version with the header's entry count, asking the
// provider for entries 0, 1, … in order. On any failure no file is left at `path`.
void write(const QString& path, const Header& header, const SymmetricKey& key, const EntryProvider& provider);

// Low-level readers on an open descriptor: corruptArchive on a short read.
QByteArray readExactly(int fileDescriptor, qint64 count);
quint32 readUInt32(int fileDescriptor);
quint64 readUInt64(int fileDescriptor);

} // namespace BackupArchive
