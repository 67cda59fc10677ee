/*
 * Keeps one in-memory object for each row it has read and writes changes back in one transaction.
 * Fetches enter new objects in the stored map under their row id; a row already there keeps its
 * object, so unsaved edits survive a fetch. Inserting and removing only mark objects or change the
 * inserted list; save turns these marks into statements, and rollback undoes them. Group objects
 * are loaded before the records that point to them. The store's change counters tell load and
 * recordCounts whether what they hold is still current.
 */
#include "vault/store/ModelContext.h"

#include "vault/store/EntityCodec.h"
#include "vault/store/StoreError.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <algorithm>
#include <sqlite3.h>
#include <unordered_set>

ModelContext::ModelContext(std::shared_ptr<SQLite::Database> database, QObject* parent)
    : QObject(parent)
    , m_database(std::move(database))
{
}

ModelContext::~ModelContext()
{
    // Callers may hold these objects longer than the context lives, so their pointers back to it
    // are cleared. Objects still waiting for an insert lose their pending marks too.
    for (EntityState& entity : m_entities) {
        for (auto& [rowID, object] : entity.stored)
            object->m_context = nullptr;
        for (auto& object : entity.inserted)
            detach(*object);
    }
}

QString ModelContext::storeFile() const
{
    // SQLite gives an empty name for an in-memory database, which compactStore takes as having
    // nothing to compact.
    const char* file = sqlite3_db_filename(m_database->getHandle(), "main");
    return file ? QFile::decodeName(file) : QString();
}

void ModelContext::compactStore()
{
    if (storeFile().isEmpty())
        return;
    try {
        // VACUUM refuses to run beside statements of this connection that are still open.
        for (EntityState& entity : m_entities) {
            // Resetting ends the run but keeps the statement prepared, so the next load or slice
            // can use it again.
            if (entity.select)
                sqlite3_reset(entity.select.get());
            if (entity.slice)
                sqlite3_reset(entity.slice.get());
        }
        m_database->exec("VACUUM");
        // In WAL mode the rewritten pages first go to the log. This moves them into the store file
        // and cuts the log to zero length, so old content does not stay there.
        SQLite::Statement checkpoint(*m_database, "PRAGMA wal_checkpoint(TRUNCATE)");
        // One row: whether a reader kept the log from being emptied, and its frames.
        if (!checkpoint.executeStep() || checkpoint.getColumn(0).getInt() != 0)
            throw StoreError(StoreError::saveFailed, QStringLiteral("the store's log is in use"));
    } catch (const SQLite::Exception& e) {
        throw StoreError(StoreError::saveFailed, QString::fromUtf8(e.what()));
    }
}

ModelContext::EntityState& ModelContext::state(const EntityCodec& entity)
{
    // The place in the schema's model list picks the slot. Storing the codec marks the type as
    // used; save and settleGroupReferences skip slots whose codec is still null.
    EntityState& result = m_entities.at(static_cast<std::size_t>(entity.index()));
    result.codec = &entity;
    return result;
}

SQLite::Statement& ModelContext::statement(std::unique_ptr<SQLite::Statement>& slot, const std::string& text)
{
    if (!slot)
        slot = std::make_unique<SQLite::Statement>(*m_database, text);
    // A statement whose last run failed reports that failure again on reset; it is over.
    slot->tryReset();
    // SQLite keeps bound values across a reset, so without this a parameter left unbound would
    // repeat the previous row's value.
    slot->clearBindings();
    return *slot;
}

