#include "vault/store/RecordOrder.h"

#include "support/ErrorMatchers.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/Note.h"
#include "vault/records/PassItem.h"
#include "vault/records/PhotoItem.h"
#include "vault/store/ModelContainer.h"

#include <QSignalSpy>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <limits>

namespace {

class RecordOrderTest : public ::testing::Test
{
protected:
    std::shared_ptr<PassItem> login(qint64 order, bool deleted = false)
    {
        auto item = std::make_shared<PassItem>(std::nullopt, std::nullopt, "u", "p", "n");
        item->order = order;
        if (deleted)
            item->deletedAt = Timestamp::fromReferenceSeconds(1);
        return item;
    }
    qint64 insertNext()
    {
        qint64 given = -1;
        insertWithNextOrder<PassItem>(context, [&](qint64 order) {
            given = order;
            return login(order);
        });
        return given;
    }

    std::shared_ptr<ModelContainer> container = makeVaultContainer(ModelConfiguration::inMemory());
    ModelContext& context = container->mainContext();
};

TEST_F(RecordOrderTest, NextOrderIsTheLargestPlusOne)
{
    struct
    {
        const char* name;
        std::vector<std::pair<qint64, bool>> existing; // order, in "Recently Deleted"
        qint64 expected;
    } cases[] = {
        { "empty store", {}, 0 },
        { "one record", { { 0, false } }, 1 },
        { "only a deleted record counts too", { { 5, true } }, 6 },
        { "gaps are never filled", { { 0, false }, { 7, false }, { 3, false } }, 8 },
        { "negative orders", { { -4, false } }, -3 },
    };
    for (const auto& c : cases) {
        context.removeAll<PassItem>();
        context.save();
        for (const auto& [order, deleted] : c.existing)
            context.insert(login(order, deleted));
        context.save();
        EXPECT_EQ(insertNext(), c.expected) << c.name;
        EXPECT_EQ(context.fetch<PassItem>().back()->order, c.expected) << c.name;
        EXPECT_FALSE(context.hasChanges()) << "saved at once";
    }
}

TEST_F(RecordOrderTest, FailingMakeInsertsNothingAndNoOrderLeftFails)
{
    context.insert(login(2));
    context.save();
    const auto failingMake = [](qint64) -> std::shared_ptr<PassItem> { throw CryptoError(CryptoError::keyMissing); };
    EXPECT_TRUE(
        throwsCase<CryptoError>([&] { insertWithNextOrder<PassItem>(context, failingMake); }, CryptoError::keyMissing));
    EXPECT_EQ(context.fetch<PassItem>().size(), 1u);
    EXPECT_FALSE(context.hasChanges());

    context.insert(login(std::numeric_limits<qint64>::max()));
    EXPECT_TRUE(throwsCase<StoreError>([&] { insertNext(); }, StoreError::noNextOrder));
}

TEST_F(RecordOrderTest, FailedSaveLeavesTheInsertForTheCallerToRollBack)
{
    container->database().exec(
        "CREATE TEMP TRIGGER no_insert BEFORE INSERT ON main.PassItem BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_TRUE(throwsCase<StoreError>([&] { insertNext(); }, StoreError::saveFailed));
    EXPECT_EQ(context.fetch<PassItem>().size(), 1u);
    context.rollback();
    EXPECT_TRUE(context.fetch<PassItem>().empty());
}

TEST_F(RecordOrderTest, RenumberGivesConsecutiveOrdersAndSavesOnce)
{
    auto a = login(10);
    auto b = login(20);
    auto c = login(30);
    auto untouched = login(99);
    for (const auto& item : { a, b, c, untouched })
        context.insert(item);
    context.save();
    QSignalSpy saved(&context, &ModelContext::didSave);

    renumberOrder<PassItem>({ a, b, c }, SortOrder::reverse, context);
    EXPECT_EQ(std::vector<qint64>({ a->order, b->order, c->order }), std::vector<qint64>({ 2, 1, 0 }));
    EXPECT_EQ(untouched->order, 99);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(context.hasChanges());

    renumberOrder<PassItem>({ c, a, b }, SortOrder::forward, context);
    EXPECT_EQ(std::vector<qint64>({ c->order, a->order, b->order }), std::vector<qint64>({ 0, 1, 2 }));

    renumberOrder<PassItem>({}, SortOrder::reverse, context);
    EXPECT_FALSE(context.hasChanges());

    // A failing save leaves the new orders until the caller rolls back to the saved ones.
    container->database().exec(
        "CREATE TEMP TRIGGER no_update BEFORE UPDATE ON main.PassItem BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_THROW(renumberOrder<PassItem>({ a, b, c }, SortOrder::reverse, context), StoreError);
    EXPECT_EQ(a->order, 2);
    context.rollback();
    EXPECT_EQ(std::vector<qint64>({ c->order, a->order, b->order }), std::vector<qint64>({ 0, 1, 2 }));
}

TEST_F(RecordOrderTest, PhotosOfOneImportTakeConsecutiveOrders)
{
    const qint64 first = nextOrder<PhotoItem>(context);
    for (qint64 i = 0; i < 2; ++i)
        context.insert(
            std::make_shared<PhotoItem>("n", "img", "thumb", 1, 1, 1, Clock::now(), std::nullopt, first + i));
    context.save();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(nextOrder<PhotoItem>(context), 2);
}

static_assert(
    OrderableModel<
        PassItem> && OrderableModel<PassGroup> && OrderableModel<Note> && OrderableModel<NoteGroup> && OrderableModel<PhotoItem> && OrderableModel<PhotoAlbum>);
static_assert(
    BackupIdentifiableGroup<PassGroup> && BackupIdentifiableGroup<PhotoAlbum> && !BackupIdentifiableGroup<PassItem>);

} // namespace
