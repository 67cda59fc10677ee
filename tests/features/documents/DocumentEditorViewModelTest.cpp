#include "features/documents/DocumentEditorViewModel.h"

#include "features/documents/DocumentsViewModel.h"
#include "platform/settings/DefaultSettings.h"
#include "support/DocumentStore.h"
#include "support/MRZImages.h"
#include "support/PdfFiles.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <atomic>

namespace {

class DocumentEditorTest : public DocumentStoreTest
{
protected:
    // Reads a zone on every page that decodes, counting the pages it was asked about.
    DocumentEditorViewModel::MRZReader reader()
    {
        return [calls = readerCalls, found = zone](const QImage&) {
            ++*calls;
            return std::optional<MRZDetails>(found);
        };
    }

    std::unique_ptr<DocumentEditorViewModel> newEditor(const std::optional<QString>& groupID = std::nullopt,
                                                       const QList<QUrl>& urls = {})
    {
        return std::make_unique<DocumentEditorViewModel>(nullptr, groupID, urls, center, settings, reader());
    }
    std::unique_ptr<DocumentEditorViewModel> editorFor(const std::shared_ptr<DocumentItem>& item,
                                                       const std::optional<QString>& groupID = std::nullopt)
    {
        return std::make_unique<DocumentEditorViewModel>(item, groupID, QList<QUrl>(), center, settings, reader());
    }

    static PageCandidate candidate(const QSize& size)
    {
        return PageCandidate { QUuid::createUuid(), jpeg(size), true, false };
    }
    static QList<PageCandidate> candidates(int count)
    {
        QList<PageCandidate> pages;
        for (int i = 0; i < count; ++i)
            pages.append(candidate(QSize(20 + i, 10)));
        return pages;
    }
    static QList<int> widths(const QList<QByteArray>& pages)
    {
        QList<int> result;
        for (const QByteArray& page : pages)
            result.append(decodeCGImage(page).width());
        return result;
    }

    // Lets the zone readings that were started finish and come back.
    static void settle()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    QTemporaryDir settingsFolder;
    Settings settings { settingsFolder.filePath(QStringLiteral("Moravelle.conf")) };
    std::shared_ptr<std::atomic_int> readerCalls = std::make_shared<std::atomic_int>(0);
    MRZDetails zone { DocumentKind::idCard, QStringLiteral("L898902C3"), QDate(2034, 7, 15) };
};

} // namespace

TEST_F(DocumentEditorTest, ANewDocumentStartsFromTheDefaults)
{
    const struct
    {
        const char* name;
        std::optional<qint64> stored;
        DocumentReminderOption expected;
    } cases[] = {
        { "nothing stored", std::nullopt, DocumentReminderOption::off },
        { "one month", 30, DocumentReminderOption::oneMonth },
        { "a number that is no option", 45, DocumentReminderOption::off },
    };
    for (const auto& c : cases) {
        if (c.stored)
            settings.setValue(SettingsKey::defaultDocumentReminder, *c.stored);
        else
            settings.remove(SettingsKey::defaultDocumentReminder);
        EXPECT_EQ(newEditor()->reminder(), c.expected) << c.name;
    }

    const auto editor = newEditor();
    EXPECT_EQ(editor->title(), QStringLiteral("New Document"));
    EXPECT_EQ(editor->kind(), DocumentKind::passport);
    EXPECT_EQ(editor->name(), QString());
    EXPECT_FALSE(editor->hasExpiryDate());
    EXPECT_EQ(editor->expiryDate(), QDate(2031, 4, 10)) << "one year ahead";
    EXPECT_FALSE(editor->groupID());
    EXPECT_NE(editor->id(), newEditor()->id());

    const QUuid group = QUuid::createUuid();
    EXPECT_EQ(newEditor(UuidText::format(group))->groupID(), group);
    EXPECT_EQ(newEditor(UuidText::format(group).toLower())->groupID(), group);
    EXPECT_FALSE(newEditor(QStringLiteral("ungrouped"))->groupID()) << "not an identifier";
}

TEST_F(DocumentEditorTest, AnExistingDocumentOpensItsFields)
{
    settings.setValue(SettingsKey::defaultDocumentReminder, 7);
    const auto group = addGroup(QStringLiteral("Family"), 0);
    const auto item = add({ .name = QStringLiteral("Anna's passport"),
                            .idNumber = QStringLiteral("X1234567"),
                            .expiry = QStringLiteral("2032-09-30"),
                            .kind = QStringLiteral("Driving Licence"),
                            .group = group,
                            .reminderDaysBefore = 90 });
    const auto editor = editorFor(item);
    EXPECT_EQ(editor->title(), QStringLiteral("Edit Document"));
    EXPECT_EQ(editor->item(), item);
    EXPECT_EQ(editor->kind(), DocumentKind::drivingLicence);
    EXPECT_EQ(editor->name(), QStringLiteral("Anna's passport"));
    EXPECT_EQ(editor->idNumber(), QStringLiteral("X1234567"));
    EXPECT_EQ(editor->groupID(), group->id);
    EXPECT_TRUE(editor->hasExpiryDate());
    EXPECT_EQ(editor->expiryDate(), QDate(2032, 9, 30));
    EXPECT_EQ(editor->reminder(), DocumentReminderOption::threeMonths) << "the document's, not the default";
}

