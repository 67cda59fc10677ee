/*
 * Turns a type's column list into the code that reads, writes and inspects its rows. column() and
 * relation() pair a column name with a member; TableCodec keeps the pairs in a tuple, and its
 * methods fold over them in order, with overloads for the two kinds of pair choosing the behaviour
 * at compile time. StoredValue converts the single values. Groups are neither loaded nor saved
 * here: reading gets them from the caller's lookup, and binding gets their row id from the caller.
 */
#pragma once

#include "common/Timestamp.h"
#include "common/UuidText.h"
#include "vault/store/EntityCodec.h"
#include "vault/store/PersistentModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <SQLiteCpp/Statement.h>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

// One stored property: its column name and the member that holds it.
template<typename Owner, typename Value> struct ColumnField
{
    const char* name;
    // Owner is deduced as the class that declares the member. For a field of the plain Values
    // struct, the same pointer therefore reaches an object's current values and its saved copy.
    Value Owner::*member;
};

// The one-way reference to a group, stored as the group's row id.
template<typename Owner, typename Group> struct ColumnRelation
{
    const char* name;
    std::shared_ptr<Group> Owner::*member;
};

template<typename Owner, typename Value>
constexpr ColumnField<Owner, Value> column(const char* name, Value Owner::*member)
{
    return { name, member };
}

// A group reference has to be declared with this function: column() would accept the member too,
// but StoredValue has no conversion for a shared_ptr.
template<typename Owner, typename Group>
constexpr ColumnRelation<Owner, Group> relation(const char* name, std::shared_ptr<Group> Owner::*member)
{
    return { name, member };
}

namespace StoredValue {

void bind(SQLite::Statement& statement, int index, const QUuid& value);
void bind(SQLite::Statement& statement, int index, const QString& value);
void bind(SQLite::Statement& statement, int index, const QByteArray& value);
void bind(SQLite::Statement& statement, int index, const QStringList& value);
void bind(SQLite::Statement& statement, int index, Timestamp value);
void bind(SQLite::Statement& statement, int index, qint64 value);

// An empty optional is stored as NULL, since SQLiteCpp's bind with an index alone sets NULL. This
// keeps "no value" apart from an empty text.
template<typename T> void bind(SQLite::Statement& statement, int index, const std::optional<T>& value)
{
    if (value)
        bind(statement, index, *value);
    else
        statement.bind(index);
}

void read(sqlite3_stmt* row, int index, QUuid& value);
void read(sqlite3_stmt* row, int index, QString& value);
void read(sqlite3_stmt* row, int index, QByteArray& value);
void read(sqlite3_stmt* row, int index, QStringList& value);
void read(sqlite3_stmt* row, int index, Timestamp& value);
void read(sqlite3_stmt* row, int index, qint64& value);
bool isNull(sqlite3_stmt* row, int index);

template<typename V> constexpr bool isOptional = false;
template<typename V> constexpr bool isOptional<std::optional<V>> = true;

template<typename T> void read(sqlite3_stmt* row, int index, std::optional<T>& value)
{
    // This test must come before the plain read, which would turn NULL into a value such as 0 or
    // an empty text.
    if (isNull(row, index)) {
        value.reset();
        return;
    }
    T present {};
    read(row, index, present);
    value = std::move(present);
}

} // namespace StoredValue