// Brings the stored map in line with the table and returns it. Known rows keep their objects, new
// rows get one, and objects whose row is gone are detached.
const std::map<qint64, std::shared_ptr<PersistentModel>>& ModelContext::load(const EntityCodec& entity)
{
    const EntityCodec* groupEntity = entity.groupEntity();
    // The groups come first because reading a record looks up its group object. The recursion
    // stops there, as group types have no group type themselves.
    const std::map<qint64, std::shared_ptr<PersistentModel>>* groups = groupEntity ? &load(*groupEntity) : nullptr;
    EntityState& s = state(entity);
    // Read before the rows, so that a commit while they are read makes the next load read again.
    const std::pair<qint64, qint64> current = storeState();
    if (s.loadedAt == current)
        return s.stored;
    // Matches no real state, so if an exception leaves this method early, the next call reads the
    // table again.
    s.loadedAt = { -1, -1 };
    sqlite3* db = m_database->getHandle();
    auto failure = [db] { return StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db))); };
    if (!s.select) {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v3(db, entity.selectStatement().c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(prepared);
            throw failure();
        }
        s.select = { prepared, sqlite3_finalize };
    }
    sqlite3_stmt* select = s.select.get();
    sqlite3_reset(select);
    // The groups pointer is null only for types without a group reference, which have nothing to
    // look up. A row id without a loaded group gives null, as if the record had no group.
    const EntityCodec::GroupLookup lookup = [groups](qint64 rowID) -> std::shared_ptr<PersistentModel> {
        const auto found = groups->find(rowID);
        return found == groups->end() ? nullptr : found->second;
    };
    // Filled beside the old map, so that whatever remains in the old one afterwards is known to
    // have lost its row. Rows arrive in ascending order, which makes the hint at the end right.
    std::map<qint64, std::shared_ptr<PersistentModel>> stored;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
        const qint64 rowID = sqlite3_column_int64(select, 0);
        const auto known = s.stored.find(rowID);
        if (known != s.stored.end()) {
            // The object may hold unsaved changes: it stays as it is.
            stored.emplace_hint(stored.end(), rowID, std::move(known->second));
            s.stored.erase(known);
            continue;
        }
        std::shared_ptr<PersistentModel> object = entity.makeStored();
        entity.read(select, *object, lookup);
        object->m_context = this;
        object->m_rowID = rowID;
        // Makes the values just read the baseline that hasUnsavedValues and restoreSavedValues
        // work from.
        object->markValuesSaved();
        stored.emplace_hint(stored.end(), rowID, std::move(object));
    }
    if (step != SQLITE_DONE) {
        // The message is taken before the reset and the map work, while it still describes the
        // failed step.
        const StoreError error = failure();
        sqlite3_reset(select);
        // The rows read so far go back into the map; nothing is lost from it.
        for (auto& [rowID, object] : stored)
            s.stored.emplace(rowID, std::move(object));
        throw error;
    }
    sqlite3_reset(select);
    // What is left was deleted from the store behind this context's back.
    for (auto& [rowID, object] : s.stored) {
        detach(*object);
        // Keeps a later save from inserting the object again as a new group: settleGroupReferences
        // clears references to deleted groups.
        object->m_deleted = true;
    }
    s.stored = std::move(stored);
    s.loadedAt = current;
    return s.stored;
}

// Saved objects come first in row id order, then the unsaved ones in the order they were inserted.
// With rows 1, 2 and 3, row 2 marked for removal and one new object, the result is 1, 3 and the
// new one.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::fetchAll(const EntityCodec& entity)
{
    const auto& stored = load(entity);
    const EntityState& s = state(entity);
    std::vector<std::shared_ptr<PersistentModel>> result;
    result.reserve(stored.size() + s.inserted.size());
    for (const auto& [rowID, object] : stored) {
        if (!object->m_pendingRemoval)
            result.push_back(object);
    }
    result.insert(result.end(), s.inserted.begin(), s.inserted.end());
    return result;
}

// Walks the table from the newest row down, one slice per call, with the position kept in the
// cursor. With rows 1 to 5 and a limit of 2, the slices are 5 and 4, then 3 and 2, then 1.
// Inserted objects that are not saved yet do not appear.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::fetchSlice(const EntityCodec& entity, SliceCursor& cursor,
                                                                       int limit)
{
    std::vector<std::shared_ptr<PersistentModel>> result;
    if (cursor.done)
        return result;
    const EntityCodec* groupEntity = entity.groupEntity();
    const std::map<qint64, std::shared_ptr<PersistentModel>>* groups = groupEntity ? &load(*groupEntity) : nullptr;
    EntityState& s = state(entity);
    sqlite3* db = m_database->getHandle();
    auto failure = [db] { return StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db))); };
    if (!s.slice) {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v3(db, entity.sliceStatement().c_str(), -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(prepared);
            throw failure();
        }
        s.slice = { prepared, sqlite3_finalize };
    }
    sqlite3_stmt* select = s.slice.get();
    sqlite3_reset(select);
    sqlite3_bind_int64(select, 1, cursor.beforeRow);
    // SQLite takes a negative limit as no limit at all, so values below 1 are raised to 1.
    sqlite3_bind_int(select, 2, std::max(limit, 1));
    const EntityCodec::GroupLookup lookup = [groups](qint64 rowID) -> std::shared_ptr<PersistentModel> {
        const auto found = groups->find(rowID);
        return found == groups->end() ? nullptr : found->second;
    };
    int rows = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
        const qint64 rowID = sqlite3_column_int64(select, 0);
        // Moves on for rows that are left out of the result as well, so the next slice does not
        // meet them again.
        cursor.beforeRow = rowID;
        ++rows;
        auto known = s.stored.find(rowID);
        if (known == s.stored.end()) {
            std::shared_ptr<PersistentModel> object = entity.makeStored();
            entity.read(select, *object, lookup);
            object->m_context = this;
            object->m_rowID = rowID;
            object->markValuesSaved();
            // loadedAt is not touched, because the map may still lack rows. A later load fills in
            // the rest and keeps this object.
            known = s.stored.emplace(rowID, std::move(object)).first;
        }
        // A known object may hold unsaved changes: it stays as it is.
        if (!known->second->m_pendingRemoval)
            result.push_back(known->second);
    }
    sqlite3_reset(select);
    if (step != SQLITE_DONE)
        throw failure();
    // Counts the rows read, not the objects returned: a slice thinned by pending removals does not
    // end the walk. If the last slice is exactly full, one more call returns nothing and ends it.
    cursor.done = rows < std::max(limit, 1);
    return result;
}

