#pragma once

#include "platform/keychain/Keychain.h"

#include <QString>

// The keychain item of the vault key. The application writes it; the AutoFill plug-in reads it
// with `query`, so both must name it the same way.
namespace VaultKeyItem {

// The application's identifier, fixed: the plug-in names the application's item, not its own.
inline const QString service = QStringLiteral("net.holmvarde.Moravelle-Mac");
inline const QString account = QStringLiteral("artceykiruiv.hdmsbooxg");
// The group shared with the plug-in; the application's items added without a group land in it.
inline const QString accessGroup = QStringLiteral("Q7K2M9XT4R.net.holmvarde.Moravelle-Mac");
inline const KeychainQuery query { service, account, accessGroup };

} // namespace VaultKeyItem
