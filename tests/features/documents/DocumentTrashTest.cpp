#include "features/documents/DocumentsViewModel.h"
#include "support/DocumentStore.h"
#include "vault/records/DocumentReminders.h"

#include <QCoreApplication>

namespace {

class DocumentTrashTest : public DocumentStoreTest
{
protected:
    // The reminder an earlier save scheduled.
    void arm(const DocumentItem& item)
    {
        center.add({ item.reminderIdentifier(), makeReminderContent(), at(QDate(2031, 1, 1), QTime(9, 0)) });
    }
    bool hasReminder(const DocumentItem& item)
    {
        return center.pendingRequestIdentifiers().contains(item.reminderIdentifier());
    }
    // Lets the permission answer arrive.
    static void settle() { QCoreApplication::processEvents(); }

    bool isStored(const DocumentItem& item)
    {
        for (const auto& stored : makeVaultContainer(container->configuration())->mainContext().fetch<DocumentItem>()) {
            if (stored->id == item.id)
                return true;
        }
        return false;
    }
    std::optional<Timestamp> storedDeletedAt(const DocumentItem& item)
    {
        for (const auto& stored : makeVaultContainer(container->configuration())->mainContext().fetch<DocumentItem>()) {
            if (stored->id == item.id)
                return stored->deletedAt;
        }
        return std::nullopt;
    }

    DocumentsViewModel model { center };
};

} // namespace

