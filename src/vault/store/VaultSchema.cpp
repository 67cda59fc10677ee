/*
 * Defines the vault's SQLite layout and turns schema versions into dotted text and back. `create`
 * lays down the tables and then calls `createCountIndexes`, which can also run by itself on a
 * store that already has the tables. The migration plan lists one version and no stages, so the
 * layout made here is both the oldest and the newest it knows. A change to a table therefore needs
 * a new schema version and a stage leading to it, because `create` does not alter tables that
 * exist.
 */
#include "vault/store/VaultSchema.h"

#include <SQLiteCpp/Database.h>

// Each `arg` fills the lowest marker left, so the call order fixes the field order: 1, 0, 0 gives
// "1.0.0".
QString SchemaVersion::text() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

// Accepts exactly three non-negative numbers. "1.0" splits into two parts and is refused by the
// count; "1..0" has three, but its empty middle part fails the number check.
std::optional<SchemaVersion> SchemaVersion::parse(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // `toInt` returns 0 on failure, so only `ok` tells a real "0" from text or a number too
        // large for an int. A minus sign parses well, hence the separate test for negatives.
        numbers[i] = parts[i].toInt(&ok);
        if (!ok || numbers[i] < 0)
            return std::nullopt;
    }
    return SchemaVersion { numbers[0], numbers[1], numbers[2] };
}

// These strings must equal the table names in `create`. Each record type comes before its group
// here, while `create` makes the group table first.
QStringList VaultSchemaV1_0_0::models()
{
    return { QStringLiteral("PassItem"),  QStringLiteral("PassGroup"),    QStringLiteral("Note"),
             QStringLiteral("NoteGroup"), QStringLiteral("DocumentItem"), QStringLiteral("DocumentGroup"),
             QStringLiteral("PhotoItem"), QStringLiteral("PhotoAlbum") };
}

