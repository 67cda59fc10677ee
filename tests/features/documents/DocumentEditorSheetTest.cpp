#include "features/documents/DocumentEditorSheet.h"

#include "app/kit/BrandCapsuleButton.h"
#include "app/kit/Palette.h"
#include "common/DateStyle.h"
#include "features/documents/DocumentEditorViewModel.h"
#include "features/documents/PageDropZone.h"
#include "features/documents/PageIntakeAlerts.h"
#include "features/documents/PageThumbnail.h"
#include "support/DocumentStore.h"
#include "support/PdfFiles.h"
#include "support/TestFiles.h"
#include "vault/crypto/SealedText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

namespace {

// The helpers work on the current `sheet` and `editor`, so open() has to come first in each test.
// Widget pointers fetched before a second open() belong to the old sheet and must not be used
// after it.
class DocumentEditorSheetTest : public DocumentStoreTest
{
protected:
    // An open sheet on a new document, or on `item`; the zone reader finds `zoneFound`.
    DocumentEditorSheet& open(std::shared_ptr<DocumentItem> item = nullptr, const QList<QUrl>& urls = {})
    {
        // On a second open() this destroys the previous editor while its sheet still exists, which
        // relies on the sheet coping with the loss of its editor. The reader copies `zoneFound` at
        // this moment, so a test has to set it before opening; later changes have no effect.
        editor = std::make_unique<DocumentEditorViewModel>(
            std::move(item), std::nullopt, urls, center, settings,
            [found = zoneFound](const QImage&) { return std::optional<MRZDetails>(found); });
        sheet = std::make_unique<DocumentEditorSheet>(*editor, context());
        // QDialog::open() returns at once and makes the sheet window modal. exec() would block the
        // test in its own event loop.
        sheet->open();
        return *sheet;
    }

    // A missing widget is recorded as a failure under its name, but the test goes on and gets null
    // back, so a direct dereference at the call site would crash.
    template<typename T = QWidget> T* widget(const char* name) const
    {
        T* found = sheet->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char* name) const
    {
        auto* label = widget<QLabel>(name);
        return label ? label->text() : QString();
    }
    // Unlike widget(), this takes a missing widget as simply not shown and records no failure. It
    // also ignores whether the sheet itself is on screen.
    bool shown(const char* name) const
    {
        QWidget* found = sheet->findChild<QWidget*>(QString::fromLatin1(name));
        return found && found->isVisibleTo(sheet.get());
    }
    QPushButton* button(const char* name) const { return widget<QPushButton>(name); }
    // Walks page1, page2 and so on until a name is missing. A gap in the numbering would end the
    // list early, so the count also proves that the names are consecutive.
    QStringList tileCaptions() const
    {
        QStringList captions;
        for (int n = 1; auto* tile = sheet->findChild<PageThumbnail*>(QStringLiteral("page%1").arg(n)); ++n)
            captions.append(tile->caption());
        return captions;
    }
    // Tests tell pages apart by their width. Bytes that are not an image decode to an empty image
    // and give 0.
    QList<int> pageWidths() const
    {
        QList<int> widths;
        for (const QByteArray& page : editor->newPages())
            widths.append(decodeCGImage(page).width());
        return widths;
    }

