#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace SQLite {
class Database;
}
class ModelContext;

// Where a container keeps its store.
struct ModelConfiguration
{
    // The store file; empty means the default file in the group folder.
    QString path;
    // Keeps nothing after the container goes away (tests).
    bool isStoredInMemoryOnly = false;

    static ModelConfiguration inMemory();
    static ModelConfiguration atPath(const QString& path);
};

// One open vault store and the main context on it. The store file is checked on opening: a
// file of another schema version, or one that some other program wrote, is refused and left as
// it was.
class ModelContainer
{
public:
    // Throws StoreError when the store cannot be opened.
    explicit ModelContainer(const ModelConfiguration& configuration);
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;
    ~ModelContainer();

    const ModelConfiguration& configuration() const { return m_configuration; }
    ModelContext& mainContext() { return *m_mainContext; }
    // The connection itself, for contexts and for tools that inspect the store.
    SQLite::Database& database() { return *m_database; }
    const std::shared_ptr<SQLite::Database>& sharedDatabase() const { return m_database; }

    // The default store file: "Vault.sqlite" in the group folder.
    static QString defaultStorePath();

private:
    ModelConfiguration m_configuration;
    std::shared_ptr<SQLite::Database> m_database;
    std::unique_ptr<ModelContext> m_mainContext;
};

// Opens the vault store of the given configuration, or the default store file when none is
// given; the store's error is passed on unchanged.
std::shared_ptr<ModelContainer> makeVaultContainer(std::optional<ModelConfiguration> configuration = std::nullopt);