// Expects a database without these tables: the statements have no IF NOT EXISTS, so a second run
// throws at the first one. No transaction is opened here, so the caller needs one if a failure
// halfway must leave nothing behind. ON DELETE SET NULL takes effect only where the connection
// enforces foreign keys.
void VaultSchemaV1_0_0::create(SQLite::Database& database)
{
    // Groups keep no list of their records; a record's group column is cleared when its group row
    // goes away. Row ids are never reused, so a stale row id can never name another record.
    database.exec(R"sql(
CREATE TABLE "PassGroup" (
    rowID INTEGER PRIMARY KEY AUTOINCREMENT,
    "id" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "encryptedName" BLOB,
    "createdAt" REAL NOT NULL,
    "order" INTEGER NOT NULL
) STRICT;
CREATE TABLE "PassItem" (
    rowID INTEGER PRIMARY KEY AUTOINCREMENT,
    "id" TEXT NOT NULL,
    "service" TEXT NOT NULL,
    "nickname" TEXT NOT NULL,
    "encryptedService" BLOB,
    "encryptedNickname" BLOB,
    "encryptedUsername" BLOB NOT NULL,
    "encryptedPassword" BLOB NOT NULL,
    "encryptedNote" BLOB NOT NULL,
    "encryptedTOTPURI" BLOB,
    "groupRowID" INTEGER REFERENCES "PassGroup"(rowID) ON DELETE SET NULL,
    "createdAt" REAL NOT NULL,
    "deletedAt" REAL,
    "order" INTEGER NOT NULL
) STRICT;
CREATE INDEX "PassItem_group" ON "PassItem"("groupRowID");
CREATE TABLE "NoteGroup" (
    rowID INTEGER PRIMARY KEY AUTOINCREMENT,
    "id" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "encryptedName" BLOB,
    "createdAt" REAL NOT NULL,
    "order" INTEGER NOT NULL
) STRICT;
CREATE TABLE "Note" (
    rowID INTEGER PRIMARY KEY AUTOINCREMENT,
    "id" TEXT NOT NULL,
    "info" TEXT NOT NULL,
    "encryptedInfo" BLOB,
    "encryptedNote" BLOB NOT NULL,
    "groupRowID" INTEGER REFERENCES "NoteGroup"(rowID) ON DELETE SET NULL,
    "createdAt" REAL NOT NULL,
    "deletedAt" REAL,
    "order" INTEGER NOT NULL
) STRICT;
CREATE INDEX "Note_group" ON "Note"("groupRowID");
CREATE TABLE "DocumentGroup" (
    rowID INTEGER PRIMARY KEY AUTOINCREMENT,
    "id" TEXT NOT NULL,
    "name" TEXT NOT NULL,
    "encryptedName" BLOB,
    "createdAt" REAL NOT NULL,
    "order" INTEGER NOT NULL
) STRICT;
CREATE TABLE "DocumentItem" (
    rowID INTEGER PRIMARY KEY AUTOINCREMENT,
    "id" TEXT NOT NULL,
    "kindRawValue" TEXT NOT NULL,
    "encryptedName" BLOB NOT NULL,
    "encryptedIDNumber" BLOB NOT NULL,
    "encryptedExpiryDate" BLOB NOT NULL,
    "frontImageFileName" TEXT NOT NULL,
    "backImageFileName" TEXT,
    "imageFileNames" TEXT NOT NULL DEFAULT '[]',
    "reminderDaysBefore" INTEGER,
    "createdAt" REAL NOT NULL,
    "deletedAt" REAL,
    "order" INTEGER NOT NULL,
    "groupRowID" INTEGER REFERENCES "DocumentGroup"(rowID) ON DELETE SET NULL
) STRICT;
CREATE INDEX "DocumentItem_group" ON "DocumentItem"("groupRowID");
CREATE TABLE "PhotoAlbum" (
    rowID INTEGER PRIMARY KEY AUTOINCREMENT,
    "id" TEXT NOT NULL,
    "encryptedName" BLOB NOT NULL DEFAULT x'',
    "createdAt" REAL NOT NULL,
    "order" INTEGER NOT NULL
) STRICT;
CREATE TABLE "PhotoItem" (
    rowID INTEGER PRIMARY KEY AUTOINCREMENT,
    "id" TEXT NOT NULL,
    "encryptedName" BLOB NOT NULL,
    "imageFileName" TEXT NOT NULL,
    "thumbnailFileName" TEXT NOT NULL,
    "byteCount" INTEGER NOT NULL,
    "pixelWidth" INTEGER NOT NULL,
    "pixelHeight" INTEGER NOT NULL,
    "createdAt" REAL NOT NULL,
    "deletedAt" REAL,
    "order" INTEGER NOT NULL,
    "albumRowID" INTEGER REFERENCES "PhotoAlbum"(rowID) ON DELETE SET NULL
) STRICT;
CREATE INDEX "PhotoItem_album" ON "PhotoItem"("albumRowID");
)sql");
    // Comes after the tables, since IF NOT EXISTS covers an existing index but not a missing
    // table.
    createCountIndexes(database);
}

// The group column leads and `deletedAt` follows, so a count for one group can be answered from
// the index alone. The partial index holds just the rows with a TOTP URI: of five items in a
// group, two with codes, it has two entries, and SQLite uses it only for queries that imply the
// same condition. IF NOT EXISTS compares names, so changed columns need a new index name to reach
// older stores.
void VaultSchemaV1_0_0::createCountIndexes(SQLite::Database& database)
{
    database.exec(R"sql(
CREATE INDEX IF NOT EXISTS "PassItem_counts" ON "PassItem"("groupRowID", "deletedAt");
CREATE INDEX IF NOT EXISTS "PassItem_codeCounts" ON "PassItem"("groupRowID", "deletedAt")
    WHERE "encryptedTOTPURI" IS NOT NULL;
CREATE INDEX IF NOT EXISTS "Note_counts" ON "Note"("groupRowID", "deletedAt");
CREATE INDEX IF NOT EXISTS "DocumentItem_counts" ON "DocumentItem"("groupRowID", "deletedAt");
CREATE INDEX IF NOT EXISTS "PhotoItem_counts" ON "PhotoItem"("albumRowID", "deletedAt");
)sql");
}

std::vector<SchemaVersion> VaultMigrationPlan::schemas()
{
    return { VaultSchemaV1_0_0::versionIdentifier };
}

// Empty while there is a single schema; a second one needs an entry in `schemas` and a stage whose
// `from` is 1.0.0.
std::vector<MigrationStage> VaultMigrationPlan::stages()
{
    return {};
}
