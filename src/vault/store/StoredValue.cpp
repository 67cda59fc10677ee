/*
 * Converts single values between Qt types and SQLite: the bind overloads fill a statement
 * parameter, the read overloads take a column of the current result row. The two sides of a type
 * must keep agreeing on its stored form, because rows already on disk are read through it.
 * Malformed ids and name lists do not raise an error but fall back to a null id or to the names
 * that can be read.
 */
#include "common/Json.h"
#include "vault/store/TableCodec.h"

#include <array>
#include <sqlite3.h>

namespace StoredValue {

void bind(SQLite::Statement& statement, int index, const QUuid& value)
{
    statement.bind(index, UuidText::format(value).toStdString());
}

void bind(SQLite::Statement& statement, int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // Passing the size keeps a text whole even when it holds a NUL character.
    statement.bind(index, std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void bind(SQLite::Statement& statement, int index, const QByteArray& value)
{
    // constData() is never null, so an empty value is stored as an empty blob, not as NULL.
    statement.bind(index, static_cast<const void*>(value.constData()), static_cast<int>(value.size()));
}

void bind(SQLite::Statement& statement, int index, const QStringList& value)
{
    Json::Value list = Json::Value::array();
    for (const QString& name : value)
        list.push_back(name.toStdString());
    bind(statement, index, QString::fromUtf8(Json::encode(list)));
}

void bind(SQLite::Statement& statement, int index, Timestamp value)
{
    statement.bind(index, value.referenceSeconds());
}

void bind(SQLite::Statement& statement, int index, qint64 value)
{
    statement.bind(index, static_cast<int64_t>(value));
}

namespace {

std::pair<const char*, int> textOf(sqlite3_stmt* row, int index)
{
    // The text is asked for before its size: this call may convert the value to UTF-8, and the
    // size must be that of the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, index));
    const int size = sqlite3_column_bytes(row, index);
    return { text ? text : "", size };
}

} // namespace

bool isNull(sqlite3_stmt* row, int index)
{
    return sqlite3_column_type(row, index) == SQLITE_NULL;
}

void read(sqlite3_stmt* row, int index, QUuid& value)
{
    // The stored form is always 8-4-4-4-12 hex; anything else reads as the null id.
    const auto [text, size] = textOf(row, index);
    // Set first, so that each early return below leaves the null id and not the caller's old
    // value.
    value = QUuid();
    // 36 is 32 hex digits plus 4 hyphens. With the hyphens held to their four places, nibble ends
    // at 32 at most and the byte index never passes 15.
    if (size != 36)
        return;
    std::array<uchar, 16> bytes {};
    int nibble = 0;
    for (int i = 0; i < size; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return;
            continue;
        }
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return;
        // An even nibble is the high half of its byte: "a7" first sets 0xa0, then adds 0x07,
        // giving 0xa7.
        bytes[static_cast<std::size_t>(nibble / 2)] |= static_cast<uchar>(nibble % 2 ? digit : digit << 4);
        ++nibble;
    }
    value = QUuid::fromRfc4122(QByteArrayView(bytes.data(), 16));
}

void read(sqlite3_stmt* row, int index, QString& value)
{
    const auto [text, size] = textOf(row, index);
    value = QString::fromUtf8(text, size);
}

void read(sqlite3_stmt* row, int index, QByteArray& value)
{
    const void* bytes = sqlite3_column_blob(row, index);
    const int size = sqlite3_column_bytes(row, index);
    // An empty blob arrives as a null pointer with size 0, which makes an empty array.
    value = QByteArray(static_cast<const char*>(bytes), size);
}

void read(sqlite3_stmt* row, int index, QStringList& value)
{
    const auto [text, size] = textOf(row, index);
    value.clear();
    try {
        const Json::Value list = Json::decode(QByteArrayView(text, size));
        if (!list.is_array())
            return;
        for (const auto& name : list) {
            if (name.is_string())
                value.append(QString::fromStdString(name.get<std::string>()));
        }
    } catch (const Json::JsonError&) {
        // A damaged list reads as no names rather than failing the whole fetch.
    }
}

void read(sqlite3_stmt* row, int index, Timestamp& value)
{
    // SQLite gives 0.0 for NULL, which would pass for a real date, so the optional overload tests
    // isNull before it comes here.
    value = Timestamp::fromReferenceSeconds(sqlite3_column_double(row, index));
}

void read(sqlite3_stmt* row, int index, qint64& value)
{
    value = sqlite3_column_int64(row, index);
}

} // namespace StoredValue