TEST_F(DocumentEditorTest, WhatCannotBeReadOpensEmpty)
{
    const auto unknownKind = add({ .name = QStringLiteral("Card"), .kind = QStringLiteral("Library Card") });
    EXPECT_EQ(editorFor(unknownKind)->kind(), DocumentKind::passport);

    const auto noExpiry = add({ .name = QStringLiteral("No expiry"), .reminderDaysBefore = 45 });
    const auto withoutExpiry = editorFor(noExpiry, UuidText::format(QUuid::createUuid()));
    EXPECT_FALSE(withoutExpiry->hasExpiryDate());
    EXPECT_EQ(withoutExpiry->expiryDate(), QDate(2031, 4, 10));
    EXPECT_EQ(withoutExpiry->reminder(), DocumentReminderOption::off);
    EXPECT_FALSE(withoutExpiry->groupID()) << "the document's group, none, wins over a group text";

    const auto damaged = add({ .name = QStringLiteral("Damaged"), .expiry = QStringLiteral("2032-01-01") });
    damaged->encryptedName = encryptData(QByteArray("Other key"), SymmetricKey::random());
    damaged->encryptedExpiryDate = "short";
    const auto opened = editorFor(damaged);
    EXPECT_EQ(opened->name(), QString());
    EXPECT_FALSE(opened->hasExpiryDate());
    EXPECT_EQ(opened->expiryDate(), QDate(2031, 4, 10));
    EXPECT_TRUE(opened->errorMessage() == std::nullopt) << "nothing is raised at creation";
}

TEST_F(DocumentEditorTest, ANameOfSpacesAndTabsCannotBeSaved)
{
    const struct
    {
        QString name;
        bool canSave;
    } cases[] = {
        { QString(), false },
        { QStringLiteral(" \t  "), false },
        { QStringLiteral("\u00a0\u2003"), false },
        { QStringLiteral("  a  "), true },
        { QStringLiteral("\n"), true },
    };
    const auto editor = newEditor();
    for (const auto& c : cases) {
        editor->setName(c.name);
        EXPECT_EQ(editor->canSave(), c.canSave) << c.name.toStdString();
    }
}

TEST_F(DocumentEditorTest, PagesAreKeptUpToTen)
{
    const auto editor = newEditor();
    QSignalSpy changed(editor.get(), &DocumentEditorViewModel::changed);
    const QList<PageCandidate> twelve = candidates(12);
    editor->addPages(twelve);
    EXPECT_EQ(changed.count(), 1) << "in one change";
    EXPECT_EQ(widths(editor->newPages()), QList<int>({ 20, 21, 22, 23, 24, 25, 26, 27, 28, 29 }));

    editor->addPages(candidates(2));
    EXPECT_EQ(editor->newPages().size(), 10);
    editor->removeNewPage(10);
    editor->removeNewPage(-1);
    EXPECT_EQ(editor->newPages().size(), 10) << "outside the list";
    editor->removeNewPage(0);
    editor->removeNewPage(8);
    EXPECT_EQ(widths(editor->newPages()), QList<int>({ 21, 22, 23, 24, 25, 26, 27, 28 }));

    editor->addPages({ PageCandidate { QUuid::createUuid(), "not an image", true, false }, candidate({ 30, 10 }) });
    ASSERT_EQ(editor->newPages().size(), 10);
    const QList<QImage> images = editor->newPageImages(1000);
    EXPECT_EQ(images.size(), 9) << "a page that does not decode is left out";
    EXPECT_EQ(images.last().size(), QSize(30, 10)) << "never scaled up";
    const QImage scaled = editor->newPageImages(40).first();
    EXPECT_LE(qint64(scaled.width()) * scaled.height(), 40);
}

TEST_F(DocumentEditorTest, AZoneIsLookedForOnlyWhileTheNumberOrTheExpiryIsMissing)
{
    const struct
    {
        const char* name;
        QString idNumber;
        bool hasExpiry;
        bool reads;
    } cases[] = {
        { "both missing", QString(), false, true },
        { "no expiry", QStringLiteral("X1"), false, true },
        { "no number", QString(), true, true },
        { "a number of one space still counts", QStringLiteral(" "), true, false },
        { "both filled in", QStringLiteral("X1"), true, false },
    };
    for (const auto& c : cases) {
        *readerCalls = 0;
        const auto editor = newEditor();
        editor->setIDNumber(c.idNumber);
        editor->setHasExpiryDate(c.hasExpiry);
        editor->addPages(candidates(2));
        settle();
        EXPECT_EQ(*readerCalls > 0, c.reads) << c.name;
        EXPECT_EQ(editor->suggestion().has_value(), c.reads) << c.name;
    }
}

