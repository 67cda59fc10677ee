#include "features/documents/DocumentEditorViewModel.h"
#include "services/scanning/pages/DocumentPageError.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "support/DocumentStore.h"
#include "vault/crypto/SealedText.h"
#include "vault/records/DocumentReminders.h"

#include <QDir>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

namespace {

class DocumentSaveTest : public DocumentStoreTest
{
protected:
    std::unique_ptr<DocumentEditorViewModel> editorFor(const std::shared_ptr<DocumentItem>& item = nullptr)
    {
        return std::make_unique<DocumentEditorViewModel>(item, std::nullopt, QList<QUrl>(), center, settings,
                                                         [](const QImage&) { return std::optional<MRZDetails>(); });
    }
    // A new document named `name` with one page per size.
    std::unique_ptr<DocumentEditorViewModel> newDocument(const QString& name, const QList<QSize>& pages)
    {
        auto editor = editorFor();
        editor->setName(name);
        QList<PageCandidate> candidates;
        for (const QSize& size : pages)
            candidates.append(PageCandidate { QUuid::createUuid(), jpeg(size), true, false });
        editor->addPages(candidates);
        return editor;
    }

    bool save(DocumentEditorViewModel& editor)
    {
        const QFuture<bool> saving = editor.save(context(), context().fetch<DocumentGroup>());
        if (!QTest::qWaitFor([&] { return saving.isFinished(); }, 20000)) {
            ADD_FAILURE() << "the save did not end";
            return false;
        }
        // The permission's answer comes from the event loop.
        QCoreApplication::processEvents();
        return saving.result();
    }

    static QStringList pageFiles()
    {
        return QDir(AppPaths::vaultDir()).entryList({ QStringLiteral("*.imgenc") }, QDir::Files, QDir::Name);
    }
    static QString opened(const QByteArray& sealed) { return SealedText::open(sealed).value_or(QStringLiteral("?")); }

    // The documents the store holds, read through a second connection.
    std::vector<std::shared_ptr<DocumentItem>> stored()
    {
        return makeVaultContainer(container->configuration())->mainContext().fetch<DocumentItem>();
    }

    QString failurePrefix() const { return QStringLiteral("Failed to save item: "); }

    QTemporaryDir settingsFolder;
    Settings settings { settingsFolder.filePath(QStringLiteral("Moravelle.conf")) };
};

} // namespace

TEST_F(DocumentSaveTest, ANewDocumentWritesOnePageFilePerPageUnderOneStem)
{
    const auto editor = newDocument(QStringLiteral("  Passport\n"), { QSize(31, 20), QSize(32, 20), QSize(33, 20) });
    editor->setIDNumber(QStringLiteral("\tX123 "));
    ASSERT_TRUE(editor->canSave());
    const QFuture<bool> saving = editor->save(context(), {});
    EXPECT_TRUE(editor->isSaving()) << "the pages are written on a worker";
    ASSERT_TRUE(QTest::qWaitFor([&] { return saving.isFinished(); }, 20000));
    ASSERT_TRUE(saving.result()) << editor->errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(editor->isSaving());
    EXPECT_FALSE(editor->errorMessage());

    const auto documents = stored();
    ASSERT_EQ(documents.size(), 1u);
    const DocumentItem& document = *documents[0];
    const QStringList names = document.imageFileNames;
    ASSERT_EQ(names.size(), 3);
    const QRegularExpression form(
        QStringLiteral("^([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})-page-1$"));
    const auto match = form.match(names[0]);
    ASSERT_TRUE(match.hasMatch()) << names[0].toStdString();
    const QString stem = match.captured(1);
    EXPECT_NE(stem, UuidText::format(document.id)) << "the stem is not the document's id";
    EXPECT_EQ(names, QStringList({ stem + "-page-1", stem + "-page-2", stem + "-page-3" }));
    EXPECT_EQ(document.frontImageFileName, names[0]);
    EXPECT_EQ(document.backImageFileName, names[1]);
    QList<QSize> sizes;
    for (const QImage& image : decryptPageImages(names, currentVaultKey.load()))
        sizes.append(image.size());
    EXPECT_EQ(sizes, QList<QSize>({ QSize(31, 20), QSize(32, 20), QSize(33, 20) }));
    EXPECT_EQ(pageFiles().size(), 3);

    EXPECT_EQ(document.kindRawValue, QStringLiteral("Passport"));
    EXPECT_EQ(opened(document.encryptedName), QStringLiteral("Passport")) << "trimmed of spaces and line breaks";
    EXPECT_EQ(opened(document.encryptedIDNumber), QStringLiteral("X123"));
    EXPECT_EQ(opened(document.encryptedExpiryDate), QString());
    EXPECT_EQ(document.createdAt, Clock::now());
    EXPECT_FALSE(document.deletedAt);
    EXPECT_EQ(editor->name(), QStringLiteral("  Passport\n")) << "the editor keeps what was typed";
}

