#pragma once

#include "vault/store/PersistentModel.h"
#include "vault/store/RecordFilter.h"

#include <QObject>
#include <array>
#include <concepts>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;
namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

// A stored record or group type of the vault schema.
template<typename T>
concept PersistentModelType = std::derived_from<T, PersistentModel> && requires
{
    {
        T::entity()
        } -> std::same_as<const EntityCodec&>;
};

// How many records of one type fetch would give, by group and by whether they are in "Recently
// Deleted" (their deletion date set).
struct RecordCounts
{
    struct Tally
    {
        qint64 live = 0;
        qint64 deleted = 0;

        bool operator==(const Tally&) const = default;
    };

    // By group object; null for the records in no group.
    std::unordered_map<const PersistentModel*, Tally> byGroup;

    Tally of(const PersistentModel* group) const
    {
        const auto found = byGroup.find(group);
        return found == byGroup.end() ? Tally {} : found->second;
    }
    Tally total() const
    {
        Tally sum;
        for (const auto& [group, tally] : byGroup) {
            sum.live += tally.live;
            sum.deleted += tally.deleted;
        }
        return sum;
    }
};

// The unit of work on one store: one object per stored row, the changes made to those objects,
// new objects and removed ones, until `save` writes them in one transaction or `rollback` puts
// everything back as last saved. Nothing is written unless `save` is called. Main thread only.
class ModelContext : public QObject
{
    Q_OBJECT
public:
    explicit ModelContext(std::shared_ptr<SQLite::Database> database, QObject* parent = nullptr);
    ~ModelContext() override;

    // Every object of the type: the stored ones in stable order (as first stored), without those
    // removed since the last save, then the ones inserted since the last save, in insert order.
    // Throws StoreError(fetchFailed).
    template<PersistentModelType T> std::vector<std::shared_ptr<T>> fetch()
    {
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : fetchAll(T::entity()))
            result.push_back(std::static_pointer_cast<T>(std::move(object)));
        return result;
    }

    // What fetch gives, only the objects that the filter matches in their current values: the store
    // reads only the rows that match as saved, and the objects this context holds are tested as they
    // are now. Throws StoreError(fetchFailed), also for a test on a column the type lacks or that
    // cannot hold what it tests.
    template<PersistentModelType T> std::vector<std::shared_ptr<T>> fetch(const RecordFilter& filter)
    {
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : fetchMatching(T::entity(), filter))
            result.push_back(std::static_pointer_cast<T>(std::move(object)));
        return result;
    }

    // The rows of the type that the filter matches as the store holds them, read over `connection`:
    // a connection of a worker's own, as this context is the main thread's. Only row ids, which
    // `fetch(filter, rows)` takes on the main thread. Throws StoreError(fetchFailed).
    template<PersistentModelType T>
    static std::vector<qint64> matchingRows(SQLite::Database& connection, const RecordFilter& filter)
    {
        return matchingRows(connection, T::entity(), filter);
    }

    // What fetch(filter) gives among the stored `rows` alone, each tested as it is now: a row that
    // has gone or no longer matches is left out. Throws StoreError(fetchFailed).
    template<PersistentModelType T>
    std::vector<std::shared_ptr<T>> fetch(const RecordFilter& filter, std::vector<qint64> rows)
    {
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : fetchMatchingAmong(T::entity(), filter, std::move(rows)))
            result.push_back(std::static_pointer_cast<T>(std::move(object)));
        return result;
    }

    // Every stored object of the type as `connection` holds it: for a worker that reads the store
    // over a connection of its own. The objects belong to no context; they come in the order fetch
    // gives the stored ones, each pointing to its group as read over the same connection. Throws
    // StoreError(fetchFailed).
    template<PersistentModelType T> static std::vector<std::shared_ptr<T>> readStored(SQLite::Database& connection)
    {
        std::vector<std::shared_ptr<T>> result;
        for (auto& [rowID, object] : readStored(connection, T::entity()))
            result.push_back(std::static_pointer_cast<T>(std::move(object)));
        return result;
    }

    // The file of the store, empty for a store in memory: where a worker opens its own connection.
    QString storeFile() const;

    // Where a read in slices has got to.
    struct SliceCursor
    {
        // Every row before this one is still to be read.
        qint64 beforeRow = std::numeric_limits<qint64>::max();
        bool done = false;
    };

    // The stored objects of what fetch gives, read in slices for a list that shows records as they
    // come: each call gives the next at most `limit` of them, newest row first, read and kept as
    // fetch keeps them; the call that gives fewer sets `cursor.done`. Throws
    // StoreError(fetchFailed).
    template<PersistentModelType T> std::vector<std::shared_ptr<T>> fetchSlice(SliceCursor& cursor, int limit)
    {
        std::vector<std::shared_ptr<T>> result;
        for (auto& object : fetchSlice(T::entity(), cursor, limit))
            result.push_back(std::static_pointer_cast<T>(std::move(object)));
        return result;
    }

    // The objects of the type inserted since the last save, in insert order: what fetch gives after
    // the stored ones.
    template<PersistentModelType T> std::vector<std::shared_ptr<T>> fetchInserted()
    {
        std::vector<std::shared_ptr<T>> result;
        for (const auto& object : state(T::entity()).inserted)
            result.push_back(std::static_pointer_cast<T>(object));
        return result;
    }

    // The counts of the records of a type that fetch would give, optionally only those whose
    // `requiredColumn` holds a value. Counted in the store, without reading any record, then
    // corrected for this context's unsaved changes. Throws StoreError(fetchFailed).
    template<PersistentModelType T> RecordCounts recordCounts(const std::string& requiredColumn = {})
    {
        return recordCounts(T::entity(), requiredColumn);
    }

    // Takes a new object into the context; its row is written by the next save. Inserting an
    // object removed since the last save takes the removal back; inserting a managed one does
    // nothing; inserting one whose removal was saved stores it again as a new row. Throws
    // StoreError(foreignObject) for an object of another context.
    void insert(const std::shared_ptr<PersistentModel>& object);
    // Marks the object for deletion by the next save; a new, unsaved object is simply dropped.
    void remove(const std::shared_ptr<PersistentModel>& object);
    // Marks every object of the type for deletion by the next save.
    template<PersistentModelType T> void removeAll() { removeAll(T::entity()); }

    bool hasChanges() const;
    // Writes every change in one transaction, then signals `didSave`. On failure nothing of the
    // transaction stays in the store, the changes stay in the context for the caller to roll back,
    // and StoreError(saveFailed) is thrown. Saving without changes does nothing.
    void save();
    // Rebuilds the store file from what was saved and empties its write-ahead log, so that no earlier
    // version of a row stays in either file (for the erase; deleted rows are wiped from the pages as
    // they go, but the log keeps the pages as they were). Nothing to do for a store in memory.
    // Throws StoreError(saveFailed), also when another connection keeps the log in use.
    void compactStore();
    // Puts every changed object back to its saved values and references, drops the new objects
    // and brings back the removed ones; then signals `didRollback`.
    void rollback();