namespace {

// A filter clause tied to its column of one type.
struct BoundClause
{
    RecordFilter::Test test;
    // Position in the codec's column order, counted from 0.
    int column;
    // Used by the before test alone.
    Timestamp bound;
};

// The in-memory twin of the SQL condition that boundFilter builds; both must accept the same
// values. One fitting clause is enough, and without clauses nothing matches.
bool matches(const EntityCodec& entity, const PersistentModel& object, const std::vector<BoundClause>& clauses)
{
    for (const BoundClause& clause : clauses) {
        switch (clause.test) {
        case RecordFilter::Test::holdsNothing:
            // The false asks for the current values, unsaved changes included, not for those last
            // saved.
            if (entity.isNull(object, clause.column, false))
                return true;
            break;
        case RecordFilter::Test::holdsContent:
            if (entity.holdsContent(object, clause.column))
                return true;
            break;
        case RecordFilter::Test::before:
            // An absent date does not match, just as a comparison with NULL is not true in SQL.
            if (const auto date = entity.date(object, clause.column); date && *date < clause.bound)
                return true;
            break;
        }
    }
    return false;
}

using Prepared = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Prepared prepare(sqlite3* db, const std::string& text)
{
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db, text.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
        sqlite3_finalize(prepared);
        throw StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    // The pointer owns the statement from here on, so it is finalized even when a caller throws
    // while stepping.
    return { prepared, sqlite3_finalize };
}

// The filter's clauses tied to their columns, and the condition that tests them in the store.
// Throws StoreError(fetchFailed) for a test the type's columns cannot take.
std::pair<std::vector<BoundClause>, std::string> boundFilter(const EntityCodec& entity, const RecordFilter& filter)
{
    using Kind = EntityCodec::ColumnKind;
    // The statement text comes from the codec's own column names; bounds are bound parameters.
    std::vector<BoundClause> clauses;
    // fetchMatching and matchingRows put this text directly after WHERE, so they need a filter
    // with at least one clause.
    std::string condition;
    for (const RecordFilter::Clause& clause : filter.clauses()) {
        const int column = entity.columnIndex(clause.column);
        // An unknown name has index -1, which must not reach columnKind.
        const Kind kind = column < 0 ? Kind::other : entity.columnKind(column);
        // An absence test suits any column, a content test needs text or bytes, and a date bound
        // needs a date. A before test on a text column is therefore refused instead of comparing
        // unlike values.
        const bool fits = column >= 0
            && (clause.test == RecordFilter::Test::holdsNothing
                || (clause.test == RecordFilter::Test::holdsContent && (kind == Kind::text || kind == Kind::bytes))
                || (clause.test == RecordFilter::Test::before && kind == Kind::date));
        if (!fits)
            throw StoreError(StoreError::fetchFailed, QStringLiteral("No such filter for %1").arg(entity.table()));
        clauses.push_back({ clause.test, column, clause.bound });
        // For an absence test on deletedAt and a bound on createdAt the result is "deletedAt" IS
        // NULL OR "createdAt" < ?.
        if (!condition.empty())
            condition += " OR ";
        const std::string name = '"' + entity.columnName(column) + '"';
        switch (clause.test) {
        case RecordFilter::Test::holdsNothing:
            condition += name + " IS NULL";
            break;
        // For an absent value the test gives NULL, which WHERE does not accept, so absence does
        // not count as content.
        case RecordFilter::Test::holdsContent:
            // Compared whole, so a text that starts with a zero character still counts as content.
            condition += name + " NOT IN ('', x'')";
            break;
        case RecordFilter::Test::before:
            condition += name + " < ?";
            break;
        }
    }
    return { std::move(clauses), std::move(condition) };
}

void bindBounds(sqlite3_stmt* statement, const std::vector<BoundClause>& clauses)
{
    // Only before clauses have a question mark, so the number advances for them alone. Clauses in
    // the order absence, before, before bind their dates to parameters 1 and 2.
    int parameter = 1;
    for (const BoundClause& clause : clauses) {
        if (clause.test == RecordFilter::Test::before)
            sqlite3_bind_double(statement, parameter++, clause.bound.referenceSeconds());
    }
}

} // namespace

