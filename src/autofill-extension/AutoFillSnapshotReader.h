#pragma once

#include "credentials/autofill/AutoFillCredential.h"

#include <QList>

class AutoFillSharedStore;
class SymmetricKey;

// The plug-in's one reading of the snapshot that the application left in the shared folder.
namespace AutoFillSnapshotReader {

// The logins in the order of the file. Throws AutoFillStoreError (disabled, missingSnapshot,
// unsupportedVersion), SystemError when the file cannot be read, CipherError when it is too short
// or does not open under `key`, Json::JsonError when the opened text is no snapshot.
QList<AutoFillCredential> loadCredentials(AutoFillSharedStore& store, const SymmetricKey& key);

} // namespace AutoFillSnapshotReader
