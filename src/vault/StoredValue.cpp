/*
 * Converts values between their C++ types and SQLite columns, with bind and read overloads chosen
 * by the value's type. UUIDs and name lists are stored as text, the lists as a JSON array, and
 * timestamps as a floating-point number of seconds. Reading is lenient: text that does not parse
 * gives a null UUID or an empty list instead of an error.
 */
#include "vault/TableCodec.h"

#include "common/Json.h"

#include <SQLiteCpp/Column.h>

namespace StoredValue {

void bind(SQLite::Statement& statement, int index, const QUuid& value)
{
    statement.bind(index, UuidText::format(value).toStdString());
}

void bind(SQLite::Statement& statement, int index, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    // The explicit length keeps text with a zero character inside it whole.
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
    // Goes through the QString overload, so the names "a" and "b" are stored as the text
    // ["a","b"].
    bind(statement, index, QString::fromUtf8(Json::encode(list)));
}

void bind(SQLite::Statement& statement, int index, Timestamp value)
{
    statement.bind(index, value.referenceSeconds());
}

void bind(SQLite::Statement& statement, int index, qint64 value)
{
    // qint64 is long long while int64_t is long on some platforms; the cast picks the matching
    // overload.
    statement.bind(index, static_cast<int64_t>(value));
}

bool isNull(const SQLite::Statement& row, int index)
{
    return row.isColumnNull(index);
}

void read(const SQLite::Statement& row, int index, QUuid& value)
{
    const SQLite::Column c = row.getColumn(index);
    const QString text = QString::fromUtf8(c.getText(), c.getBytes());
    value = UuidText::parse(text).value_or(QUuid());
}

void read(const SQLite::Statement& row, int index, QString& value)
{
    const SQLite::Column c = row.getColumn(index);
    // A NULL column also reads as an empty string; isNull tells the two apart.
    value = QString::fromUtf8(c.getText(), c.getBytes());
}

void read(const SQLite::Statement& row, int index, QByteArray& value)
{
    const SQLite::Column c = row.getColumn(index);
    // SQLite returns a null pointer for an empty blob, which QByteArray accepts and turns into an
    // empty array.
    value = QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes());
}

void read(const SQLite::Statement& row, int index, QStringList& value)
{
    const SQLite::Column c = row.getColumn(index);
    // Cleared first, so that each early way out leaves an empty list and not the caller's old
    // names.
    value.clear();
    try {
        const Json::Value list = Json::decode(QByteArrayView(c.getText(), c.getBytes()));
        if (!list.is_array())
            return;
        for (const auto& name : list) {
            // Entries of another type are skipped: ["a", 3, "b"] reads as "a" and "b".
            if (name.is_string())
                value.append(QString::fromStdString(name.get<std::string>()));
        }
    } catch (const Json::JsonError&) {
        // A damaged list reads as no names rather than failing the whole fetch.
    }
}

void read(const SQLite::Statement& row, int index, Timestamp& value)
{
    value = Timestamp::fromReferenceSeconds(row.getColumn(index).getDouble());
}

void read(const SQLite::Statement& row, int index, qint64& value)
{
    value = row.getColumn(index).getInt64();
}

} // namespace StoredValue
