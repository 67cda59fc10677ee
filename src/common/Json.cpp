#include "common/Json.h"

#include "common/SecureWipe.h"
#include "common/UuidText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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

// Collects the serialised text in one buffer and wipes every buffer it outgrows, so that no freed
// block keeps a copy of what was written so far: the text may hold passwords. (dump() builds a
// string that frees its shorter copies as it grows.)
class WipingOutput final : public nlohmann::detail::output_adapter_protocol<char>
{
public:
    WipingOutput() = default;
    WipingOutput(const WipingOutput&) = delete;
    WipingOutput& operator=(const WipingOutput&) = delete;
    ~WipingOutput() override { secureWipe(m_bytes); }

    void write_character(char c) override
    {
        if (m_size == m_bytes.size())
            grow(1);
        m_data[m_size++] = c;
    }

    void write_characters(const char* text, std::size_t length) override
    {
        const auto count = static_cast<qsizetype>(length);
        if (m_bytes.size() - m_size < count)
            grow(count);
        std::memcpy(m_data + m_size, text, length);
        m_size += count;
    }

    QByteArray take()
    {
        m_bytes.truncate(m_size);
        m_size = 0;
        m_data = nullptr;
        return std::exchange(m_bytes, QByteArray());
    }

private:
    void grow(qsizetype more)
    {
        QByteArray bigger(std::max<qsizetype>({ 256, 2 * m_bytes.size(), m_size + more }), Qt::Uninitialized);
        if (m_size > 0)
            std::memcpy(bigger.data(), m_data, static_cast<size_t>(m_size));
        secureWipe(m_bytes);
        m_bytes = std::move(bigger);
        m_data = m_bytes.data();
    }

    QByteArray m_bytes;
    char* m_data = nullptr;
    qsizetype m_size = 0;
};

// The UTF-8 form as QString::toUtf8 gives it (a lone surrogate becomes "?"), with the temporary
// copy wiped: the text may be a password.
std::string utf8(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    std::string result(bytes.constData(), static_cast<size_t>(bytes.size()));
    secureWipe(bytes);
    return result;
}

const Value* member(const Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The parser's object storage copies its members when it grows, and a copy recurses through every
// level: a deep enough nest overflows the stack before parsing ends. So the depth is measured first.
// Counting brackets outside strings is exact for valid text; invalid text fails either way.
void refuseDeepNesting(QByteArrayView text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw JsonError(JsonError::malformed, "nested too deeply");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

} // namespace

QByteArray encode(const Value& value)
{
    requireFinite(value);
    // The serializer that dump() runs, with the same settings: compact, strict UTF-8.
    const auto output = std::make_shared<WipingOutput>();
    try {
        nlohmann::detail::serializer<Value> serializer(output, ' ', nlohmann::detail::error_handler_t::strict);
        serializer.dump(value, false, false, 0);
    } catch (const nlohmann::json::exception& e) {
        throw JsonError(JsonError::malformed, e.what());
    }
    return output->take();
}

void wipe(Value& value)
{
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        OPENSSL_cleanse(text.data(), text.size());
    } else if (value.is_structured()) {
        for (auto& element : value)
            wipe(element);
    }
}

Value decode(QByteArrayView text)
{
    refuseDeepNesting(text);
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
    object[key] = utf8(text);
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
    return integer(*value);
}

std::optional<qint64> integer(const Value& value)
{
    // An unsigned value past the signed range would come back negative.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        return std::nullopt;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Some writers give whole numbers a fraction part ("3.0"); accept those, nothing else.
        const double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

const Value* present(const Value& object, const char* key)
{
    const Value* value = member(object, key);
    return value && !value->is_null() ? value : nullptr;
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
