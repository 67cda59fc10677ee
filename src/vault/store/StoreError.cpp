/*
 * Turns database failures into store errors and words them for the user. fromDatabase chooses the
 * detail and must run before the connection is used again, because it asks the connection for the
 * system error behind the failure. localizedDescription later puts that detail into the sentence
 * for the code.
 */
#include "vault/store/StoreError.h"

#include <SQLiteCpp/Exception.h>
#include <cerrno>
#include <sqlite3.h>

StoreError::StoreError(Code code, QString detail)
    : Error("StoreError", code)
    , m_detail(std::move(detail))
{
}

StoreError StoreError::fromDatabase(Code code, const SQLite::Exception& failure, sqlite3* connection)
{
    const int result = failure.getExtendedErrorCode();
    // The low byte of an extended result is its primary code: SQLITE_IOERR_WRITE is 778 (0x30a),
    // and the mask leaves 10, SQLITE_IOERR.
    const int primary = result & 0xff;
    // The system's error is kept only for these; otherwise it may be an earlier one.
    const int system
        = connection && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) ? sqlite3_system_errno(connection) : 0;
    // An exceeded quota (EDQUOT) is told as a full disk too. The caller's code is kept; only the
    // detail differs.
    if (primary == SQLITE_FULL || system == ENOSPC || system == EDQUOT)
        return StoreError(code, QStringLiteral("the disk is full"));
    return StoreError(code, QString::fromUtf8(failure.what()));
}

QString StoreError::localizedDescription() const
{
    switch (code()) {
    case openFailed:
        return QStringLiteral("The vault database could not be opened (%1).").arg(m_detail);
    case symbolicLink:
        return QStringLiteral("The vault database “%1” is a symbolic link. Moravelle opens only a real file there, "
                              "and left the link and its target unchanged.")
            .arg(m_detail);
    case notAVaultStore:
        return QStringLiteral("The file is not a Moravelle vault database.");
    case incompatibleVersion:
        return QStringLiteral("The vault database has schema version %1, which this version of Moravelle cannot "
                              "open. The file was left unchanged.")
            .arg(m_detail);
    case fetchFailed:
        return QStringLiteral("The vault database could not be read (%1).").arg(m_detail);
    case saveFailed:
        return QStringLiteral("The changes could not be saved (%1).").arg(m_detail);
    case noNextOrder:
        return QStringLiteral("There is no room for another item in the manual order.");
    case foreignObject:
        return QStringLiteral("The item belongs to another vault context.");
    }
    // Each value of the enum returns above, so this serves only a code outside it.
    return Error::localizedDescription();
}
