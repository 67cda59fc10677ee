#pragma once

#include "platform/paths/AppPaths.h"
#include "platform/settings/Settings.h"
#include "services/backup/BackupHealth.h"
#include "support/AudioTestSupport.h"
#include "support/TestFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/AudioItem.h"
#include "vault/files/AudioLibrary.h"
#include "vault/files/EncryptedJSONList.h"
#include "vault/records/Note.h"
#include "vault/records/NoteGroup.h"
#include "vault/records/PassGroup.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

inline const QString backupTestPassword = QStringLiteral("recovery-Passw0rd");

// A vault of two groups, a note and one recording (4 items, 1 file) in a real store, unlocked, and the shared backup
// record over settings of the test's own; `chosen` stands for where the user keeps backups.
class BackupTestVault : public AudioTestSupport::VaultFolderTest
{
protected:
    void SetUp() override
    {
        AudioTestSupport::VaultFolderTest::SetUp();
        BackupHealth::resetShared(std::make_unique<BackupHealth>(settings, [](std::optional<Timestamp>) {}));
        context().insert(std::make_shared<PassGroup>(encryptString(QStringLiteral("Work"))));
        const auto notes = std::make_shared<NoteGroup>(std::nullopt);
        context().insert(notes);
        context().insert(std::make_shared<Note>(encryptString(QStringLiteral("Title")),
                                                encryptString(QStringLiteral("Body")), notes));
        context().save();
        saveEncryptedJSONList(
            QList<AudioItem> { { QStringLiteral("R1"), QStringLiteral("Memo"), 2.5, std::nullopt, std::nullopt } },
            AudioLibrary::recordingsFile);
        writeFile(*AudioLibrary::fileURL(QStringLiteral("R1")), encryptData("sound", *currentVaultKey.load()));
    }
    void TearDown() override
    {
        BackupHealth::resetShared();
        AudioTestSupport::VaultFolderTest::TearDown();
    }

    ModelContext& context() { return container->mainContext(); }

    // What exports and restores have in the private temporary folder under a name prefix.
    static QStringList temporaryEntries(const QString& prefix)
    {
        return QDir(AppPaths::tmpDir()).entryList({ prefix + u'*' }, QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir storeFolder;
    std::shared_ptr<ModelContainer> container
        = makeVaultContainer(ModelConfiguration::atPath(storeFolder.filePath(QStringLiteral("Vault.sqlite"))));
    QTemporaryDir settingsFolder;
    Settings settings { settingsFolder.filePath(QStringLiteral("Moravelle.conf")) };
    QTemporaryDir chosen;
};