TEST_F(DocumentTrashTest, MovingToTheTrashRemovesTheReminderOnceSaved)
{
    const auto shown = add({ .name = QStringLiteral("Shown") });
    const auto item = add({ .name = QStringLiteral("Passport"), .reminderDaysBefore = 7 });
    arm(*item);
    model.setSelectedID(shown->id);

    model.moveToTrash(item, context());
    EXPECT_EQ(storedDeletedAt(*item), Clock::now());
    EXPECT_FALSE(hasReminder(*item));
    EXPECT_EQ(model.selectedID(), shown->id) << "another document stays selected";
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(DocumentTrashTest, AFailedMoveToTheTrashKeepsTheReminder)
{
    const auto item = add({ .name = QStringLiteral("Passport"), .reminderDaysBefore = 7 });
    arm(*item);
    model.setSelectedID(item->id);
    failSaves();

    model.moveToTrash(item, context());
    EXPECT_FALSE(item->deletedAt) << "rolled back";
    EXPECT_FALSE(storedDeletedAt(*item));
    EXPECT_TRUE(model.errorMessage());
    EXPECT_TRUE(hasReminder(*item)) << "the document is still active, so its reminder stays";
    EXPECT_EQ(model.selectedID(), std::nullopt) << "the selection goes whatever the save gave";
}

TEST_F(DocumentTrashTest, RestoringGivesBackTheReminderWhenItStillLiesAhead)
{
    const struct
    {
        const char* name;
        QString expiry;
        std::optional<qint64> days;
        std::optional<Timestamp> fireDate;
    } cases[] = {
        { "a year ahead, one week before", "2031-04-10", 7, at(QDate(2031, 4, 3), QTime(9, 0)) },
        { "two weeks ahead, one month before", "2030-04-24", 30, std::nullopt },
        { "reminder off", "2031-04-10", std::nullopt, std::nullopt },
        { "no expiry date", "", 7, std::nullopt },
    };
    for (const auto& c : cases) {
        center.requestedOptions.clear();
        const auto item = add({ .name = QStringLiteral("Doc"),
                                .expiry = c.expiry,
                                .deletedAt = Clock::now(),
                                .reminderDaysBefore = c.days });
        model.restore(item, context());
        settle();
        EXPECT_FALSE(storedDeletedAt(*item)) << c.name;
        const auto pending = std::find_if(center.pending.begin(), center.pending.end(),
                                          [&](const auto& r) { return r.identifier == item->reminderIdentifier(); });
        if (c.fireDate) {
            ASSERT_NE(pending, center.pending.end()) << c.name;
            EXPECT_EQ(pending->fireDate, *c.fireDate) << c.name;
            EXPECT_EQ(
                center.requestedOptions,
                QList<int>({ NotificationCenter::alert | NotificationCenter::sound | NotificationCenter::badge }));
        } else {
            EXPECT_EQ(pending, center.pending.end()) << c.name;
            EXPECT_TRUE(center.requestedOptions.isEmpty()) << c.name << ": no permission asked";
        }
    }
}

TEST_F(DocumentTrashTest, ARefusedPermissionRestoresWithoutReminder)
{
    center.grants = false;
    const auto item = add({ .name = QStringLiteral("Doc"),
                            .expiry = QStringLiteral("2031-04-10"),
                            .deletedAt = Clock::now(),
                            .reminderDaysBefore = 7 });
    model.restore(item, context());
    settle();
    EXPECT_FALSE(item->deletedAt);
    EXPECT_FALSE(hasReminder(*item));
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(DocumentTrashTest, AFailedRestoreLeavesTheDocumentInTheTrashWithoutReminder)
{
    const auto item = add({ .name = QStringLiteral("Doc"),
                            .expiry = QStringLiteral("2031-04-10"),
                            .deletedAt = Clock::now(),
                            .reminderDaysBefore = 7 });
    failSaves();
    model.restore(item, context());
    settle();
    EXPECT_EQ(item->deletedAt, Clock::now()) << "rolled back";
    EXPECT_TRUE(model.errorMessage());
    EXPECT_FALSE(hasReminder(*item));
    EXPECT_TRUE(center.requestedOptions.isEmpty());
}

TEST_F(DocumentTrashTest, ADocumentTrashedAgainBeforeThePermissionArrivesGetsNoReminder)
{
    const auto item = add({ .name = QStringLiteral("Doc"),
                            .expiry = QStringLiteral("2031-04-10"),
                            .deletedAt = Clock::now(),
                            .reminderDaysBefore = 7 });
    model.restore(item, context());
    model.moveToTrash(item, context());
    settle();
    EXPECT_TRUE(item->deletedAt);
    EXPECT_FALSE(hasReminder(*item));
}

TEST_F(DocumentTrashTest, DeletingForGoodRemovesThePageFilesOnlyAfterTheSave)
{
    const auto item = add({ .name = QStringLiteral("Doc"), .pages = { QSize(10, 10), QSize(20, 10) } });
    arm(*item);
    const QStringList pages = item->pageImageFileNames();
    model.setSelectedID(item->id);
    failSaves();

    model.deletePermanently(item, context());
    EXPECT_TRUE(model.errorMessage());
    EXPECT_TRUE(isStored(*item));
    EXPECT_EQ(item->modelContext(), &context()) << "rolled back into the context";
    for (const QString& page : pages)
        EXPECT_TRUE(exists(pagePath(page))) << page.toStdString();
    EXPECT_TRUE(hasReminder(*item)) << "nothing was deleted, so the reminder stays";
    EXPECT_EQ(model.selectedID(), std::nullopt);

    allowSaves();
    model.setErrorMessage(std::nullopt);
    // A page already gone is no error.
    QFile::remove(pagePath(pages[1]));
    model.deletePermanently(item, context());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(isStored(*item));
    EXPECT_FALSE(exists(pagePath(pages[0])));
    EXPECT_FALSE(hasReminder(*item));
}

TEST_F(DocumentTrashTest, EmptyingTheTrashSkipsActiveDocuments)
{
    const auto active = add({ .name = QStringLiteral("Active") });
    const auto first = add({ .name = QStringLiteral("First"), .deletedAt = Clock::now() });
    const auto second = add({ .name = QStringLiteral("Second"), .deletedAt = Clock::now() });

    model.emptyTrash({ first, active, second }, context());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_TRUE(isStored(*active));
    EXPECT_TRUE(exists(pagePath(active->pageImageFileNames()[0])));
    for (const auto& gone : { first, second }) {
        EXPECT_FALSE(isStored(*gone));
        EXPECT_FALSE(exists(pagePath(gone->pageImageFileNames()[0])));
    }
}
