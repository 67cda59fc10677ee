#pragma once

#include "common/Timestamp.h"

#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3_stmt;
namespace SQLite {
class Statement;
}
class PersistentModel;

// How one stored type maps to its table. The statement texts are put together once from the
// type's fixed column names; values only ever travel as bound parameters.
class EntityCodec
{
public:
    using GroupLookup = std::function<std::shared_ptr<PersistentModel>(qint64 rowID)>;
    // What a column holds, as far as a filter can test it.
    enum class ColumnKind
    {
        text,
        bytes,
        date,
        other,
    };

    EntityCodec(const char* table, int index, const EntityCodec* groupEntity)
        : m_table(table)
        , m_index(index)
        , m_groupEntity(groupEntity)
    {
    }
    virtual ~EntityCodec() = default;

    const char* table() const { return m_table; }
    // Place of the type in the schema's model list.
    int index() const { return m_index; }
    // The group type that records of this type refer to; null for the group types.
    const EntityCodec* groupEntity() const { return m_groupEntity; }

    // SELECT rowID, columns... ORDER BY rowID
    const std::string& selectStatement() const { return m_select; }
    // The same, only the rows for which `condition` holds.
    std::string selectStatement(const std::string& condition) const;
    // The same, newest row first: the rows before the row id bound first, at most as many as the
    // second parameter.
    std::string sliceStatement() const;
    // SELECT 1 for the row id bound as the only parameter.
    std::string existsStatement() const;
    // INSERT with one parameter per column, in column order.
    const std::string& insertStatement() const { return m_insert; }
    // UPDATE with one parameter per column, then the row id.
    const std::string& updateStatement() const { return m_update; }
    const std::string& deleteStatement() const { return m_delete; }
    int columnCount() const { return m_columnCount; }
    // Position of a column in column order; -1 when the type has none of that name.
    int columnIndex(const std::string& name) const;
    const std::string& columnName(int index) const { return m_columnNames.at(static_cast<std::size_t>(index)); }
    // Position of the group reference; -1 for the group types.
    virtual int groupColumn() const = 0;

    virtual std::shared_ptr<PersistentModel> makeStored() const = 0;
    // Reads the columns of the current row (column 0 is the row id) into the object.
    virtual void read(sqlite3_stmt* row, PersistentModel& object, const GroupLookup& group) const = 0;
    // Binds the object's values to parameters 1..columnCount; the group column gets `groupRowID`.
    virtual void bind(SQLite::Statement& statement, const PersistentModel& object,
                      std::optional<qint64> groupRowID) const = 0;
    virtual std::shared_ptr<PersistentModel> group(const PersistentModel& object) const = 0;
    // The group reference and whether a column holds no value, in the object's current values or
    // in those as last loaded or saved.
    virtual const PersistentModel* groupOf(const PersistentModel& object, bool saved) const = 0;
    virtual bool isNull(const PersistentModel& object, int column, bool saved) const = 0;
    virtual ColumnKind columnKind(int column) const = 0;
    // In the object's current values: whether a text or bytes column holds a value that is not
    // empty, and the date a date column holds.
    virtual bool holdsContent(const PersistentModel& object, int column) const = 0;
    virtual std::optional<Timestamp> date(const PersistentModel& object, int column) const = 0;
    virtual void clearGroup(PersistentModel& object) const = 0;

protected:
    void setColumnNames(const std::vector<const char*>& names);

private:
    const char* m_table;
    int m_index;
    const EntityCodec* m_groupEntity;
    int m_columnCount = 0;
    std::vector<std::string> m_columnNames;
    std::string m_select;
    std::string m_selectColumns;
    std::string m_insert;
    std::string m_update;
    std::string m_delete;
};
