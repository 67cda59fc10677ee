#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace SQLite {
class Database;
}

// A schema version as major.minor.patch, kept in the store file as text.
struct SchemaVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    QString text() const;
    static std::optional<SchemaVersion> parse(const QString& text);
    auto operator<=>(const SchemaVersion&) const = default;
};

// The one schema of the vault: eight stored types, in this order.
struct VaultSchemaV1_0_0
{
    static constexpr SchemaVersion versionIdentifier { 1, 0, 0 };
    static QStringList models();
    // Creates the tables in an empty database.
    static void create(SQLite::Database& database);
    // The indexes that let the store count records by group and by deletion without reading them;
    // made where missing, so stores written before them gain them on opening.
    static void createCountIndexes(SQLite::Database& database);
};

// One step that turns a store of version `from` into `to`.
struct MigrationStage
{
    SchemaVersion from;
    SchemaVersion to;
    std::function<void(SQLite::Database&)> migrate;
};

// The schemas this build knows and the stages between them. A store of any version that no
// stage leads from is refused.
struct VaultMigrationPlan
{
    static std::vector<SchemaVersion> schemas();
    static std::vector<MigrationStage> stages();
};