    // Consecutive widths mark the pages: pages(3, 40) gives 40, 41 and 42. Callers choose separate
    // starting widths when they add several batches and need to know which page went.
    static QList<PageCandidate> pages(int count, int firstWidth = 40)
    {
        QList<PageCandidate> result;
        for (int i = 0; i < count; ++i)
            result.append(PageCandidate { QUuid::createUuid(), jpeg(QSize(firstWidth + i, 30)), true, false });
        return result;
    }
    // Lets zone readings that were started finish and come back.
    static void settle()
    {
        // The order matters: once the pool is idle the readings have ended, and the event loop can
        // then deliver their results to this thread.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    // Keyboard tests need this, since focus takes effect only in an active window. The ASSERT
    // leaves just this helper, so the calling test continues even if activation fails.
    void activate()
    {
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }

    // Must stay above `settings`, whose initialiser takes its path from this folder. Members are
    // destroyed in reverse, so the folder also outlasts the settings.
    QTemporaryDir settingsFolder;
    Settings settings { settingsFolder.filePath(QStringLiteral("Moravelle.conf")) };
    std::optional<MRZDetails> zoneFound;
    std::unique_ptr<DocumentEditorViewModel> editor;
    // Declared after `editor` so that it is destroyed first, while the view model it refers to is
    // still alive.
    std::unique_ptr<DocumentEditorSheet> sheet;
};

} // namespace

TEST_F(DocumentEditorSheetTest, ANewDocumentAsksForANameAndAtLeastOnePage)
{
    open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), DocumentEditorSheet::sheetWidth);
    EXPECT_EQ(text("title"), QStringLiteral("New Document"));
    EXPECT_EQ(text("pageCount"), QStringLiteral("At least one page is needed"));
    EXPECT_TRUE(shown("dropZone"));
    EXPECT_FALSE(shown("suggestion"));
    EXPECT_FALSE(shown("error"));
    // The missing name is what disables Save. The missing page does not, as the click further down
    // shows.
    EXPECT_FALSE(button("save")->isEnabled());

    QLineEdit* name = widget<QLineEdit>("name");
    EXPECT_EQ(name->placeholderText(), QStringLiteral("e.g. My Passport"));
    EXPECT_EQ(widget<QLineEdit>("idNumber")->placeholderText(), QStringLiteral("Optional"));
    QTest::keyClicks(name, QStringLiteral("  "));
    EXPECT_EQ(editor->name(), QStringLiteral("  ")) << "typing reaches the model";
    EXPECT_FALSE(button("save")->isEnabled()) << "only spaces";
    // Set through the model this time, which also checks that the field follows; the tab shows
    // that other white space counts as blank too.
    editor->setName(QStringLiteral(" \t "));
    EXPECT_EQ(name->text(), QStringLiteral(" \t "));
    EXPECT_FALSE(button("save")->isEnabled()) << "only spaces and tabs";
    QTest::keyClicks(name, QStringLiteral("a"));
    EXPECT_TRUE(button("save")->isEnabled());

    // Saving without pages keeps the sheet open and says why.
    button("save")->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(shown("error"));
    EXPECT_EQ(text("error"),
              QStringLiteral("Add at least one page: choose an image or PDF, drop one on Add Page, or "
                             "paste an image."));
    EXPECT_EQ(widget("error")->palette().color(QPalette::WindowText), Palette::danger());
    // The failed save must not leave a half-made document in the store.
    EXPECT_TRUE(context().fetch<DocumentItem>().empty());
}