// Lets the store pick the candidates, then decides in memory. That way an unsaved edit can bring
// an object into the result or take it out, whatever the saved row says.
std::vector<std::shared_ptr<PersistentModel>> ModelContext::fetchMatching(const EntityCodec& entity,
                                                                          const RecordFilter& filter)
{
    // Done before anything is read, so an unsuitable filter throws without changing the context.
    const auto [clauses, condition] = boundFilter(entity, filter);
    const EntityCodec* groupEntity = entity.groupEntity();
    const std::map<qint64, std::shared_ptr<PersistentModel>>* groups = groupEntity ? &load(*groupEntity) : nullptr;
    EntityState& s = state(entity);
    sqlite3* db = m_database->getHandle();
    const Prepared select = prepare(db, entity.selectStatement(condition));
    bindBounds(select.get(), clauses);
    const EntityCodec::GroupLookup lookup = [groups](qint64 rowID) -> std::shared_ptr<PersistentModel> {
        const auto found = groups->find(rowID);
        return found == groups->end() ? nullptr : found->second;
    };
    // Row ids in ascending order, as the statement gives them.
    std::vector<qint64> matchedRows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        const qint64 rowID = sqlite3_column_int64(select.get(), 0);
        // Noted for known objects as well, since a row the store returned needs no existence check
        // later.
        matchedRows.push_back(rowID);
        // A known object may hold unsaved changes: it stays as it is.
        if (s.stored.contains(rowID))
            continue;
        std::shared_ptr<PersistentModel> object = entity.makeStored();
        entity.read(select.get(), *object, lookup);
        object->m_context = this;
        object->m_rowID = rowID;
        object->markValuesSaved();
        s.stored.emplace(rowID, std::move(object));
    }
    if (step != SQLITE_DONE)
        throw StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db)));

    // The known objects are tested as they are now; one the store did not give may match through
    // unsaved changes, or may have been deleted behind this context's back.
    Prepared exists { nullptr, nullptr };
    std::vector<qint64> vanished;
    std::vector<std::shared_ptr<PersistentModel>> result;
    // Goes through the whole map, not just the matched rows, because an object may match through
    // an edit that the store has not seen.
    for (const auto& [rowID, object] : s.stored) {
        if (object->m_pendingRemoval || !matches(entity, *object, clauses))
            continue;
        // The search relies on the ascending order of the statement. Objects found here were just
        // seen in the store; the others are looked up one by one.
        if (!std::binary_search(matchedRows.begin(), matchedRows.end(), rowID)) {
            if (!exists)
                exists = prepare(db, entity.existsStatement());
            sqlite3_reset(exists.get());
            sqlite3_bind_int64(exists.get(), 1, rowID);
            const int found = sqlite3_step(exists.get());
            if (found == SQLITE_DONE) {
                // Collected and dealt with after the loop, because erasing here would invalidate
                // the iterator the loop stands on.
                vanished.push_back(rowID);
                continue;
            }
            if (found != SQLITE_ROW)
                throw StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db)));
        }
        result.push_back(object);
    }
    for (const qint64 rowID : vanished) {
        const auto gone = s.stored.find(rowID);
        detach(*gone->second);
        gone->second->m_deleted = true;
        s.stored.erase(gone);
    }
    // These have no row yet, so the store could not have found them; they follow the saved ones.
    for (const auto& object : s.inserted) {
        if (matches(entity, *object, clauses))
            result.push_back(object);
    }
    return result;
}

// Works on the given connection alone and creates no objects. The row ids reflect saved values, so
// a context passes them to fetchMatchingAmong to have its own changes considered.
std::vector<qint64> ModelContext::matchingRows(SQLite::Database& connection, const EntityCodec& entity,
                                               const RecordFilter& filter)
{
    const auto [clauses, condition] = boundFilter(entity, filter);
    sqlite3* db = connection.getHandle();
    const Prepared select = prepare(
        db, "SELECT rowID FROM \"" + std::string(entity.table()) + "\" WHERE " + condition + " ORDER BY rowID");
    bindBounds(select.get(), clauses);
    std::vector<qint64> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW)
        rows.push_back(sqlite3_column_int64(select.get(), 0));
    if (step != SQLITE_DONE)
        throw StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db)));
    return rows;
}

