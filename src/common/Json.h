#pragma once

#include "common/Error.h"
#include "common/Timestamp.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <nlohmann/json.hpp>
#include <optional>

// The JSON conventions that the phone application and our stored files share:
// - dates are seconds since 2001-01-01 as a number, fraction kept;
// - bytes are padded standard Base64 without line breaks;
// - identifiers are upper-case UUID text;
// - optional keys are left out, never written as null;
// - integers are written as integers, and no NaN or infinity is ever written.
namespace Json {

using Value = nlohmann::ordered_json;

class JsonError : public Error
{
public:
    enum Code
    {
        malformed,
        nonFiniteNumber,
        missingKey,
        wrongType
    };
    JsonError(Code code, std::string detail);

    QString localizedDescription() const override;

private:
    std::string m_detail;
};

// Compact UTF-8 text. Throws JsonError(nonFiniteNumber) rather than write NaN or infinity.
QByteArray encode(const Value& value);
// Arrays and objects nested deeper than this are refused as malformed; none of our formats comes close.
inline constexpr int maxDepth = 512;
// Throws JsonError(malformed) on anything that is not one JSON text, or that nests past maxDepth.
Value decode(QByteArrayView text);
// Overwrites every string value in `value` with zero bytes, in place and at any depth, for a value
// that held secrets and is about to go. Keys stay as they are: ours name fields and records.
void wipe(Value& value);

// Writers, one per value kind that the formats carry.
void put(Value& object, const char* key, Timestamp date);
void put(Value& object, const char* key, const QByteArray& bytes);
void put(Value& object, const char* key, const QUuid& uuid);
void put(Value& object, const char* key, const QString& text);
void put(Value& object, const char* key, qint64 integer);
void put(Value& object, const char* key, int integer);
void put(Value& object, const char* key, double number);
void put(Value& object, const char* key, bool flag);
// A text literal would otherwise quietly become a bool.
void put(Value& object, const char* key, const char* text) = delete;

// An absent optional leaves the key out.
template<typename T> void put(Value& object, const char* key, const std::optional<T>& value)
{
    if (value)
        put(object, key, *value);
}

// Readers: nullopt when the key is absent, null, or of another type (callers decide whether
// that is an error: see `required`).
std::optional<Timestamp> date(const Value& object, const char* key);
std::optional<QByteArray> data(const Value& object, const char* key);
std::optional<QUuid> uuid(const Value& object, const char* key);
std::optional<QString> string(const Value& object, const char* key);
std::optional<qint64> integer(const Value& object, const char* key);
std::optional<double> number(const Value& object, const char* key);
std::optional<bool> boolean(const Value& object, const char* key);

// Unwraps a reader's result; throws JsonError(missingKey) naming the key.
template<typename T> T required(std::optional<T> value, const char* key)
{
    if (!value)
        throw JsonError(JsonError::missingKey, key);
    return std::move(*value);
}

// The member `key` of `object`; nullptr when it is missing or null, or `object` is no object.
const Value* present(const Value& object, const char* key);
// A whole number on its own, read as `integer` reads a member.
std::optional<qint64> integer(const Value& value);

// Strict readers for formats where a key, once there, must hold its one form. `need`: missing or
// null throws JsonError(missingKey), another form JsonError(wrongType). `maybe`: missing or null is
// nullopt, another form throws JsonError(wrongType).
template<typename T> T need(const Value& object, const char* key, std::optional<T> (*read)(const Value&, const char*))
{
    if (!present(object, key))
        throw JsonError(JsonError::missingKey, key);
    auto value = read(object, key);
    if (!value)
        throw JsonError(JsonError::wrongType, key);
    return std::move(*value);
}

template<typename T>
std::optional<T> maybe(const Value& object, const char* key, std::optional<T> (*read)(const Value&, const char*))
{
    if (!present(object, key))
        return std::nullopt;
    auto value = read(object, key);
    if (!value)
        throw JsonError(JsonError::wrongType, key);
    return value;
}

// Padded standard Base64 without line breaks, and its strict reader (nullopt on any fault).
QByteArray toBase64(const QByteArray& bytes);
std::optional<QByteArray> fromBase64(QByteArrayView text);

} // namespace Json