TEST_F(DocumentEditorSheetTest, TheFormFollowsTheModelBothWays)
{
    // The groups are added against their order values, Family with 1 before Work with 0, so a list
    // in order of creation would fail below.
    const auto family = addGroup(QStringLiteral("Family"), 1);
    const auto work = addGroup(QStringLiteral("Work"), 0);
    open();
    auto* kind = widget<QComboBox>("kind");
    QStringList kinds;
    for (int i = 0; i < kind->count(); ++i)
        kinds.append(kind->itemText(i));
    EXPECT_EQ(kinds,
              QStringList({ QStringLiteral("Passport"), QStringLiteral("ID Card"), QStringLiteral("Resident Card"),
                            QStringLiteral("Driving Licence"), QStringLiteral("Other Document") }));
    EXPECT_EQ(widget("kindSymbol")->property("systemImage").toString(), QStringLiteral("globe.europe.africa"));
    // QComboBox emits activated() for a choice by the user but not for setCurrentIndex(), so the
    // test emits it directly. Index 3 is Driving Licence.
    emit kind->activated(3);
    EXPECT_EQ(editor->kind(), DocumentKind::drivingLicence);
    EXPECT_EQ(widget("kindSymbol")->property("systemImage").toString(), QStringLiteral("car.fill")) << "at once";

    auto* group = widget<QComboBox>("group");
    // The two groups plus the leading entry for no group, which is why index 0 gives an empty
    // group ID and the groups start at 1.
    ASSERT_EQ(group->count(), 3);
    EXPECT_EQ(group->itemText(0), QStringLiteral("Other"));
    EXPECT_EQ(group->itemText(1), QStringLiteral("Work")) << "by their order";
    EXPECT_EQ(group->itemText(2), QStringLiteral("Family"));
    emit group->activated(2);
    EXPECT_EQ(editor->groupID(), family->id);
    emit group->activated(0);
    EXPECT_EQ(editor->groupID(), std::nullopt);

    // The expiry rows come and go with the toggle and keep their values meanwhile.
    EXPECT_FALSE(shown("expiryDate"));
    EXPECT_FALSE(shown("reminder"));
    widget<QCheckBox>("hasExpiryDate")->click();
    EXPECT_TRUE(editor->hasExpiryDate());
    ASSERT_TRUE(shown("expiryDate"));
    EXPECT_TRUE(shown("reminder"));
    // The proposed date is one year after the fixture's today, 10 April 2030.
    EXPECT_EQ(widget<QDateEdit>("expiryDate")->date(), QDate(2031, 4, 10));
    widget<QDateEdit>("expiryDate")->setDate(QDate(2033, 2, 1));
    EXPECT_EQ(editor->expiryDate(), QDate(2033, 2, 1));
    auto* reminder = widget<QComboBox>("reminder");
    EXPECT_EQ(reminder->itemText(2), QStringLiteral("1 month before"));
    emit reminder->activated(2);
    EXPECT_EQ(editor->reminder(), DocumentReminderOption::oneMonth);
    // Measured while both expiry rows are shown. The comparison follows the click with no wait, so
    // the sheet has to adjust its height at once.
    const int tall = sheet->height();
    widget<QCheckBox>("hasExpiryDate")->click();
    EXPECT_FALSE(shown("expiryDate"));
    EXPECT_LT(sheet->height(), tall) << "the sheet shrinks with its content";
    widget<QCheckBox>("hasExpiryDate")->click();
    EXPECT_EQ(widget<QDateEdit>("expiryDate")->date(), QDate(2033, 2, 1));
    EXPECT_EQ(reminder->currentText(), QStringLiteral("1 month before"));

    // What the model changes shows in the fields.
    editor->setIDNumber(QStringLiteral("X12"));
    EXPECT_EQ(widget<QLineEdit>("idNumber")->text(), QStringLiteral("X12"));
    // The choice made through the list was reset to no group above, so the text can only come from
    // the model here.
    editor->setGroupID(work->id);
    EXPECT_EQ(group->currentText(), QStringLiteral("Work"));
}

TEST_F(DocumentEditorSheetTest, PagesShowAsNumberedTilesWithTheDropZoneWhileThereIsRoom)
{
    open();
    editor->addPages(pages(3, 40));
    EXPECT_EQ(text("pageCount"), QStringLiteral("3 of 10"));
    EXPECT_EQ(tileCaptions(),
              QStringList({ QStringLiteral("Page 1"), QStringLiteral("Page 2"), QStringLiteral("Page 3") }));

    auto* second = widget<PageThumbnail>("page2");
    ASSERT_EQ(second->actions().size(), 1);
    EXPECT_EQ(second->actions().first()->text(), QStringLiteral("Remove Page"));
    EXPECT_EQ(second->contextMenuPolicy(), Qt::ActionsContextMenu);
    // Removes the page of width 41. The tile behind it moves up and is renumbered, so the captions
    // end at Page 2 with no gap. `second` is not used after this, as its tile may be gone.
    second->actions().first()->trigger();
    EXPECT_EQ(pageWidths(), QList<int>({ 40, 42 }));
    EXPECT_EQ(tileCaptions(), QStringList({ QStringLiteral("Page 1"), QStringLiteral("Page 2") }));
    EXPECT_EQ(text("pageCount"), QStringLiteral("2 of 10"));

    // Brings the count from 2 to 9, with widths 40, 42 and 50 to 56.
    editor->addPages(pages(7, 50));
    EXPECT_EQ(tileCaptions().size(), 9);
    EXPECT_TRUE(shown("dropZone")) << "at 9 pages";
    editor->addPages(pages(1, 60));
    EXPECT_FALSE(shown("dropZone")) << "at 10 pages";
    // The zone is hidden at the limit but still exists, and it has to know that it is full as
    // well.
    EXPECT_TRUE(widget<PageDropZone>("dropZone")->isFull());
    widget<PageThumbnail>("page10")->actions().first()->trigger();
    EXPECT_TRUE(shown("dropZone"));
    EXPECT_FALSE(widget<PageDropZone>("dropZone")->isFull());

    // A page that cannot be shown gets no tile, and the tiles after it still remove their own page.
    editor->removeNewPage(0);
    editor->addPages({ PageCandidate { QUuid::createUuid(), "not an image", true, false } });
    editor->addPages(pages(1, 70));
    ASSERT_EQ(editor->newPages().size(), 10);
    EXPECT_EQ(tileCaptions().size(), 9);
    // The ninth tile shows the tenth page, width 70. Taking the tile number as the page number
    // would remove the unreadable page instead. Nine pages remain, and from index 7 on their
    // widths are 56 and 0.
    widget<PageThumbnail>("page9")->actions().first()->trigger();
    EXPECT_EQ(pageWidths().mid(7), QList<int>({ 56, 0 })) << "the unreadable page stays, the one shown went";
}