// Reads a whole table into objects that belong to no context: they get a row id and saved values,
// but no place in a stored map. Their groups are read first over the same connection, and a
// record's reference keeps its group alive after the local map is gone.
std::map<qint64, std::shared_ptr<PersistentModel>> ModelContext::readStored(SQLite::Database& connection,
                                                                            const EntityCodec& entity)
{
    std::map<qint64, std::shared_ptr<PersistentModel>> groups;
    if (const EntityCodec* groupEntity = entity.groupEntity())
        groups = readStored(connection, *groupEntity);
    const EntityCodec::GroupLookup lookup = [&groups](qint64 rowID) -> std::shared_ptr<PersistentModel> {
        const auto found = groups.find(rowID);
        return found == groups.end() ? nullptr : found->second;
    };
    sqlite3* db = connection.getHandle();
    const Prepared select = prepare(db, entity.selectStatement());
    std::map<qint64, std::shared_ptr<PersistentModel>> stored;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        std::shared_ptr<PersistentModel> object = entity.makeStored();
        entity.read(select.get(), *object, lookup);
        object->m_rowID = sqlite3_column_int64(select.get(), 0);
        object->markValuesSaved();
        stored.emplace_hint(stored.end(), object->m_rowID, std::move(object));
    }
    if (step != SQLITE_DONE)
        throw StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db)));
    return stored;
}

std::vector<std::shared_ptr<PersistentModel>>
ModelContext::fetchMatchingAmong(const EntityCodec& entity, const RecordFilter& filter, std::vector<qint64> rows)
{
    // The SQL condition goes unused here: rows are fetched by id and tested in memory. The call
    // still refuses a filter that does not fit the type.
    const auto [clauses, condition] = boundFilter(entity, filter);
    const EntityCodec* groupEntity = entity.groupEntity();
    const std::map<qint64, std::shared_ptr<PersistentModel>>* groups = groupEntity ? &load(*groupEntity) : nullptr;
    EntityState& s = state(entity);
    sqlite3* db = m_database->getHandle();
    const EntityCodec::GroupLookup lookup = [groups](qint64 rowID) -> std::shared_ptr<PersistentModel> {
        const auto found = groups->find(rowID);
        return found == groups->end() ? nullptr : found->second;
    };
    // Sorting gives the result in row id order, and dropping repeats keeps an object from
    // appearing twice: 7, 3, 7 becomes 3, 7.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    Prepared select { nullptr, nullptr };
    std::vector<std::shared_ptr<PersistentModel>> result;
    for (const qint64 rowID : rows) {
        auto known = s.stored.find(rowID);
        if (known == s.stored.end()) {
            // Prepared at the first row not yet in memory, so a list of known rows runs no record
            // query.
            if (!select)
                select = prepare(db, entity.selectStatement("rowID = ?"));
            sqlite3_reset(select.get());
            sqlite3_bind_int64(select.get(), 1, rowID);
            const int step = sqlite3_step(select.get());
            // Gone from the store since the rows were found.
            if (step == SQLITE_DONE)
                continue;
            if (step != SQLITE_ROW)
                throw StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db)));
            std::shared_ptr<PersistentModel> object = entity.makeStored();
            entity.read(select.get(), *object, lookup);
            object->m_context = this;
            object->m_rowID = rowID;
            object->markValuesSaved();
            // Kept in the map even when the test below fails, so a later fetch finds the same
            // object.
            known = s.stored.emplace(rowID, std::move(object)).first;
        }
        // Tested as it is now: the row may have changed since it was found.
        if (!known->second->m_pendingRemoval && matches(entity, *known->second, clauses))
            result.push_back(known->second);
    }
    return result;
}

