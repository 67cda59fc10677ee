#pragma once

#include "common/Json.h"
#include "common/JsonWriter.h"
#include "vault/crypto/SymmetricKey.h"

#include <QString>
#include <optional>

// A file that holds one JSON value sealed under a key: nonce ‖ ciphertext ‖ tag, nothing else.
namespace SealedJsonFile {

// Seals `value` with a fresh nonce and replaces the file whole (0600), so that a reader in another
// process sees the old file or the new one.
void write(const QString& path, const Json::Value& value, const SymmetricKey& key);
// A writer with room around its text for the nonce and the tag, for the `write` below.
JsonWriter makeWriter(qsizetype expectedSize);
// The same for a large value written without a tree: seals the text of a writer from `makeWriter`
// where it stands, so that the writer then holds the sealed form only, and replaces the file.
void write(const QString& path, JsonWriter& writer, const SymmetricKey& key);

// nullopt when there is no file. Throws SystemError when it cannot be read, CipherError when it
// does not open under `key`, Json::JsonError when the opened bytes are not JSON.
std::optional<Json::Value> read(const QString& path, const SymmetricKey& key);

} // namespace SealedJsonFile