// The codec of type T from its column list, in stored order.
template<typename T, typename... Columns> class TableCodec final : public EntityCodec
{
public:
    TableCodec(const char* table, int index, const EntityCodec* groupEntity, Columns... columns)
        : EntityCodec(table, index, groupEntity)
        , m_columns(columns...)
    {
        // The base gets the names in the same order as the tuple, so a column's place among the
        // names is also its number in the methods below.
        setColumnNames({ columns.name... });
    }

    // T needs a constructor that takes the StoredData tag. The new object holds none of the row's
    // values until read() fills it.
    std::shared_ptr<PersistentModel> makeStored() const override
    {
        return std::make_shared<T>(PersistentModel::StoredData());
    }

    // Sets the current values only. The saved copy stays as it was until markValuesSaved(), so
    // until then a freshly read object can look changed.
    void read(sqlite3_stmt* row, PersistentModel& object, const GroupLookup& group) const override
    {
        // The cast is unchecked, here and in the other methods: a codec may be given only objects
        // of its own type T.
        T& typed = static_cast<T&>(object);
        // Result column 0 is not read here, so the fields begin at 1. The comma fold runs from
        // left to right, which keeps index in step with the tuple: three columns read 1, 2 and 3.
        int index = 1;
        std::apply([&](const auto&... c) { (readColumn(row, index++, typed, c, group), ...); }, m_columns);
    }

    void bind(SQLite::Statement& statement, const PersistentModel& object,
              std::optional<qint64> groupRowID) const override
    {
        const T& typed = static_cast<const T&>(object);
        // SQLite numbers parameters from 1, so the statement must list its columns in tuple order.
        // With three columns, parameters 1 to 3 are set here and any further one is left to the
        // caller.
        int index = 1;
        std::apply([&](const auto&... c) { (bindColumn(statement, index++, typed, c, groupRowID), ...); }, m_columns);
    }

    // Gives null both when T has no relation and when its reference is empty. A second relation in
    // the list would overwrite the result of the first.
    std::shared_ptr<PersistentModel> group(const PersistentModel& object) const override
    {
        std::shared_ptr<PersistentModel> result;
        std::apply([&](const auto&... c) { (groupOf(static_cast<const T&>(object), c, result), ...); }, m_columns);
        return result;
    }

    const PersistentModel* groupOf(const PersistentModel& object, bool saved) const override
    {
        const T& typed = static_cast<const T&>(object);
        const PersistentModel* result = nullptr;
        // Both arms become a reference to the Values base, so nothing is copied. The raw pointer
        // found does not own the group and relies on something else keeping it alive.
        std::apply([&](const auto&... c) { (linkOf(saved ? typed.savedValues() : typed, c, result), ...); }, m_columns);
        return result;
    }

    bool isNull(const PersistentModel& object, int column, bool saved) const override
    {
        const T& typed = static_cast<const T&>(object);
        bool result = false;
        int index = 0;
        std::apply(
            [&](const auto&... c) {
                ((index++ == column ? void(result = holdsNothing(saved ? typed.savedValues() : typed, c)) : void()),
                 ...);
            },
            m_columns);
        return result;
    }

    ColumnKind columnKind(int column) const override
    {
        ColumnKind result = ColumnKind::other;
        int index = 0;
        std::apply([&](const auto&... c) { ((index++ == column ? void(result = kindOf(c)) : void()), ...); },
                   m_columns);
        return result;
    }

    // Unlike isNull(), this method and date() take no saved flag: they look at the current values,
    // including unsaved changes.
    bool holdsContent(const PersistentModel& object, int column) const override
    {
        const T& typed = static_cast<const T&>(object);
        bool result = false;
        int index = 0;
        std::apply([&](const auto&... c) { ((index++ == column ? void(result = contentIn(typed, c)) : void()), ...); },
                   m_columns);
        return result;
    }

    // An empty result can mean an optional date without a value, a column of another kind or a
    // number outside the list.
    std::optional<Timestamp> date(const PersistentModel& object, int column) const override
    {
        const T& typed = static_cast<const T&>(object);
        std::optional<Timestamp> result;
        int index = 0;
        std::apply([&](const auto&... c) { ((index++ == column ? void(result = dateIn(typed, c)) : void()), ...); },
                   m_columns);
        return result;
    }

    int groupColumn() const override
    {
        int result = -1;
        int index = 0;
        // Both arms advance index, so positions stay right past the relation: field, relation,
        // field gives 1. Without a relation the result stays -1.
        std::apply([&](const auto&... c) { ((isRelation(c) ? void(result = index++) : void(index++)), ...); },
                   m_columns);
        return result;
    }

    // Drops the current reference only. The saved copy keeps its own, so restoreSavedValues()
    // brings the group back.
    void clearGroup(PersistentModel& object) const override
    {
        std::apply([&](const auto&... c) { (clear(static_cast<T&>(object), c), ...); }, m_columns);
    }

private:
    template<typename Owner, typename Value>
    static void readColumn(sqlite3_stmt* row, int index, T& object, const ColumnField<Owner, Value>& c,
                           const GroupLookup&)
    {
        StoredValue::read(row, index, object.*(c.member));
    }
    template<typename Owner, typename Group>
    static void readColumn(sqlite3_stmt* row, int index, T& object, const ColumnRelation<Owner, Group>& c,
                           const GroupLookup& group)
    {
        std::optional<qint64> rowID;
        StoredValue::read(row, index, rowID);
        // NULL gives no group without asking the lookup. The cast is unchecked, so the lookup must
        // return an object of type Group, or null, for this row id.
        object.*(c.member) = rowID ? std::static_pointer_cast<Group>(group(*rowID)) : nullptr;
    }

    template<typename Owner, typename Value>
    static void bindColumn(SQLite::Statement& statement, int index, const T& object, const ColumnField<Owner, Value>& c,
                           std::optional<qint64>)
    {
        StoredValue::bind(statement, index, object.*(c.member));
    }
    template<typename Owner, typename Group>
    static void bindColumn(SQLite::Statement& statement, int index, const T&, const ColumnRelation<Owner, Group>&,
                           std::optional<qint64> groupRowID)
    {
        // The object's own reference is not consulted, as a group's row id is private to
        // PersistentModel and its context. The caller must pass the id that matches the reference;
        // no id stores NULL.
        StoredValue::bind(statement, index, groupRowID);
    }

    // A plain field leaves the result untouched, so the fold keeps what a relation has put there,
    // whichever comes first.
    template<typename Owner, typename Value>
    static void groupOf(const T&, const ColumnField<Owner, Value>&, std::shared_ptr<PersistentModel>&)
    {
    }
    template<typename Owner, typename Group>
    static void groupOf(const T& object, const ColumnRelation<Owner, Group>& c,
                        std::shared_ptr<PersistentModel>& result)
    {
        result = object.*(c.member);
    }

    template<typename Owner, typename Value>
    static void linkOf(const Owner&, const ColumnField<Owner, Value>&, const PersistentModel*&)
    {
    }
    template<typename Owner, typename Group>
    static void linkOf(const Owner& values, const ColumnRelation<Owner, Group>& c, const PersistentModel*& result)
    {
        result = (values.*(c.member)).get();
    }

    template<typename Owner, typename Value>
    static bool holdsNothing(const Owner& values, const ColumnField<Owner, Value>& c)
    {
        // Only an optional field can be stored as NULL. An empty text in a field that is not
        // optional is still a value and gives false.
        if constexpr (StoredValue::isOptional<Value>)
            return !(values.*(c.member)).has_value();
        else
            return false;
    }
    template<typename Owner, typename Group>
    static bool holdsNothing(const Owner& values, const ColumnRelation<Owner, Group>& c)
    {
        return !(values.*(c.member));
    }

    // Strips the optional, so that a QString and an optional QString count as the same kind of
    // column.
    template<typename Value> struct Plain
    {
        using type = Value;
    };
    template<typename Value> struct Plain<std::optional<Value>>
    {
        using type = Value;
    };

    // The kind follows the C++ type, not the stored form: ids and name lists are stored as text,
    // yet they count as other, and contentIn() gives false for them.
    template<typename Owner, typename Value> static constexpr ColumnKind kindOf(const ColumnField<Owner, Value>&)
    {
        using V = typename Plain<Value>::type;
        if constexpr (std::is_same_v<V, QString>)
            return ColumnKind::text;
        else if constexpr (std::is_same_v<V, QByteArray>)
            return ColumnKind::bytes;
        else if constexpr (std::is_same_v<V, Timestamp>)
            return ColumnKind::date;
        else
            return ColumnKind::other;
    }
    template<typename Owner, typename Group> static constexpr ColumnKind kindOf(const ColumnRelation<Owner, Group>&)
    {
        return ColumnKind::other;
    }

    template<typename Owner, typename Value> static bool contentIn(const T& object, const ColumnField<Owner, Value>& c)
    {
        const Value& value = object.*(c.member);
        using V = typename Plain<Value>::type;
        // The choice must be made at compile time, because isEmpty() would not compile for types
        // such as qint64.
        if constexpr (std::is_same_v<V, QString> || std::is_same_v<V, QByteArray>) {
            if constexpr (StoredValue::isOptional<Value>)
                return value.has_value() && !value->isEmpty();
            else
                return !value.isEmpty();
        } else {
            return false;
        }
    }
    template<typename Owner, typename Group> static bool contentIn(const T&, const ColumnRelation<Owner, Group>&)
    {
        return false;
    }

    template<typename Owner, typename Value>
    static std::optional<Timestamp> dateIn(const T& object, const ColumnField<Owner, Value>& c)
    {
        using V = typename Plain<Value>::type;
        // A plain date and an optional one both convert to the return type; an optional without a
        // value stays empty.
        if constexpr (std::is_same_v<V, Timestamp>)
            return object.*(c.member);
        else
            return std::nullopt;
    }
    template<typename Owner, typename Group>
    static std::optional<Timestamp> dateIn(const T&, const ColumnRelation<Owner, Group>&)
    {
        return std::nullopt;
    }

    template<typename Owner, typename Value> static constexpr bool isRelation(const ColumnField<Owner, Value>&)
    {
        return false;
    }
    template<typename Owner, typename Group> static constexpr bool isRelation(const ColumnRelation<Owner, Group>&)
    {
        return true;
    }

    template<typename Owner, typename Value> static void clear(T&, const ColumnField<Owner, Value>&) { }
    template<typename Owner, typename Group> static void clear(T& object, const ColumnRelation<Owner, Group>& c)
    {
        (object.*(c.member)).reset();
    }

    // This order governs the names, result positions, parameters and column numbers alike.
    // Inserting a pair in the middle shifts the numbers of those behind it.
    std::tuple<Columns...> m_columns;
};

// The caller names only T; the column types are deduced from the arguments.
template<typename T, typename... Columns>
TableCodec<T, Columns...> makeTableCodec(const char* table, int index, const EntityCodec* groupEntity,
                                         Columns... columns)
{
    return TableCodec<T, Columns...>(table, index, groupEntity, columns...);
}
