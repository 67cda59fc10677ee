/*
 * Opens a vault store, creates it when the database is new, and hands it to a main context.
 * Opening goes from the file checks to the connection, then to creation or the version check, and
 * to the remaining settings last. A store has to show the expected application id and a known
 * schema version before its tables are used; an older version is first brought forward by the
 * migration stages.
 */
#include "vault/store/ModelContainer.h"

#include "platform/paths/AppPaths.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"
#include "vault/store/VaultSchema.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks our files in the database header ("MRVL"), so that a foreign database is told apart.
constexpr int applicationID = 0x4D52564C;
constexpr int busyTimeoutMs = 5000;

int integerPragma(SQLite::Database& database, const char* statement)
{
    SQLite::Statement query(database, statement);
    return query.executeStep() ? query.getColumn(0).getInt() : 0;
}

bool hasAnySchemaObject(SQLite::Database& database)
{
    SQLite::Statement query(database, "SELECT count(*) FROM sqlite_schema");
    query.executeStep();
    return query.getColumn(0).getInt64() > 0;
}

QString storedVersion(SQLite::Database& database)
{
    // Checked first because preparing the query below would otherwise fail with an SQLite error,
    // and the caller would be told of a failed open instead of a foreign file.
    if (!database.tableExists("Metadata"))
        throw StoreError(StoreError::notAVaultStore);
    SQLite::Statement query(database, R"(SELECT "value" FROM "Metadata" WHERE "key" = ?)");
    query.bind(1, "schemaVersion");
    if (!query.executeStep())
        throw StoreError(StoreError::notAVaultStore);
    return QString::fromUtf8(query.getColumn(0).getText());
}

void createStore(SQLite::Database& database)
{
    // Set before the transaction starts, since SQLite cannot switch to WAL inside one.
    database.exec("PRAGMA journal_mode = WAL");
    // Takes the write lock before looking again, so two processes cannot both create the tables.
    // The early return below leaves without a commit, which rolls back.
    SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
    // Another process may have created it since we looked.
    if (hasAnySchemaObject(database))
        return;
    database.exec("PRAGMA application_id = " + std::to_string(applicationID));
    database.exec(R"(CREATE TABLE "Metadata" ("key" TEXT PRIMARY KEY NOT NULL, "value" TEXT NOT NULL) STRICT)");
    SQLite::Statement version(database, R"(INSERT INTO "Metadata" ("key", "value") VALUES (?, ?))");
    version.bind(1, "schemaVersion");
    version.bind(2, VaultSchemaV1_0_0::versionIdentifier.text().toStdString());
    version.exec();
    VaultSchemaV1_0_0::create(database);
    transaction.commit();
}

// Refuses, without writing anything, a store that this build cannot read.
void checkStore(SQLite::Database& database)
{
    // Comes before the Metadata lookup, so another program's table of that name is not read as
    // ours.
    if (integerPragma(database, "PRAGMA application_id") != applicationID)
        throw StoreError(StoreError::notAVaultStore);
    const QString text = storedVersion(database);
    const auto version = SchemaVersion::parse(text);
    if (!version)
        throw StoreError(StoreError::notAVaultStore);
    if (*version == VaultSchemaV1_0_0::versionIdentifier)
        return;
    for (const MigrationStage& stage : VaultMigrationPlan::stages()) {
        // One stage moves the store one step, and the check then starts over with the version now
        // stored. A stage must therefore store a new version; otherwise the same stage would be
        // chosen again without end.
        if (stage.from == *version) {
            SQLite::Transaction transaction(database, SQLite::TransactionBehavior::IMMEDIATE);
            stage.migrate(database);
            transaction.commit();
            return checkStore(database);
        }
    }
    throw StoreError(StoreError::incompatibleVersion, text);
}

// An empty file with owner-only access, so that SQLite's files inherit that mode.
void createPrivateFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes this fail for a file that already exists, whose content and mode then stay as
    // they are. A failure is not reported here; the SQLite open that follows meets the same path.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// SQLite would open the link's target and put its journals beside that target, out of the
// folder we keep private.
void refuseSymbolicLink(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode))
        throw StoreError(StoreError::symbolicLink, path);
}

} // namespace

ModelConfiguration ModelConfiguration::inMemory()
{
    ModelConfiguration configuration;
    configuration.isStoredInMemoryOnly = true;
    return configuration;
}

ModelConfiguration ModelConfiguration::atPath(const QString& path)
{
    ModelConfiguration configuration;
    configuration.path = path;
    return configuration;
}

QString ModelContainer::defaultStorePath()
{
    return AppPaths::groupDir() + QStringLiteral("/Vault.sqlite");
}

ModelContainer::ModelContainer(const ModelConfiguration& configuration)
    : m_configuration(configuration)
{
    std::string file = ":memory:";
    if (!configuration.isStoredInMemoryOnly) {
        if (m_configuration.path.isEmpty())
            m_configuration.path = defaultStorePath();
        // Has to come before the file is created and opened, while nothing has been written yet.
        refuseSymbolicLink(m_configuration.path);
        createPrivateFile(m_configuration.path);
        file = QFile::encodeName(m_configuration.path).toStdString();
    }
    try {
        m_database = std::make_shared<SQLite::Database>(
            file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, busyTimeoutMs);
        // SQLite keeps this setting per connection, so it is turned on at every open. References
        // to a removed group rely on it.
        m_database->exec("PRAGMA foreign_keys = ON");
        // Both conditions are needed: an empty database that carries another program's id is not
        // taken over but goes on to checkStore, which refuses it.
        if (!hasAnySchemaObject(*m_database) && integerPragma(*m_database, "PRAGMA application_id") == 0)
            createStore(*m_database);
        checkStore(*m_database);
        // Writes to the store, so it waits until checkStore has accepted the file.
        VaultSchemaV1_0_0::createCountIndexes(*m_database);
        m_database->exec("PRAGMA journal_mode = WAL");
        // In WAL mode this syncs the log at every commit, so a committed save outlasts a power
        // loss.
        m_database->exec("PRAGMA synchronous = FULL");
        // Removed records and sealed values do not linger in free pages.
        m_database->exec("PRAGMA secure_delete = ON");
    } catch (const SQLite::Exception& e) {
        // SQLite may notice foreign content only at the first read, which is why the statements
        // above share this handler with the open.
        if (e.getErrorCode() == SQLITE_NOTADB)
            throw StoreError(StoreError::notAVaultStore);
        throw StoreError::fromDatabase(StoreError::openFailed, e, m_database ? m_database->getHandle() : nullptr);
    }
    m_mainContext = std::make_unique<ModelContext>(m_database);
}

ModelContainer::~ModelContainer()
{
    // The context's prepared statements go before the connection.
    m_mainContext.reset();
}

std::shared_ptr<ModelContainer> makeVaultContainer(std::optional<ModelConfiguration> configuration)
{
    // The default configuration has an empty path, which the constructor replaces with the default
    // store path.
    return std::make_shared<ModelContainer>(configuration.value_or(ModelConfiguration()));
}
