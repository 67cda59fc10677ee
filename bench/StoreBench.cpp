// Inserting and saving 10,000 sealed logins in one transaction, and reopening the store to fetch
// them all, through the vault store and through raw SQLite statements on the same schema. Prints
// the median of several runs of each and the ratio store / raw.
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

struct SealedLogin
{
    QByteArray service, nickname, username, password, note;
};

// What a raw reader keeps of one row.
struct RawRow
{
    std::string id;
    std::vector<char> service, nickname, username, password, note;
    double createdAt = 0;
    long long order = 0;
};

double milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void removeStore(const QString& path)
{
    for (const char* suffix : { "", "-wal", "-shm" })
        QFile::remove(path + QLatin1String(suffix));
}

void storeInsert(const QString& path, const std::vector<SealedLogin>& logins)
{
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    auto& context = container->mainContext();
    qint64 order = 0;
    for (const SealedLogin& l : logins)
        context.insert(std::make_shared<PassItem>(l.service, l.nickname, l.username, l.password, l.note, std::nullopt,
                                                  nullptr, Clock::now(), std::nullopt, order++));
    context.save();
}

// Opens and fetches inside the timed region; closing and freeing happen after it, on both sides.
double storeFetch(const QString& path, std::size_t& count)
{
    std::shared_ptr<ModelContainer> container;
    std::vector<std::shared_ptr<PassItem>> items;
    const double ms = milliseconds([&] {
        container = makeVaultContainer(ModelConfiguration::atPath(path));
        items = container->mainContext().fetch<PassItem>();
    });
    count = items.size();
    return ms;
}

sqlite3* rawOpen(const QString& path)
{
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA secure_delete = ON;", nullptr,
                       nullptr, nullptr),
          db);
    return db;
}

void rawInsert(const QString& path, const std::vector<SealedLogin>& logins)
{
    // The schema comes from the store; the rows go in through plain statements.
    makeVaultContainer(ModelConfiguration::atPath(path));
    sqlite3* db = rawOpen(path);
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO PassItem (id, service, nickname, encryptedService, encryptedNickname, "
                             "encryptedUsername, encryptedPassword, encryptedNote, encryptedTOTPURI, groupRowID, "
                             "createdAt, deletedAt, \"order\") VALUES (?, '', '', ?, ?, ?, ?, ?, NULL, NULL, ?, "
                             "NULL, ?)",
                             -1, &insert, nullptr),
          db);
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    long long order = 0;
    for (const SealedLogin& l : logins) {
        const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
        sqlite3_bind_text(insert, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        int index = 2;
        for (const QByteArray* blob : { &l.service, &l.nickname, &l.username, &l.password, &l.note })
            sqlite3_bind_blob(insert, index++, blob->constData(), static_cast<int>(blob->size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 7, Clock::now().referenceSeconds());
        sqlite3_bind_int64(insert, 8, order++);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

double rawFetch(const QString& path, std::size_t& count)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = rawOpen(path);
    sqlite3_stmt* select = nullptr;
    check(sqlite3_prepare_v2(db,
                             "SELECT id, encryptedService, encryptedNickname, encryptedUsername, encryptedPassword, "
                             "encryptedNote, createdAt, \"order\" FROM PassItem ORDER BY rowID",
                             -1, &select, nullptr),
          db);
    std::vector<RawRow> rows;
    auto blob = [&](int column) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, column));
        return std::vector<char>(bytes, bytes + sqlite3_column_bytes(select, column));
    };
    while (sqlite3_step(select) == SQLITE_ROW) {
        RawRow row;
        row.id.assign(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), sqlite3_column_bytes(select, 0));
        row.service = blob(1);
        row.nickname = blob(2);
        row.username = blob(3);
        row.password = blob(4);
        row.note = blob(5);
        row.createdAt = sqlite3_column_double(select, 6);
        row.order = sqlite3_column_int64(select, 7);
        rows.push_back(std::move(row));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sqlite3_finalize(select);
    sqlite3_close(db);
    count = rows.size();
    return ms;
}

// One size: the logins sealed once, then stored and read back `runs` times on both sides.
bool measure(const QTemporaryDir& dir, int recordCount, int runs)
{
    std::vector<SealedLogin> logins;
    for (int i = 0; i < recordCount; ++i) {
        const QString n = QString::number(i);
        logins.push_back({ encryptString(QStringLiteral("service ") + n), encryptString(QStringLiteral("nick ") + n),
                           encryptString(QStringLiteral("user") + n + QStringLiteral("@example.com")),
                           encryptString(QStringLiteral("correct-horse-battery-") + n),
                           encryptString(QStringLiteral("a note of moderate length for login ") + n) });
    }

    const QString storePath = dir.filePath(QStringLiteral("store.sqlite"));
    const QString rawPath = dir.filePath(QStringLiteral("raw.sqlite"));
    std::vector<double> storeInsertMs, rawInsertMs, storeFetchMs, rawFetchMs;
    for (int run = 0; run < runs; ++run) {
        removeStore(storePath);
        removeStore(rawPath);
        storeInsertMs.push_back(milliseconds([&] { storeInsert(storePath, logins); }));
        rawInsertMs.push_back(milliseconds([&] { rawInsert(rawPath, logins); }));
        std::size_t fetched = 0;
        storeFetchMs.push_back(storeFetch(storePath, fetched));
        std::size_t rawFetched = 0;
        rawFetchMs.push_back(rawFetch(rawPath, rawFetched));
        if (fetched != std::size_t(recordCount) || rawFetched != std::size_t(recordCount)) {
            std::fprintf(stderr, "fetched %zu and %zu rows\n", fetched, rawFetched);
            return false;
        }
    }

    std::printf("%d sealed logins, median of %d runs (ms)\n", recordCount, runs);
    std::printf("%-34s %10s %10s %8s\n", "", "store", "raw", "ratio");
    std::printf("%-34s %10.1f %10.1f %8.2f\n", "open, insert, save in one transaction", median(storeInsertMs),
                median(rawInsertMs), median(storeInsertMs) / median(rawInsertMs));
    std::printf("%-34s %10.1f %10.1f %8.2f\n\n", "reopen and fetch all", median(storeFetchMs), median(rawFetchMs),
                median(storeFetchMs) / median(rawFetchMs));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    currentVaultKey.store(SymmetricKey::random());
    if (!measure(dir, 10'000, 7) || !measure(dir, 100'000, 3))
        return 1;
    std::printf("goal for fetch-all: ratio <= 2.00 and store < 100 ms at 10,000\n");
    return 0;
}
