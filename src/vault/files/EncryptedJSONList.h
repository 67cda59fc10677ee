#pragma once

#include "common/Json.h"
#include "vault/crypto/SymmetricKey.h"
#include "vault/files/AudioListError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The sealed JSON list files in the vault folder (the audio lists): one JSON array, sealed under
// the vault key. `T` provides `toJson()` and a static `fromJson(const Json::Value&)`.
namespace EncryptedJSONList {

// The path of a list file in the vault folder.
QString path(const QString& fileName);

// The array in the named file; nullopt when there is no such file. Anything else that keeps the
// array from being read (an unreadable file, a locked vault, a wrong key, bad JSON, no array)
// throws AudioListError with the file name.
std::optional<Json::Value> readArray(const QString& fileName);
// The same under the given key.
std::optional<Json::Value> readArray(const QString& fileName, const SymmetricKey& key);

// The list that the array holds; AudioListError with the file name when it cannot be decoded.
template<typename T> QList<T> decodeList(const std::optional<Json::Value>& array, const QString& fileName)
{
    QList<T> list;
    if (!array)
        return list;
    list.reserve(static_cast<qsizetype>(array->size()));
    try {
        for (const auto& element : *array)
            list.append(T::fromJson(element));
    } catch (const Error&) {
        throw AudioListError(fileName);
    }
    return list;
}

// Seals the array's compact text under the vault key and replaces the file atomically.
// CryptoError(keyMissing) while locked; SystemError when the file cannot be written.
void writeArray(const Json::Value& array, const QString& fileName);

} // namespace EncryptedJSONList

// The list in the named file; an empty list when the file does not exist.
// AudioListError when it exists but cannot be read, opened or decoded.
template<typename T> QList<T> loadEncryptedJSONList(const QString& fileName)
{
    return EncryptedJSONList::decodeList<T>(EncryptedJSONList::readArray(fileName), fileName);
}

// The same under the given key.
template<typename T> QList<T> loadEncryptedJSONList(const QString& fileName, const SymmetricKey& key)
{
    return EncryptedJSONList::decodeList<T>(EncryptedJSONList::readArray(fileName, key), fileName);
}

template<typename T> void saveEncryptedJSONList(const QList<T>& list, const QString& fileName)
{
    Json::Value array = Json::Value::array();
    for (const T& element : list)
        array.push_back(element.toJson());
    EncryptedJSONList::writeArray(array, fileName);
}
