/*
 * Checks that fetching logins through a filter gives the same result as fetching them all and
 * testing each in memory. Each filter is paired with a hand-written test of the same meaning, and
 * every pair is compared after each step of a growing series of changes. The steps cover unsaved
 * edits, a fresh container, a rollback and writes from other connections, since the stored rows
 * and the objects in memory can disagree there. A second test checks that filters unsuited to a
 * column are refused.
 */
#include "vault/store/RecordFilter.h"

#include "vault/records/PassItem.h"
#include "vault/store/ModelContainer.h"
#include "vault/store/ModelContext.h"
#include "vault/store/StoreError.h"

#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The bound is exclusive: of the deletion times 10, 100 and 500 used below, only 10 lies before
// it.
const Timestamp cutoff = Timestamp::fromReferenceSeconds(100);

// The user name is what tells the rows apart, and a later step finds one by it in SQL. Passing
// std::nullopt leaves out the sealed service, which is not the same as an empty one.
std::shared_ptr<PassItem> login(const char* user, std::optional<QByteArray> sealedService = QByteArray("s"),
                                std::optional<Timestamp> deletedAt = std::nullopt)
{
    return std::make_shared<PassItem>(std::move(sealedService), QByteArray("n"), QByteArray(user), QByteArray("pw"),
                                      QByteArray("note"), std::nullopt, nullptr, Timestamp::fromReferenceSeconds(1),
                                      deletedAt);
}

// Each filter beside the same test written against the fields, as a caller would filter in memory.
struct FilterCase
{
    const char* name;
    RecordFilter filter;
    // Has to say exactly what the filter says. A change to one side needs the same change to the
    // other.
    std::function<bool(const PassItem&)> holds;
};

std::vector<FilterCase> filterCases()
{
    // Here || joins filters into a larger filter instead of giving a bool. Missing and empty are
    // kept apart: a sealed service that exists with no bytes is neither "nothing" for the first
    // filter nor "content" for the last, so the row made for it matches none of the three.
    return {
        { "legacy text or missing sealed value",
          RecordFilter::holdsNothing("encryptedService") || RecordFilter::holdsNothing("encryptedNickname")
              || RecordFilter::holdsContent("service") || RecordFilter::holdsContent("nickname"),
          [](const PassItem& item) {
              return !item.encryptedService || !item.encryptedNickname || !item.service.isEmpty()
                  || !item.nickname.isEmpty();
          } },
        { "deleted before the cutoff", RecordFilter::before("deletedAt", cutoff),
          [](const PassItem& item) { return item.deletedAt && *item.deletedAt < cutoff; } },
        { "sealed service with content", RecordFilter::holdsContent("encryptedService"),
          [](const PassItem& item) { return item.encryptedService && !item.encryptedService->isEmpty(); } },
    };
}

} // namespace

