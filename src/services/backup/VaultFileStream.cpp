/*
 * Streams one vault file's plain bytes, decrypting as it reads. The constructor turns the source
 * into a path, and open() leaves the descriptor just past the nonce, with m_opener started and
 * m_left set to the plain length. read() then draws m_left down to 0 and checks the tag that
 * follows the ciphertext. A plain file leaves m_opener empty, which is how read() tells the two
 * apart.
 */
#include "services/backup/VaultFileStream.h"

#include "platform/paths/AppPaths.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/PageImageStore.h"
#include "vault/files/PhotoFileStore.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

VaultFileStream::VaultFileStream(const BackupService::BlobSource& source, const SymmetricKey& key)
    : m_description(source.itemDescription)
{
    using CT = BackupManifest::ContentType;
    if (source.contentType == CT::audio) {
        const std::optional<QString> sealed = AudioLibrary::fileURL(source.fileName);
        if (!sealed)
            throw BackupServiceError(BackupServiceError::missingSourceFile, m_description);
        open(*sealed, true, key);
        // Reached only when the sealed file does not exist: a sealed file that is there but
        // unreadable has already thrown, so it is never passed over for the plain one.
        if (m_fd < 0)
            open(AppPaths::vaultDir() + u'/' + source.fileName + QStringLiteral(".m4a"), false, key);
    } else {
        QString path;
        try {
            path = source.contentType == CT::document
                ? documentImageURL(source.fileName)
                : photoFileURL(source.fileName, source.contentType == CT::photoThumbnail);
        } catch (const Error&) {
            throw BackupServiceError(BackupServiceError::missingSourceFile, m_description);
        }
        open(path, true, key);
    }
    if (m_fd < 0)
        throw BackupServiceError(BackupServiceError::missingSourceFile, m_description);
}

VaultFileStream::~VaultFileStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Leaves m_fd at -1 when there is no file at `path`, so that the caller can look elsewhere.
void VaultFileStream::open(const QString& path, bool sealed, const SymmetricKey& key)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        // Only an absent file returns quietly; a refused permission, for example, counts as
        // unreadable.
        if (errno == ENOENT)
            return;
        fail();
    }
    struct stat status
    {
    };
    // Asked of the descriptor, not the path, so that type and size belong to the file being read.
    // A directory can be opened read-only too, hence the type check.
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode))
        fail();
    const auto fileSize = static_cast<quint64>(status.st_size);
    if (!sealed) {
        m_size = fileSize;
    } else {
        // Without this the unsigned subtraction would wrap: a file one byte too short would get a
        // size of 2^64 - 1. A file of exactly the overhead is valid and holds 0 plain bytes.
        if (fileSize < static_cast<quint64>(BackupCrypto::overhead))
            fail();
        m_size = fileSize - BackupCrypto::overhead;
        QByteArray nonce(BackupCrypto::nonceSize, Qt::Uninitialized);
        readFully(nonce.data(), nonce.size());
        try {
            m_opener.emplace(key, nonce, QByteArrayView());
        } catch (const Error&) {
            fail();
        }
    }
    m_left = m_size;
}

void VaultFileStream::fail() const
{
    throw BackupServiceError(BackupServiceError::unreadableSourceFile, m_description);
}

// A file that ends early was changed under us or is damaged: either way it cannot be read.
void VaultFileStream::readFully(char* buffer, qsizetype count)
{
    while (count > 0) {
        const ssize_t got = ::read(m_fd, buffer, static_cast<size_t>(count));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail();
        buffer += got;
        count -= got;
    }
}

qsizetype VaultFileStream::read(char* buffer, qsizetype capacity)
{
    if (m_left == 0) {
        // m_ended lets the tag be read and checked once; further calls after the end just return
        // 0. An empty sealed file gets its check on the first call.
        if (!m_ended && m_opener) {
            QByteArray tag(BackupCrypto::tagSize, Qt::Uninitialized);
            readFully(tag.data(), tag.size());
            try {
                m_opener->finish(tag);
            } catch (const Error&) {
                fail();
            }
        }
        m_ended = true;
        return 0;
    }
    // With 10 bytes left and a capacity of 4, successive calls return 4, 4, 2 and then 0. The
    // limit also keeps the tag's bytes out of the plaintext.
    const auto count = static_cast<qsizetype>(std::min<quint64>(m_left, static_cast<quint64>(capacity)));
    readFully(buffer, count);
    if (m_opener) {
        try {
            // In place: the cipher allows its input and output to be the same bytes.
            m_opener->update(QByteArrayView(buffer, count), buffer);
        } catch (const Error&) {
            fail();
        }
    }
    m_left -= static_cast<quint64>(count);
    return count;
}