TEST_F(DocumentSaveTest, OnePageHasNoBackAndOrdersCountTheTrash)
{
    const auto first = newDocument(QStringLiteral("First"), { QSize(20, 20) });
    ASSERT_TRUE(save(*first));
    auto documents = context().fetch<DocumentItem>();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0]->order, 0) << "the first of an empty vault";
    EXPECT_EQ(documents[0]->backImageFileName, std::nullopt);
    EXPECT_EQ(documents[0]->imageFileNames.size(), 1);

    documents[0]->deletedAt = Clock::now();
    context().save();
    const auto second = newDocument(QStringLiteral("Second"), { QSize(20, 20) });
    ASSERT_TRUE(save(*second));
    documents = context().fetch<DocumentItem>();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[1]->order, 1);
}

TEST_F(DocumentSaveTest, ASaveThatCannotStartWritesNothing)
{
    const auto empty = editorFor();
    empty->setName(QStringLiteral("No pages"));
    EXPECT_FALSE(save(*empty));
    EXPECT_EQ(
        empty->errorMessage(),
        QStringLiteral("Add at least one page: choose an image or PDF, drop one on Add Page, or paste an image."));

    // Sealing comes first: a locked vault says so, not that pages are missing.
    const auto key = currentVaultKey.load();
    currentVaultKey.clear();
    EXPECT_FALSE(save(*empty));
    EXPECT_EQ(empty->errorMessage(), failurePrefix() + CryptoError(CryptoError::keyMissing).localizedDescription());
    const auto locked = newDocument(QStringLiteral("Locked"), { QSize(20, 20) });
    EXPECT_FALSE(save(*locked));
    EXPECT_EQ(locked->errorMessage(), failurePrefix() + CryptoError(CryptoError::keyMissing).localizedDescription());
    currentVaultKey.store(*key);

    EXPECT_TRUE(pageFiles().isEmpty());
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(locked->newPages().size(), 1) << "kept for another try";
}

TEST_F(DocumentSaveTest, AFailedSaveOfANewDocumentStoresNoDocument)
{
    const QByteArray garbage = "not an image";
    const auto badPage = newDocument(QStringLiteral("Bad page"), { QSize(20, 20), QSize(21, 20) });
    badPage->addPages({ PageCandidate { QUuid::createUuid(), garbage, true, false } });
    EXPECT_FALSE(save(*badPage));
    EXPECT_EQ(badPage->errorMessage(),
              failurePrefix() + DocumentPageError(DocumentPageError::fileWriteUnknown).localizedDescription());
    EXPECT_EQ(pageFiles().size(), 2) << "the pages before it stay, named by no document, until the next sweep";

    failSaves();
    const auto failing = newDocument(QStringLiteral("Failing"), { QSize(20, 20) });
    EXPECT_FALSE(save(*failing));
    EXPECT_TRUE(failing->errorMessage().value_or(QString()).startsWith(failurePrefix()));
    EXPECT_FALSE(context().hasChanges()) << "rolled back";
    EXPECT_TRUE(context().fetch<DocumentItem>().empty());
    EXPECT_TRUE(center.requestedOptions.isEmpty()) << "no reminder without a saved document";

    allowSaves();
    failing->setHasExpiryDate(true);
    failing->setExpiryDate(QDate(2031, 4, 10));
    failing->setReminder(DocumentReminderOption::oneWeek);
    EXPECT_TRUE(save(*failing)) << "another try draws a new stem";
    EXPECT_EQ(pageFiles().size(), 4);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(center.pendingRequestIdentifiers().size(), 1);
}

