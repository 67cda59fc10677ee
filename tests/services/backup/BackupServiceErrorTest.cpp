#include "services/backup/BackupServiceError.h"

#include "vault/files/AudioListError.h"

#include <gtest/gtest.h>

namespace {

TEST(BackupServiceError, TextsAndTheVaultsDamagedAudioList)
{
    EXPECT_EQ(BackupServiceError(BackupServiceError::vaultLocked).localizedDescription(),
              QStringLiteral("The vault is locked."));

    const BackupServiceError damaged { AudioListError(QStringLiteral("groups.json")) };
    EXPECT_EQ(damaged.code(), BackupServiceError::unreadableAudioMetadata);
    EXPECT_EQ(damaged.payload(), QStringLiteral("groups.json"));
    EXPECT_EQ(damaged.localizedDescription(), QStringLiteral("The audio list groups.json is damaged."));
    EXPECT_EQ(damaged.localizedDescription(), AudioListError(QStringLiteral("groups.json")).localizedDescription());
}

} // namespace
