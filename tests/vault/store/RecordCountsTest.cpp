/*
 * Compares the store's own per-group counts of logins with counts made by fetching every login.
 * One test walks a single database file through inserts, moves, deletions, a rollback and changes
 * made from outside the context, and compares after each step. Steps build on each other, so their
 * order matters. The other test checks that a count the type has no columns for is refused.
 */
#include "support/ErrorMatchers.h"
#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"

#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

// Group and code are the parameters because the counts are split by the one and can be limited by
// the other.
std::shared_ptr<PassItem> countedLogin(std::shared_ptr<PassGroup> group, bool withCode)
{
    std::optional<QByteArray> code;
    if (withCode)
        code = QByteArray("otp");
    return std::make_shared<PassItem>(QByteArray("svc"), std::nullopt, QByteArray("user"), QByteArray("pw"),
                                      QByteArray("note"), code, std::move(group));
}

using Tallies = std::map<const PersistentModel*, std::pair<qint64, qint64>>;

// Zero rows left out, so that both sides compare as sets of what is shown.
Tallies tallies(const RecordCounts& counts)
{
    Tallies result;
    // The fetched side has entries only for groups that own a counted login, so a group listed
    // with 0 and 0 would make equal results differ.
    for (const auto& [group, tally] : counts.byGroup) {
        if (tally.live != 0 || tally.deleted != 0)
            result[group] = { tally.live, tally.deleted };
    }
    return result;
}

// The same figures taken from every fetched login, as the sidebar once counted them.
Tallies fetchedTallies(ModelContext& context, bool codesOnly)
{
    Tallies result;
    for (const auto& item : context.fetch<PassItem>()) {
        if (codesOnly && !item->hasTOTP())
            continue;
        // The first login of a group creates its pair as 0 and 0.
        auto& tally = result[item->group.get()];
        (item->deletedAt ? tally.second : tally.first) += 1;
    }
    return result;
}

} // namespace

// After every kind of change, saved or not, the store's counts are what fetching every login shows.
TEST(RecordCountsTest, CountsMatchWhatFetchingGives)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vault.sqlite"));
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    auto work = std::make_shared<PassGroup>(QByteArray("work"));
    auto home = std::make_shared<PassGroup>(QByteArray("home"));
    std::vector<std::shared_ptr<PassItem>> items;
    // Deletes behind the context's back, through a connection of its own. The offset counts from
    // zero in row order, so 1 means the second row still stored. The row is picked by a subquery
    // because SQLite's DELETE takes no LIMIT unless built with that option.
    auto removeFromOtherConnection = [&](qint64 rowOffset) {
        SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
        other.exec(
            "DELETE FROM \"PassItem\" WHERE rowID = (SELECT rowID FROM \"PassItem\" ORDER BY rowID LIMIT 1 OFFSET "
            + std::to_string(rowOffset) + ")");
    };

    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "unsaved inserts",
          [&] {
              // Logins 0 to 2 go to work and 3 to 5 have no group; 0, 2 and 4 carry a code. That
              // gives 3 live each, with 2 codes in work and 1 outside it.
              for (int i = 0; i < 6; ++i) {
                  items.push_back(countedLogin(i < 3 ? work : nullptr, i % 2 == 0));
                  context.insert(items.back());
              }
          } },
        { "saved", [&] { context.save(); } },
        { "unsaved move and trash",
          [&] {
              // Now home has 1 live login, work has 1 live and 1 deleted, and 3 are without a
              // group. With codes only, home and work have 1 each and the ungrouped logins none.
              // The table still holds the old values, so the counts must take in unsaved changes.
              items[0]->group = home;
              items[1]->deletedAt = Timestamp::fromReferenceSeconds(5);
              items[4]->encryptedTOTPURI.reset();
          } },
        { "saved again", [&] { context.save(); } },
        { "unsaved removal and insert",
          [&] {
              // The removed login is still in the table and the new one is not there yet, so
              // counting rows alone would be wrong for both groups.
              context.remove(items[2]);
              context.insert(countedLogin(home, true));
          } },
        { "rolled back", [&] { context.rollback(); } },
        { "unsaved removal of a saved group's records' group",
          [&] {
              // An unsaved move into a group that is then removed. Whatever becomes of its logins,
              // counting and fetching must agree on it.
              items[3]->group = work;
              context.remove(work);
          } },
        { "group removal saved", [&] { context.save(); } },
        { "a row deleted by another connection", [&] { removeFromOtherConnection(1); } },
        { "a row added by another container",
          [&] {
              // The second container has its own context, so the first one learns of this row only
              // from the database.
              auto second = makeVaultContainer(ModelConfiguration::atPath(path));
              second->mainContext().insert(countedLogin(nullptr, true));
              second->mainContext().save();
          } },
    };
    for (const auto& [name, step] : steps) {
        step();
        // Compared by group pointer, which works because the count and the fetch refer to the same
        // group object.
        EXPECT_EQ(tallies(context.recordCounts<PassItem>()), fetchedTallies(context, false)) << name;
        // Naming a column limits the count to logins that have a value there, which is what
        // hasTOTP() answers for a fetched one.
        EXPECT_EQ(tallies(context.recordCounts<PassItem>("encryptedTOTPURI")), fetchedTallies(context, true)) << name;
    }
}

TEST(RecordCountsTest, AColumnTheTypeLacksIsRefused)
{
    auto container = makeVaultContainer(ModelConfiguration::inMemory());
    EXPECT_THROW(container->mainContext().recordCounts<PassItem>("noSuchColumn"), StoreError);
    // No column is named here, yet counting groups themselves is refused too.
    EXPECT_THROW(container->mainContext().recordCounts<PassGroup>(), StoreError);
}