// Counts live and deleted records per group without loading the records. The saved totals come
// from one grouped query that is kept until the store changes; the differences made by unsaved
// changes are added on top at every call.
RecordCounts ModelContext::recordCounts(const EntityCodec& entity, const std::string& requiredColumn)
{
    const int deletedColumn = entity.columnIndex("deletedAt");
    const int groupColumn = entity.groupColumn();
    const int required = requiredColumn.empty() ? -1 : entity.columnIndex(requiredColumn);
    // A type without deletedAt or without a group cannot be counted this way, nor can a required
    // column that it lacks.
    if (deletedColumn < 0 || groupColumn < 0 || (!requiredColumn.empty() && required < 0))
        throw StoreError(StoreError::fetchFailed, QStringLiteral("No such count for %1").arg(entity.table()));
    const auto& groups = load(*entity.groupEntity());

    // Kept apart for each required column, since each condition gives different totals. The empty
    // name stands for no condition.
    EntityState::StoredCounts& stored = state(entity).storedCounts[requiredColumn];
    const std::pair<qint64, qint64> current = storeState();
    if (stored.storeState != current) {
        stored.rows.clear();
        try {
            // Grouped by the indexed column alone, so the index is read in order and nothing is sorted.
            const std::string group = '"' + entity.columnName(groupColumn) + '"';
            const std::string deleted = '"' + entity.columnName(deletedColumn) + '"';
            // count of a column skips NULL, so it gives the deleted records. With 5 rows, 2 of
            // them holding a deletedAt, the query returns 3 live and 2 deleted.
            std::string text = "SELECT " + group + ", count(*) - count(" + deleted + "), count(" + deleted + ") FROM \""
                + entity.table() + '"';
            if (required >= 0)
                text += " WHERE \"" + requiredColumn + "\" IS NOT NULL";
            text += " GROUP BY " + group;
            SQLite::Statement query(*m_database, text);
            while (query.executeStep())
                stored.rows.push_back(
                    { query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), query.getColumn(2).getInt64() });
        } catch (const SQLite::Exception& e) {
            stored.rows.clear();
            throw StoreError(StoreError::fetchFailed, QString::fromUtf8(e.what()));
        }
        // Set only after the query has finished, so a failed count is tried again at the next
        // call.
        stored.storeState = current;
    }

    RecordCounts counts;
    for (const auto& [groupRowID, live, deleted] : stored.rows) {
        const PersistentModel* group = nullptr;
        // A NULL group reads as 0, so 0 stands for records without a group here.
        if (groupRowID != 0) {
            const auto found = groups.find(groupRowID);
            group = found == groups.end() ? nullptr : found->second.get();
        }
        // Adding instead of assigning matters for the null entry, which collects both records
        // without a group and those whose group is not loaded.
        RecordCounts::Tally& tally = counts.byGroup[group];
        tally.live += live;
        tally.deleted += deleted;
    }

    // The store holds the saved values; what this context changed since counts as fetch shows it.
    auto add = [&](const PersistentModel& object, bool saved, qint64 sign) {
        // A record without the required value was not in the query's total either, so it must be
        // neither taken out nor added.
        if (required >= 0 && entity.isNull(object, required, saved))
            return;
        RecordCounts::Tally& tally = counts.byGroup[entity.groupOf(object, saved)];
        (entity.isNull(object, deletedColumn, saved) ? tally.live : tally.deleted) += sign;
    };
    // Only what decides where a record counts is compared: this runs over every object in memory.
    auto moved = [&](const PersistentModel& object) {
        // Compares the saved place with the current one. An edited password, for example, changes
        // neither and costs no adjustment.
        return entity.groupOf(object, true) != entity.groupOf(object, false)
            || entity.isNull(object, deletedColumn, true) != entity.isNull(object, deletedColumn, false)
            || (required >= 0 && entity.isNull(object, required, true) != entity.isNull(object, required, false));
    };
    const EntityState& s = state(entity);
    // Records that are not in memory cannot have unsaved changes, so the query's total already
    // fits them.
    for (const auto& [rowID, object] : s.stored) {
        if (object->m_pendingRemoval) {
            add(*object, true, -1);
        } else if (moved(*object)) {
            // Takes the record out where the store counted it and adds it where it belongs now.
            // Moving one live record from one group to another gives -1 live in the first and +1
            // in the second.
            add(*object, true, -1);
            add(*object, false, 1);
        }
    }
    for (const auto& object : s.inserted)
        add(*object, false, 1);
    return counts;
}

// Gives a pair that changes whenever the store's content may have changed. Callers only compare it
// for equality; the numbers have no meaning beyond that.
std::pair<qint64, qint64> ModelContext::storeState()
{
    sqlite3* db = m_database->getHandle();
    if (!m_dataVersion) {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v3(db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(prepared);
            throw StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db)));
        }
        m_dataVersion = { prepared, sqlite3_finalize };
    }
    sqlite3_stmt* query = m_dataVersion.get();
    sqlite3_reset(query);
    if (sqlite3_step(query) != SQLITE_ROW) {
        sqlite3_reset(query);
        throw StoreError(StoreError::fetchFailed, QString::fromUtf8(sqlite3_errmsg(db)));
    }
    const qint64 version = sqlite3_column_int64(query, 0);
    // Ends the read at once; a statement left unfinished would hold its read transaction open.
    sqlite3_reset(query);
    // The version counts other connections' commits, the total this connection's own changes.
    return { version, sqlite3_total_changes64(db) };
}

