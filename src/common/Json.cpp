#include "common/Json.h"

#include "common/UuidText.h"

#include <cmath>

namespace Json {

JsonError::JsonError(Code code, std::string detail)
    : Error("JsonError", code)
    , m_detail(std::move(detail))
{
}

QString JsonError::localizedDescription() const
{
    switch (code()) {
    case malformed:
        return QStringLiteral("The data isn’t in the correct format.");
    case nonFiniteNumber:
        return QStringLiteral("The data couldn’t be written because a number is not finite.");
    case missingKey:
        return QStringLiteral("The data couldn’t be read because “%1” is missing.")
            .arg(QString::fromStdString(m_detail));
    default:
        return QStringLiteral("The data couldn’t be read because “%1” has the wrong type.")
            .arg(QString::fromStdString(m_detail));
    }
}

namespace {

void requireFinite(const Value& value)
{
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        throw JsonError(JsonError::nonFiniteNumber, "number");
    if (value.is_structured()) {
        for (const auto& element : value)
            requireFinite(element);
    }
}

const Value* member(const Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

QByteArray encode(const Value& value)
{
    requireFinite(value);
    try {
        const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(JsonError::malformed, e.what());
    }
}

Value decode(QByteArrayView text)
{
    try {
        return Value::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(JsonError::malformed, e.what());
    }
}

void put(Value& object, const char* key, Timestamp date)
{
    put(object, key, date.referenceSeconds());
}

void put(Value& object, const char* key, const QByteArray& bytes)
{
    object[key] = toBase64(bytes).toStdString();
}

void put(Value& object, const char* key, const QUuid& uuid)
{
    object[key] = UuidText::format(uuid).toStdString();
}

void put(Value& object, const char* key, const QString& text)
{
    object[key] = text.toStdString();
}

void put(Value& object, const char* key, qint64 integer)
{
    object[key] = static_cast<std::int64_t>(integer);
}

void put(Value& object, const char* key, int integer)
{
    object[key] = static_cast<std::int64_t>(integer);
}

void put(Value& object, const char* key, double number)
{
    if (!std::isfinite(number))
        throw JsonError(JsonError::nonFiniteNumber, key);
    object[key] = number;
}

void put(Value& object, const char* key, bool flag)
{
    object[key] = flag;
}

std::optional<Timestamp> date(const Value& object, const char* key)
{
    const auto seconds = number(object, key);
    if (!seconds)
        return std::nullopt;
    return Timestamp::fromReferenceSeconds(*seconds);
}

std::optional<QByteArray> data(const Value& object, const char* key)
{
    const auto text = string(object, key);
    if (!text)
        return std::nullopt;
    return fromBase64(text->toLatin1());
}

std::optional<QUuid> uuid(const Value& object, const char* key)
{
    const auto text = string(object, key);
    if (!text)
        return std::nullopt;
    return UuidText::parse(*text);
}

std::optional<QString> string(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

std::optional<qint64> integer(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        // Some writers give whole numbers a fraction part ("3.0"); accept those, nothing else.
        const double d = value->get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

std::optional<double> number(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

std::optional<bool> boolean(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

QByteArray toBase64(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64Encoding);
}

std::optional<QByteArray> fromBase64(QByteArrayView text)
{
    // Padding is required: an unpadded length is not a whole number of quads.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toByteArray(),
                                                 QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return std::move(result.decoded);
}

} // namespace Json