TEST_F(DocumentSaveTest, ALockWhileThePagesAreWrittenStopsTheSave)
{
    // The save's worker holds a copy of the key taken when the save began; a lock that comes
    // meanwhile must still stop it before the next page, with the key error and no page file.
    const auto key = currentVaultKey.load();
    currentVaultKey.clear();
    try {
        writeNewDocumentPages({ jpeg({ 20, 20 }), jpeg({ 21, 20 }) }, key);
        ADD_FAILURE() << "pages were written after the lock";
    } catch (const CryptoError& error) {
        EXPECT_EQ(error.localizedDescription(), CryptoError(CryptoError::keyMissing).localizedDescription());
    }
    currentVaultKey.store(*key);
    EXPECT_TRUE(pageFiles().isEmpty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(DocumentSaveTest, AStemWhosePageNamesAreTakenIsDrawnAgain)
{
    const auto uuid = [](const char* first) {
        return QUuid::fromString(QLatin1String(first) + QLatin1String("-0000-4000-8000-000000000000"));
    };
    const auto name = [&](const char* first, int page) {
        return UuidText::format(uuid(first)) + QStringLiteral("-page-%1").arg(page);
    };
    writeFile(pagePath(name("AAAAAAAA", 2)), "another document's page");
    QFile::link(pagePath(QStringLiteral("nowhere")), pagePath(name("BBBBBBBB", 1)));
    QList<QUuid> draws { uuid("AAAAAAAA"), uuid("BBBBBBBB"), uuid("CCCCCCCC") };

    const QStringList written = writeNewDocumentPages({ jpeg({ 20, 20 }), jpeg({ 21, 20 }) }, currentVaultKey.load(),
                                                      [&] { return draws.takeFirst(); });
    EXPECT_EQ(written, QStringList({ name("CCCCCCCC", 1), name("CCCCCCCC", 2) }));
    EXPECT_EQ(readFile(pagePath(name("AAAAAAAA", 2))), QByteArray("another document's page"));
    EXPECT_FALSE(exists(pagePath(name("AAAAAAAA", 1)))) << "nothing is written under a stem that is taken";
}

TEST_F(DocumentSaveTest, AnEditReplacesTheFieldsAndKeepsThePages)
{
    const auto family = addGroup(QStringLiteral("Family"), 0);
    const auto item = add({ .name = QStringLiteral("Old"),
                            .idNumber = QStringLiteral("1"),
                            .expiry = QStringLiteral("2031-01-01"),
                            .group = family,
                            .order = 7,
                            .pages = { QSize(20, 20), QSize(21, 20) },
                            .reminderDaysBefore = 30 });
    const DocumentItemValues before = *item;
    const QStringList files = pageFiles();
    const auto editor = editorFor(item);
    editor->setKind(DocumentKind::residentCard);
    editor->setName(QStringLiteral(" New "));
    editor->setIDNumber(QStringLiteral("2"));
    editor->setGroupID(std::nullopt);
    editor->setHasExpiryDate(false);
    editor->addPages({ PageCandidate { QUuid::createUuid(), jpeg({ 30, 30 }), true, false } });
    ASSERT_TRUE(save(*editor));

    const auto documents = stored();
    ASSERT_EQ(documents.size(), 1u);
    const DocumentItem& saved = *documents[0];
    EXPECT_EQ(saved.kindRawValue, QStringLiteral("Resident Card"));
    EXPECT_EQ(opened(saved.encryptedName), QStringLiteral("New"));
    EXPECT_EQ(opened(saved.encryptedIDNumber), QStringLiteral("2"));
    EXPECT_EQ(opened(saved.encryptedExpiryDate), QString());
    EXPECT_EQ(saved.reminderDaysBefore, std::nullopt) << "no lead time without an expiry date";
    EXPECT_EQ(saved.group, nullptr) << "moved to Other";
    EXPECT_EQ(saved.imageFileNames, before.imageFileNames) << "the pages of a document are not the editor's";
    EXPECT_EQ(saved.order, 7);
    EXPECT_EQ(saved.createdAt, before.createdAt);
    EXPECT_EQ(pageFiles(), files);
}

TEST_F(DocumentSaveTest, AFailedEditLeavesTheDocumentAsItWas)
{
    const auto item
        = add({ .name = QStringLiteral("Old"), .expiry = QStringLiteral("2031-01-01"), .reminderDaysBefore = 30 });
    scheduleDocumentReminder(at(QDate(2030, 12, 2), QTime(9, 0)), item->reminderIdentifier(), center);
    const DocumentItemValues before = *item;
    const QStringList files = pageFiles();
    const std::string rows = StoreSnapshot::rows(*container);
    const auto editor = editorFor(item);
    editor->setName(QStringLiteral("New"));
    editor->setHasExpiryDate(false);

    failSaves();
    EXPECT_FALSE(save(*editor));
    EXPECT_TRUE(editor->errorMessage().value_or(QString()).startsWith(failurePrefix()));
    EXPECT_TRUE(static_cast<const DocumentItemValues&>(*item) == before) << "rolled back in memory";
    EXPECT_EQ(StoreSnapshot::rows(*container), rows);
    EXPECT_EQ(pageFiles(), files);
    EXPECT_EQ(editor->name(), QStringLiteral("New")) << "the entries stay for another try";
    EXPECT_EQ(center.pendingRequestIdentifiers(), QStringList({ item->reminderIdentifier() }))
        << "the reminder changes only after a successful save";
}

TEST_F(DocumentSaveTest, TheReminderIsSetAgainAfterEverySave)
{
    // The clock stands at noon on 10 April 2030.
    const struct
    {
        const char* name;
        std::optional<QDate> expiry;
        DocumentReminderOption reminder;
        bool grants;
        std::optional<QDateTime> fires;
    } cases[] = {
        { "a year ahead, a week before", QDate(2031, 4, 10), DocumentReminderOption::oneWeek, true,
          QDateTime(QDate(2031, 4, 3), QTime(9, 0)) },
        { "two weeks ahead, a month before: already past", QDate(2030, 4, 24), DocumentReminderOption::oneMonth, true,
          std::nullopt },
        { "no expiry date", std::nullopt, DocumentReminderOption::oneWeek, true, std::nullopt },
        { "reminder off", QDate(2031, 4, 10), DocumentReminderOption::off, true, std::nullopt },
        { "permission refused", QDate(2031, 4, 10), DocumentReminderOption::oneWeek, false, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto item = add({ .name = QStringLiteral("Doc") });
        scheduleDocumentReminder(at(QDate(2030, 12, 2), QTime(9, 0)), item->reminderIdentifier(), center);
        center.requestedOptions.clear();
        center.grants = c.grants;
        const auto editor = editorFor(item);
        editor->setHasExpiryDate(c.expiry.has_value());
        if (c.expiry)
            editor->setExpiryDate(*c.expiry);
        editor->setReminder(c.reminder);
        ASSERT_TRUE(save(*editor)) << c.name;

        const bool asks = c.fires || !c.grants;
        EXPECT_EQ(
            center.requestedOptions,
            asks ? QList<int>({ NotificationCenter::alert | NotificationCenter::sound | NotificationCenter::badge })
                 : QList<int>())
            << c.name;
        ASSERT_EQ(center.pending.size(), c.fires ? 1 : 0) << c.name << ": the old reminder is removed";
        if (c.fires) {
            EXPECT_EQ(center.pending[0].identifier, item->reminderIdentifier());
            EXPECT_EQ(center.pending[0].fireDate, Timestamp::fromDateTime(*c.fires)) << c.name;
        }
        center.pending.clear();
    }

    center.grants = true;
    const auto editor = newDocument(QStringLiteral("New"), { QSize(20, 20) });
    editor->setHasExpiryDate(true);
    editor->setExpiryDate(QDate(2030, 12, 31));
    editor->setReminder(DocumentReminderOption::sixMonths);
    ASSERT_TRUE(save(*editor));
    ASSERT_EQ(center.pending.size(), 1) << "a new document too";
    EXPECT_EQ(center.pending[0].fireDate, at(QDate(2030, 7, 4), QTime(9, 0)));
    EXPECT_EQ(stored().back()->reminderDaysBefore, 180);
}
