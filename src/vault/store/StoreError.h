#pragma once

#include "common/Error.h"

#include <QString>

struct sqlite3;
namespace SQLite {
class Exception;
}

// Failures of the vault store: opening the file, reading or writing records. The detail is the
// database's own message, which names tables and constraints but never a stored value.
class StoreError : public Error
{
public:
    enum Code
    {
        // The file could not be opened or read as a database at all.
        openFailed,
        // A database file that some other program wrote.
        notAVaultStore,
        // A vault store of a schema version that this build cannot read.
        incompatibleVersion,
        fetchFailed,
        saveFailed,
        // The largest order of a type is already the greatest integer.
        noNextOrder,
        // An object that another context manages.
        foreignObject,
        // The store's path is a symbolic link (the detail is the path).
        symbolicLink,
    };
    StoreError(Code code, QString detail = QString());
    // The failure of the database `connection` (none when it could not be made) as `code`. A full
    // disk is said as such: the database reports it as an input/output error where its log's index
    // could not grow.
    static StoreError fromDatabase(Code code, const SQLite::Exception& failure, sqlite3* connection);

    const QString& detail() const { return m_detail; }
    QString localizedDescription() const override;

private:
    QString m_detail;
};