void ModelContext::insert(const std::shared_ptr<PersistentModel>& object)
{
    if (!object)
        return;
    if (object->m_context && object->m_context != this)
        throw StoreError(StoreError::foreignObject);
    if (object->m_context == this) {
        // Inserting an object that is already here takes back a pending removal and otherwise
        // changes nothing, so it cannot enter the inserted list twice.
        object->m_pendingRemoval = false;
        return;
    }
    object->m_context = this;
    object->m_pendingInsert = true;
    // Lets an object that was removed and saved be inserted again; the save then gives it a new
    // row id.
    object->m_deleted = false;
    state(object->codec()).inserted.push_back(object);
}

void ModelContext::remove(const std::shared_ptr<PersistentModel>& object)
{
    if (!object || object->m_context != this)
        return;
    if (object->m_pendingInsert) {
        auto& inserted = state(object->codec()).inserted;
        // An object that was never saved has no row to delete, so it simply leaves the list, and
        // the next save knows nothing of it.
        std::erase(inserted, object);
        detach(*object);
        return;
    }
    // The object stays in the map until save deletes its row, which is what lets rollback or
    // another insert bring it back.
    object->m_pendingRemoval = true;
}

void ModelContext::removeAll(const EntityCodec& entity)
{
    // Loading first makes rows that were not in memory carry the mark too, since save deletes by
    // object.
    for (auto& [rowID, object] : load(entity))
        object->m_pendingRemoval = true;
    EntityState& s = state(entity);
    for (auto& object : s.inserted)
        detach(*object);
    s.inserted.clear();
}

void ModelContext::detach(PersistentModel& object)
{
    object.m_context = nullptr;
    // 0 means that the object has no row. The record's values and m_deleted stay as they are;
    // callers that know the row is gone set m_deleted themselves.
    object.m_rowID = 0;
    object.m_pendingInsert = false;
    object.m_pendingRemoval = false;
}

bool ModelContext::hasChanges() const
{
    for (const EntityState& s : m_entities) {
        if (!s.inserted.empty())
            return true;
        // Compares values object by object, so an edit that was changed back no longer counts as a
        // change.
        for (const auto& [rowID, object] : s.stored) {
            if (object->m_pendingRemoval || object->hasUnsavedValues())
                return true;
        }
    }
    return false;
}

void ModelContext::settleGroupReferences()
{
    // A record may point to a group that was never inserted: the save takes the group along. A
    // deleted group stays deleted; the store holds no group for such a record, as its foreign key
    // does when the group row goes.
    for (EntityState& s : m_entities) {
        // Skips group types, so the lists walked below are not those to which insert adds a group.
        if (!s.codec || !s.codec->groupEntity())
            continue;
        auto take = [&](PersistentModel& record) {
            const auto group = s.codec->group(record);
            // Tested before the context comparison, because a deleted group has no context either
            // and would otherwise be inserted again.
            if (group && group->m_deleted)
                s.codec->clearGroup(record);
            else if (group && group->m_context != this)
                insert(group);
        };
        for (const auto& [rowID, object] : s.stored) {
            if (!object->m_pendingRemoval)
                take(*object);
        }
        for (const auto& object : s.inserted)
            take(*object);
    }
}