signals:
    void didSave();
    void didRollback();

private:
    struct EntityState
    {
        // Set once the type is first used in this context.
        const EntityCodec* codec = nullptr;
        // Stored objects by row id: the order of rows as first stored.
        std::map<qint64, std::shared_ptr<PersistentModel>> stored;
        std::vector<std::shared_ptr<PersistentModel>> inserted;
        // The state of the store when every row was last read into `stored`: while the store stays
        // there, `stored` holds all of its rows and nothing needs reading again.
        std::pair<qint64, qint64> loadedAt { -1, -1 };
        // Read with the plain interface: this runs once per column of every row.
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> select { nullptr, nullptr };
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> slice { nullptr, nullptr };
        std::unique_ptr<SQLite::Statement> insert;
        std::unique_ptr<SQLite::Statement> update;
        std::unique_ptr<SQLite::Statement> remove;
        // The store's own counts per required column, with the state of the store they were read
        // at; the rows themselves change only through a commit, which moves that state on.
        struct StoredCounts
        {
            std::pair<qint64, qint64> storeState { -1, -1 };
            // Group row id (0 for none), records not deleted, records deleted.
            std::vector<std::array<qint64, 3>> rows;
        };
        std::map<std::string, StoredCounts> storedCounts;
    };

    std::vector<std::shared_ptr<PersistentModel>> fetchAll(const EntityCodec& entity);
    std::vector<std::shared_ptr<PersistentModel>> fetchMatching(const EntityCodec& entity, const RecordFilter& filter);
    std::vector<std::shared_ptr<PersistentModel>> fetchSlice(const EntityCodec& entity, SliceCursor& cursor, int limit);
    static std::vector<qint64> matchingRows(SQLite::Database& connection, const EntityCodec& entity,
                                            const RecordFilter& filter);
    static std::map<qint64, std::shared_ptr<PersistentModel>> readStored(SQLite::Database& connection,
                                                                         const EntityCodec& entity);
    std::vector<std::shared_ptr<PersistentModel>>
    fetchMatchingAmong(const EntityCodec& entity, const RecordFilter& filter, std::vector<qint64> rows);
    // Loads every row of the type into the identity map and returns the stored objects in order.
    const std::map<qint64, std::shared_ptr<PersistentModel>>& load(const EntityCodec& entity);
    void removeAll(const EntityCodec& entity);
    RecordCounts recordCounts(const EntityCodec& entity, const std::string& requiredColumn);
    EntityState& state(const EntityCodec& entity);
    SQLite::Statement& statement(std::unique_ptr<SQLite::Statement>& slot, const std::string& text);
    // Takes along the groups that records point to but that were never inserted, and clears the
    // references to deleted groups.
    void settleGroupReferences();
    void detach(PersistentModel& object);
    // Moves on with every commit to the store, by this connection or another one.
    std::pair<qint64, qint64> storeState();

    std::shared_ptr<SQLite::Database> m_database;
    std::array<EntityState, 8> m_entities;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> m_dataVersion { nullptr, nullptr };
};
