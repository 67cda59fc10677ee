#pragma once

#include "vault/store/ModelContainer.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <string>

// Helpers for tests that check what a store holds and make its writes fail.
namespace StoreSnapshot {

// Every row of every record and group table, as text, in row order.
inline std::string rows(ModelContainer& container)
{
    std::string out;
    for (const char* table :
         { "PassGroup", "PassItem", "NoteGroup", "Note", "DocumentGroup", "DocumentItem", "PhotoAlbum", "PhotoItem" }) {
        out += std::string(table) + ":\n";
        SQLite::Statement query(container.database(), std::string("SELECT * FROM \"") + table + "\" ORDER BY rowid");
        while (query.executeStep()) {
            for (int i = 0; i < query.getColumnCount(); ++i) {
                const SQLite::Column column = query.getColumn(i);
                out += column.isNull() ? std::string("NULL") : column.getString();
                out += '|';
            }
            out += '\n';
        }
    }
    return out;
}

// Makes every write to the table fail on this connection only, as a full disk would, without
// touching the store file.
inline void failWritesTo(ModelContainer& container, const std::string& table)
{
    for (const char* operation : { "INSERT", "UPDATE", "DELETE" }) {
        container.database().exec(std::string("CREATE TEMP TRIGGER \"fail_") + operation + "_" + table + "\" BEFORE "
                                  + operation + " ON main.\"" + table
                                  + "\" BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    }
}

inline void allowWritesTo(ModelContainer& container, const std::string& table)
{
    for (const char* operation : { "INSERT", "UPDATE", "DELETE" })
        container.database().exec(std::string("DROP TRIGGER temp.\"fail_") + operation + "_" + table + "\"");
}

} // namespace StoreSnapshot
