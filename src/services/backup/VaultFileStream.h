#pragma once

#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"

#include <QString>
#include <optional>

namespace BackupService {
struct BlobSource;
}

// One vault file's plain bytes, read in order without ever holding the file whole: its length is
// known on opening (the sealed file's size less the seal's overhead, or an older installation's
// unsealed audio file's size), so an archive entry can be written from it as it streams.
//
// What read() gives is not yet authenticated: the seal's tag is checked by the read that reports
// the end (0), and only a stream read to that end has given the file's true bytes. Every failure
// is a BackupServiceError naming the file's owner: missingSourceFile when there is no file,
// unreadableSourceFile when it cannot be read or does not open under the key.
class VaultFileStream : public BackupArchive::EntrySource
{
public:
    // Locates and opens the file as BackupService::readVaultFile does. Keeps a reference to `key`.
    VaultFileStream(const BackupService::BlobSource& source, const SymmetricKey& key);
    ~VaultFileStream() override;
    VaultFileStream(const VaultFileStream&) = delete;
    VaultFileStream& operator=(const VaultFileStream&) = delete;

    quint64 size() const override { return m_size; }
    qsizetype read(char* buffer, qsizetype capacity) override;

private:
    [[noreturn]] void fail() const;
    void readFully(char* buffer, qsizetype count);
    void open(const QString& path, bool sealed, const SymmetricKey& key);

    QString m_description;
    int m_fd = -1;
    std::optional<BackupPartOpener> m_opener;
    quint64 m_size = 0;
    quint64 m_left = 0;
    bool m_ended = false;
};