// After every kind of change, saved or not, a filtered fetch gives the very objects, in the same
// order, that fetching everything and filtering in memory gives.
TEST(RecordFilterTest, FilteredFetchAgreesWithFetchingEverything)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Vault.sqlite"));
    auto container = makeVaultContainer(ModelConfiguration::atPath(path));
    ModelContext& context = container->mainContext();
    // These rows lie on both sides of each filter, including the edges: an empty sealed value and
    // a deletion exactly at the cutoff.
    std::vector<std::shared_ptr<PassItem>> items {
        login("sealed"),
        login("no sealed service", std::nullopt),
        login("empty sealed service", QByteArray("")),
        login("deleted long ago", QByteArray("s"), Timestamp::fromReferenceSeconds(10)),
        login("deleted at the cutoff", QByteArray("s"), cutoff),
        login("deleted lately", QByteArray("s"), Timestamp::fromReferenceSeconds(500)),
        login("legacy service"),
        login("legacy text behind a zero character"),
    };
    items[6]->service = QStringLiteral("legacy");
    // The text is not empty, but SQLite's length() stops at the first zero character and would
    // report 0. A content test built on it would miss this row, while isEmpty() in memory does
    // not.
    items[7]->nickname = QString(QChar(u'\0')) + QStringLiteral("x");
    // Writes past the context, which is not told about the change.
    auto otherConnection = [&](const std::string& statement) {
        SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE);
        other.exec(statement);
    };

    // The steps run in order and build on each other. They capture the container by reference, so
    // they see the one put in its place by the second step.
    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "unsaved inserts",
          [&] {
              for (const auto& item : items)
                  context.insert(item);
          } },
        { "saved, into a context that holds nothing yet",
          [&] {
              // Saving must come first, as the new container knows only what is in the file. The
              // name context refers to the old container's context, so later steps go through
              // container instead.
              context.save();
              container = makeVaultContainer(ModelConfiguration::atPath(path));
          } },
        { "unsaved changes into and out of every filter",
          [&] {
              // A fresh container: the objects above belong to the old one.
              items = container->mainContext().fetch<PassItem>(RecordFilter::holdsNothing("deletedAt"));
              // The list now holds the five rows without a deletion date. With both edits items[0]
              // matches the first filter through its text and the second because 3 is before 100.
              // Nothing is saved, so the stored rows alone would give the wrong answer.
              items[0]->service = QStringLiteral("now legacy");
              items[0]->deletedAt = Timestamp::fromReferenceSeconds(3);
              items[1]->encryptedService = QByteArray("sealed now");
              items[3]->nickname = QStringLiteral("legacy");
          } },
        { "unsaved removal and insert",
          [&] {
              // The removed row is still stored and must not appear. The new one is not stored,
              // yet must appear under the first two filters: it lacks a sealed service and was
              // deleted at 1.
              container->mainContext().remove(items[2]);
              container->mainContext().insert(login("new", std::nullopt, Timestamp::fromReferenceSeconds(1)));
          } },
        { "rolled back", [&] { container->mainContext().rollback(); } },
        { "a row that now matches deleted by another connection",
          [&] {
              // The unsaved edit makes the object match, and then a row is deleted underneath the
              // context. The user name is stored as bytes, so the statement compares it with a hex
              // blob literal.
              items[0]->service = QStringLiteral("legacy again");
              otherConnection("DELETE FROM \"PassItem\" WHERE \"encryptedUsername\" = x'"
                              + QByteArray("sealed").toHex().toStdString() + "'");
          } },
        { "a row changed and one added by another connection",
          [&] {
              // Gives every stored row legacy text, including rows the context already holds with
              // older values. The comparison only asks that both ways of fetching treat them
              // alike.
              otherConnection("UPDATE \"PassItem\" SET \"service\" = 'elsewhere'");
              auto second = makeVaultContainer(ModelConfiguration::atPath(path));
              second->mainContext().insert(login("added elsewhere", std::nullopt));
              second->mainContext().save();
          } },
    };
    for (const auto& [step, change] : steps) {
        // The context is looked up after the change, because one of the steps replaces the
        // container.
        change();
        ModelContext& current = container->mainContext();
        for (const auto& [name, filter, holds] : filterCases()) {
            // Filtered first, so that it also meets rows the context has not read yet.
            const auto filtered = current.fetch<PassItem>(filter);
            std::vector<std::shared_ptr<PassItem>> expected;
            for (const auto& item : current.fetch<PassItem>()) {
                if (holds(*item))
                    expected.push_back(item);
            }
            // Shared pointers compare by address, so an equal copy of a record or a different
            // order fails.
            EXPECT_EQ(filtered, expected) << step << ": " << name;
        }
    }
}

TEST(RecordFilterTest, ATestTheColumnCannotAnswerIsRefused)
{
    auto container = makeVaultContainer(ModelConfiguration::inMemory());
    // The store has no rows, so the refusal must come from checking the filter against the columns
    // and not from a value that was read.
    ModelContext& context = container->mainContext();
    // Besides an unknown column, a content test on a time and a time test on text are refused. The
    // last filter shows that a joined one is checked as well.
    for (const RecordFilter& filter :
         { RecordFilter::holdsNothing("noSuchColumn"), RecordFilter::holdsContent("deletedAt"),
           RecordFilter::before("service", cutoff),
           RecordFilter::holdsNothing("id") || RecordFilter::holdsContent("order") })
        EXPECT_THROW(context.fetch<PassItem>(filter), StoreError);
}