void ModelContext::save()
{
    // Without changes no transaction is opened and didSave is not emitted.
    if (!hasChanges())
        return;
    // Must come before the inserts, as it can add groups to them, and before bind, which needs a
    // row id for each group it writes.
    settleGroupReferences();

    // Row ids of this save's inserts; given to the objects only once the transaction committed.
    std::unordered_map<const PersistentModel*, qint64> newRowIDs;
    auto groupRowID = [&](const EntityCodec& codec, const PersistentModel& record) -> std::optional<qint64> {
        const auto group = codec.group(record);
        // The group's row goes away in this same transaction, so the record is stored without a
        // group.
        if (!group || group->m_pendingRemoval)
            return std::nullopt;
        if (group->m_rowID != 0)
            return group->m_rowID;
        // The group was inserted earlier in this transaction but does not carry its row id yet.
        // The entry exists because references were settled first and groups are written first.
        return newRowIDs.at(group.get());
    };
    // Groups are written before the records that refer to them, and removed after them.
    std::vector<EntityState*> groupsFirst;
    for (EntityState& s : m_entities) {
        if (s.codec && !s.codec->groupEntity())
            groupsFirst.push_back(&s);
    }
    for (EntityState& s : m_entities) {
        if (s.codec && s.codec->groupEntity())
            groupsFirst.push_back(&s);
    }
    std::vector<PersistentModel*> written;

    try {
        // Takes the write lock at the start, so another writer cannot come in between the
        // statements. Leaving the block by an exception rolls everything back.
        SQLite::Transaction transaction(*m_database, SQLite::TransactionBehavior::IMMEDIATE);
        for (EntityState* s : groupsFirst) {
            for (const auto& object : s->inserted) {
                SQLite::Statement& insert = statement(s->insert, s->codec->insertStatement());
                s->codec->bind(insert, *object, groupRowID(*s->codec, *object));
                insert.exec();
                // Read straight after the insert, because the next insert on this connection
                // replaces it.
                newRowIDs.emplace(object.get(), m_database->getLastInsertRowid());
            }
        }
        for (EntityState* s : groupsFirst) {
            for (const auto& [rowID, object] : s->stored) {
                if (object->m_pendingRemoval || !object->hasUnsavedValues())
                    continue;
                SQLite::Statement& update = statement(s->update, s->codec->updateStatement());
                s->codec->bind(update, *object, groupRowID(*s->codec, *object));
                // The row id follows the column values: an album has 4 columns, so its row id is
                // parameter 5.
                update.bind(s->codec->columnCount() + 1, static_cast<int64_t>(rowID));
                update.exec();
                written.push_back(object.get());
            }
        }
        // The reverse order removes records first and their groups last.
        for (auto it = groupsFirst.rbegin(); it != groupsFirst.rend(); ++it) {
            EntityState* s = *it;
            for (const auto& [rowID, object] : s->stored) {
                if (!object->m_pendingRemoval)
                    continue;
                SQLite::Statement& remove = statement(s->remove, s->codec->deleteStatement());
                remove.bind(1, static_cast<int64_t>(rowID));
                remove.exec();
            }
        }
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        // The objects still carry their pending marks and unsaved values here, so the save can be
        // tried again or rolled back.
        throw StoreError::fromDatabase(StoreError::saveFailed, e, m_database->getHandle());
    }

    // Committed: the context now matches the store.
    std::unordered_set<const PersistentModel*> removedGroups;
    for (EntityState* s : groupsFirst) {
        for (auto it = s->stored.begin(); it != s->stored.end();) {
            // From here on no statement runs; the loop moves the marks of the finished save into
            // the map.
            if (!it->second->m_pendingRemoval) {
                ++it;
                continue;
            }
            if (!s->codec->groupEntity())
                removedGroups.insert(it->second.get());
            detach(*it->second);
            it->second->m_deleted = true;
            it = s->stored.erase(it);
        }
        for (auto& object : s->inserted) {
            object->m_rowID = newRowIDs.at(object.get());
            object->m_pendingInsert = false;
            written.push_back(object.get());
            // The save's own changes alter storeState, so the next load reads the table again,
            // finds these row ids and keeps the objects.
            s->stored.emplace(object->m_rowID, std::move(object));
        }
        s->inserted.clear();
    }
    for (EntityState* s : groupsFirst) {
        if (!s->codec->groupEntity() || removedGroups.empty())
            continue;
        // The store cleared these references when their group row went away.
        for (auto& [rowID, object] : s->stored) {
            // Covers records that were not edited at all: the store dropped their reference along
            // with the group, and the objects in memory must follow.
            if (removedGroups.contains(s->codec->group(*object).get())) {
                // Every changed record was written above, so the cleared values are the stored ones.
                s->codec->clearGroup(*object);
                object->markValuesSaved();
            }
        }
    }
    // Left until the references are cleared, so the baseline has no removed group in it. The
    // pointers are still valid, as the stored map holds every object in the list.
    for (PersistentModel* object : written)
        object->markValuesSaved();
    // Sent last, so a slot that fetches at once sees the finished state.
    emit didSave();
}

void ModelContext::rollback()
{
    for (EntityState& s : m_entities) {
        // New objects leave the context but keep their values, and a caller holding one can insert
        // it again.
        for (auto& object : s.inserted)
            detach(*object);
        s.inserted.clear();
        for (auto& [rowID, object] : s.stored) {
            // Taken back before the values are restored, so an object that was both edited and
            // removed returns as it was last saved.
            object->m_pendingRemoval = false;
            if (object->hasUnsavedValues())
                object->restoreSavedValues();
        }
    }
    emit didRollback();
}