TEST_F(DocumentEditorSheetTest, AnEditedDocumentHasNoPagesSection)
{
    const auto item = add(
        { .name = QStringLiteral("Anna"), .idNumber = QStringLiteral("X1"), .expiry = QStringLiteral("2032-09-30") });
    open(item);
    EXPECT_EQ(text("title"), QStringLiteral("Edit Document"));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Edit Document"));
    // Pages are given to the editor on purpose: even then the sheet for an existing document must
    // not grow a pages section.
    editor->addPages(pages(2));
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("pages")));
    EXPECT_FALSE(sheet->findChild<PageDropZone*>());
    EXPECT_EQ(widget<QLineEdit>("name")->text(), QStringLiteral("Anna"));
    EXPECT_TRUE(widget<QCheckBox>("hasExpiryDate")->isChecked());
    EXPECT_EQ(widget<QDateEdit>("expiryDate")->date(), QDate(2032, 9, 30));

    // keyClicks() inserts into what is there, so the old number has to be cleared first.
    widget<QLineEdit>("idNumber")->clear();
    QTest::keyClicks(widget<QLineEdit>("idNumber"), QStringLiteral("Y2"));
    // Created before the click so that an acceptance during the click itself is not missed.
    QSignalSpy accepted(sheet.get(), &QDialog::accepted);
    button("save")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accepted.isEmpty(); }));
    EXPECT_FALSE(sheet->isVisible());
    // The number is stored encrypted, so it has to be opened before it can be compared.
    EXPECT_EQ(SealedText::open(item->encryptedIDNumber), QStringLiteral("Y2"));
}

TEST_F(DocumentEditorSheetTest, ReturnSavesWhileSaveIsEnabledAndEscapeCancels)
{
    open();
    activate();
    QSignalSpy accepted(sheet.get(), &QDialog::accepted);
    QLineEdit* name = widget<QLineEdit>("name");
    name->setFocus();
    // With a page in place, the name is the one thing missing, and the first Return can fail for
    // that reason alone.
    editor->addPages(pages(1));
    QTest::keyClick(name, Qt::Key_Return);
    // Gives a save that was wrongly started the chance to show itself before the checks that
    // nothing happened.
    QCoreApplication::processEvents();
    EXPECT_TRUE(accepted.isEmpty()) << "Save is disabled without a name";
    EXPECT_TRUE(sheet->isVisible());

    QTest::keyClicks(name, QStringLiteral("Passport"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accepted.isEmpty(); }, 20000));
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(context().fetch<DocumentItem>().size(), 1u);

    // Replaces both editor and sheet. `name` and the `accepted` spy belong to the old sheet, hence
    // the new spy and the fresh lookup below.
    open();
    activate();
    QSignalSpy rejected(sheet.get(), &QDialog::rejected);
    // The form is made complete so that Save would succeed; that nothing is stored is then due to
    // Escape.
    editor->setName(QStringLiteral("Card"));
    editor->addPages(pages(1));
    QTest::keyClick(widget<QLineEdit>("name"), Qt::Key_Escape);
    EXPECT_EQ(rejected.size(), 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(context().fetch<DocumentItem>().size(), 1u) << "nothing more stored";
}