TEST_F(DocumentEditorTest, TheSuggestionIsReadOncePerDeliveryAndFilledIn)
{
    const auto editor = newEditor();
    editor->addPages(candidates(10));
    settle();
    ASSERT_EQ(editor->suggestion(), zone);
    EXPECT_EQ(*readerCalls, 1) << "the first page with a zone wins";

    editor->addPages(candidates(2));
    settle();
    EXPECT_EQ(*readerCalls, 1) << "not again while a suggestion is shown";

    editor->setSuggestion(std::nullopt);
    *readerCalls = 0;
    editor->addPages({ PageCandidate { QUuid::createUuid(), "not an image", true, false }, candidate({ 40, 30 }) });
    settle();
    EXPECT_EQ(*readerCalls, 1) << "pages beyond the ten are read, those that do not decode are skipped";
    EXPECT_EQ(editor->suggestion(), zone);

    editor->setName(QStringLiteral("Anna"));
    editor->applySuggestion();
    EXPECT_EQ(editor->kind(), DocumentKind::idCard);
    EXPECT_EQ(editor->idNumber(), QStringLiteral("L898902C3"));
    EXPECT_TRUE(editor->hasExpiryDate());
    EXPECT_EQ(editor->expiryDate(), QDate(2034, 7, 15));
    EXPECT_EQ(editor->name(), QStringLiteral("Anna")) << "left as it was";
    EXPECT_FALSE(editor->suggestion());
}

TEST_F(DocumentEditorTest, NoZoneLeavesNoSuggestion)
{
    const auto editor
        = std::make_unique<DocumentEditorViewModel>(nullptr, std::nullopt, QList<QUrl>(), center, settings,
                                                    [](const QImage&) { return std::optional<MRZDetails>(); });
    editor->addPages(candidates(3));
    settle();
    EXPECT_FALSE(editor->suggestion());
    editor->applySuggestion();
    EXPECT_EQ(editor->idNumber(), QString()) << "nothing to fill in";
}

TEST_F(DocumentEditorTest, ThePassportZoneOfADeliveredPageIsOffered)
{
    ASSERT_TRUE(ocrbFontInstalled()) << "the OCR-B font (fonts-ocr-b) is missing";
    // The reader the application uses.
    DocumentEditorViewModel editor(nullptr, std::nullopt, {}, center, settings);
    const QImage passport = mrzPageImage(MRZPage { MRZSpecimen::td3, 36 });
    editor.addPages(
        { candidate({ 400, 300 }), PageCandidate { QUuid::createUuid(), *jpegData(passport, 0.9), true, false } });
    settle();
    EXPECT_EQ(editor.suggestion(),
              (MRZDetails { DocumentKind::passport, QStringLiteral("L898902C3"), QDate(2012, 4, 15) }));
}

TEST_F(DocumentEditorTest, TheInitialFilesAreLoadedOnce)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("scan.pdf"));
    writeFile(path, writtenPdf({ QSizeF(300, 200), QSizeF(200, 300) }));
    const auto editor = newEditor(std::nullopt, { QUrl::fromLocalFile(path) });
    EXPECT_EQ(editor->initialURLs().size(), 1);

    editor->loadInitialURLs();
    EXPECT_TRUE(editor->initialURLs().isEmpty()) << "emptied as loading starts";
    EXPECT_TRUE(editor->intake().isProcessing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->intake().isProcessing(); }, 20000));
    EXPECT_EQ(editor->newPages().size(), 2) << "a PDF's pages are taken at once";

    editor->loadInitialURLs();
    EXPECT_FALSE(editor->intake().isProcessing()) << "showing the sheet again loads nothing";
}

TEST_F(DocumentEditorTest, TheListOpensOneEditorAtATime)
{
    DocumentsViewModel model(center);
    QSignalSpy editorChanged(&model, &DocumentsViewModel::editorChanged);
    const auto group = addGroup(QStringLiteral("Family"), 0);
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/page.jpg"));

    model.openNewEditor(UuidText::format(group->id), { file });
    const QPointer<DocumentEditorViewModel> first = model.editor();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->item());
    EXPECT_EQ(first->groupID(), group->id);
    EXPECT_EQ(first->initialURLs(), QList<QUrl>({ file }));

    const auto item = add({ .name = QStringLiteral("Doc") });
    model.openEditor(item);
    ASSERT_TRUE(model.editor());
    EXPECT_EQ(model.editor()->item(), item);
    EXPECT_FALSE(model.editor()->groupID());
    EXPECT_TRUE(model.editor()->initialURLs().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 5000)) << "the replaced editor goes";

    model.closeEditor();
    EXPECT_FALSE(model.editor());
    EXPECT_EQ(editorChanged.count(), 3);
}