TEST_F(DocumentEditorSheetTest, ASuggestionIsDismissedOrFilledIn)
{
    // Has to be set before open(), which hands the reader its own copy.
    zoneFound = MRZDetails { DocumentKind::idCard, QStringLiteral("L898902C3"), QDate(2034, 7, 15) };
    open();
    QTest::keyClicks(widget<QLineEdit>("name"), QStringLiteral("Anna"));
    editor->addPages(pages(1));
    settle();
    ASSERT_TRUE(shown("suggestion"));
    EXPECT_EQ(text("suggestionTitle"), QStringLiteral("Found ID Card details"));
    EXPECT_EQ(text("suggestionDetail"),
              QStringLiteral("Number L898902C3 · expires %1").arg(DateStyle::abbreviated(QDate(2034, 7, 15))));

    widget<BrandCapsuleButton>("notNow")->click();
    EXPECT_FALSE(shown("suggestion"));
    // Declining leaves the fields as they were, with Passport as the kind a new document starts
    // with.
    EXPECT_EQ(editor->kind(), DocumentKind::passport);
    EXPECT_EQ(widget<QLineEdit>("idNumber")->text(), QString());
    EXPECT_FALSE(widget<QCheckBox>("hasExpiryDate")->isChecked());

    // Declining applies to that finding only. Another page starts another reading, and the same
    // details are offered again.
    editor->addPages(pages(1));
    settle();
    ASSERT_TRUE(shown("suggestion"));
    widget<BrandCapsuleButton>("fillIn")->click();
    EXPECT_FALSE(shown("suggestion"));
    EXPECT_EQ(widget<QComboBox>("kind")->currentText(), QStringLiteral("ID Card"));
    EXPECT_EQ(widget<QLineEdit>("idNumber")->text(), QStringLiteral("L898902C3"));
    EXPECT_TRUE(widget<QCheckBox>("hasExpiryDate")->isChecked());
    EXPECT_EQ(widget<QDateEdit>("expiryDate")->date(), QDate(2034, 7, 15));
    // Filling in covers kind, number and expiry date, and leaves a name that was already typed
    // alone.
    EXPECT_EQ(widget<QLineEdit>("name")->text(), QStringLiteral("Anna"));
}

TEST_F(DocumentEditorSheetTest, TheFirstShowingLoadsTheInitialFilesAndAsksAboutPagesOverTheSheet)
{
    const QString path = storeFolder.filePath(QStringLiteral("scan.pdf"));
    writeFile(path, writtenPdf({ QSizeF(410, 320), QSizeF(420, 320) }));
    open(nullptr, { QUrl::fromLocalFile(path) });
    // The list is emptied as soon as the sheet is shown, before any page has arrived; the pages
    // themselves are awaited on the next line.
    EXPECT_TRUE(editor->initialURLs().isEmpty()) << "loading started when shown";
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->newPages().size() == 2; }, 20000));
    EXPECT_EQ(tileCaptions().size(), 2);

    // Pages without an outline wait for the answer in an alert over the sheet.
    editor->intake().process(
        [this](const QList<PageCandidate>& taken) { editor->addPages(taken); },
        [] {
            // The first flag is false here, where pages() sets it to true, and that sends the page
            // to the question instead of straight into the document.
            return PageLoadResult { { PageCandidate { QUuid::createUuid(), jpeg(QSize(50, 30)), false, false } }, {} };
        });
    QMessageBox* confirmation = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The alert is created some time after process() returns, so it is looked up again on each
        // poll.
        confirmation = sheet->findChild<QMessageBox*>(QStringLiteral("pageConfirmation"));
        return confirmation && confirmation->isVisible();
    }));
    EXPECT_EQ(confirmation->parentWidget(), sheet.get());
    // The answer passes the page to the callback given to process(), which adds it to the editor:
    // two from the PDF plus this one make three.
    confirmation->findChild<QPushButton*>(QStringLiteral("addAnywayButton"))->click();
    EXPECT_EQ(editor->newPages().size(), 3);
    EXPECT_EQ(text("pageCount"), QStringLiteral("3 of 10"));
}

TEST_F(DocumentEditorSheetTest, TheSheetHidesWhenItsEditorGoes)
{
    open();
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    // Destroys the view model while the sheet is open. The sheet does not own it and has to notice
    // the loss by itself.
    editor.reset();
    EXPECT_FALSE(sheet->isVisible());
    // The sheet must hide without reporting a result, since an owner that reacts to finished()
    // could close an editor opened in the meantime.
    EXPECT_TRUE(finished.isEmpty()) << "its owner may already show the next editor";
    EXPECT_FALSE(sheet->viewModel());
    EXPECT_FALSE(sheet->findChild<PageDropZone*>());
    // Nothing is checked afterwards: the test passes if save() simply returns when there is no
    // editor to save.
    sheet->save();
}
