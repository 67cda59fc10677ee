/*
 * Tests the sheet that checks a backup or restores from one, driving it through its widgets as a
 * user would. Each test calls `open`, which builds the sheet for a given or absent archive and
 * waits until its window is active; files then come in through the constructor, a simulated drop
 * or the file dialog. The outcome is read from the view model, the drop zone and the labels. Work
 * started by the button or Return finishes later, so those tests wait on a signal before reading
 * the result.
 */
#include "features/backup/RestoreSheet.h"

#include "features/backup/ArchiveDropZone.h"
#include "features/backup/BackupStatusView.h"
#include "features/backup/BackupViewModel.h"
#include "support/BackupTestVault.h"
#include "support/Completion.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace restore_sheet_test {

using namespace Qt::StringLiterals;

// Sheets over the seeded vault; `chosen` holds the files the user picks or drops.
class RestoreSheetTest : public BackupTestVault
{
protected:
    void TearDown() override
    {
        // The sheet was built over this fixture's context, so it has to go before the base class
        // takes the vault down.
        sheet.reset();
        BackupTestVault::TearDown();
    }

    void open(std::optional<QUrl> initialURL, bool checksOnly)
    {
        // Replaces a sheet opened earlier in the same test. The ASSERT below needs a function
        // returning void, and on failure it leaves only this helper, not the calling test.
        sheet = std::make_unique<RestoreSheet>(context(), std::move(initialURL), checksOnly);
        sheet->open();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }

    // Looks a child up by type and object name together; `findChild` gives null when either
    // differs, so a renamed widget makes callers dereference null.
    template<typename Widget> Widget* part(const char* name) { return sheet->findChild<Widget*>(QLatin1String(name)); }

    QStringList texts()
    {
        QStringList all;
        for (const QLabel* label : sheet->findChildren<QLabel*>())
            all << label->text();
        return all;
    }

    // Drags files over the drop zone and drops them there; whether the drop was taken.
    bool drop(const QStringList& names)
    {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(chosen.filePath(name));
        // Both events hold just a pointer to this data, so it is declared before them and outlives
        // them.
        QMimeData data;
        data.setUrls(urls);
        ArchiveDropZone* zone = sheet->dropZone();
        const QPoint centre = zone->rect().center();
        // The zone is expected to accept the drag and light up even for names it later refuses:
        // the choice by extension falls at the drop, not on entering.
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(zone->isTargeted());
        // Qt's drop events start out ignored, so an accepted one means that a handler took it.
        QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(zone, &dropped);
        EXPECT_FALSE(zone->isTargeted());
        return dropped.isAccepted();
    }

    std::unique_ptr<RestoreSheet> sheet;
};

TEST_F(RestoreSheetTest, CheckingOpensWithNothingChosen)
{
    open(std::nullopt, true);
    EXPECT_EQ(part<QLabel>("heading")->text(), u"Check a Backup"_s);
    EXPECT_TRUE(texts().contains(u"Moravelle opens the backup with its recovery password and checks every item and "
                                 u"file in it. Nothing is added to or changed in your vault."_s));
    EXPECT_TRUE(texts().contains(u"Check backups you keep on another drive now and then, so you know they still work "
                                 u"before you need one."_s));
    EXPECT_EQ(part<QPushButton>("action")->text(), u"Check Backup"_s);
    EXPECT_EQ(sheet->viewModel()->restoreURL(), std::nullopt);
    EXPECT_EQ(sheet->dropZone()->caption(), u"Drop a .moravelle file here, or click to choose"_s);
    EXPECT_EQ(sheet->dropZone()->symbolName(), u"arrow.down.doc"_s);
    // A password alone is not enough: the button needs an archive as well.
    part<QLineEdit>("password")->setText(u"x"_s);
    EXPECT_FALSE(part<QPushButton>("action")->isEnabled());
}

TEST_F(RestoreSheetTest, AGivenArchiveIsShownAndOneCharacterEnablesRestore)
{
    const QUrl archive = QUrl::fromLocalFile(chosen.filePath(u"Moravelle-Backup-2030-01-02.moravelle"_s));
    open(archive, false);
    EXPECT_EQ(part<QLabel>("heading")->text(), u"Restore from Backup"_s);
    EXPECT_TRUE(texts().contains(u"Restoring adds anything missing from this computer. Items you already have are "
                                 u"left untouched, so it is safe to restore more than once."_s));
    EXPECT_EQ(sheet->viewModel()->restoreURL(), archive);
    EXPECT_EQ(sheet->dropZone()->caption(), u"Moravelle-Backup-2030-01-02.moravelle"_s);
    EXPECT_EQ(sheet->dropZone()->symbolName(), u"checkmark.circle.fill"_s);
    auto* restore = part<QPushButton>("action");
    EXPECT_EQ(restore->text(), u"Restore"_s);
    EXPECT_FALSE(restore->isEnabled());
    part<QLineEdit>("password")->setText(u"x"_s);
    EXPECT_TRUE(restore->isEnabled());
}

TEST_F(RestoreSheetTest, ADropTakesTheFirstArchiveByItsExactExtension)
{
    open(std::nullopt, false);
    // The extension is compared with its case, so `.MORAVELLE` is refused; in the next drop,
    // `moravelle` without a dot is a bare name with no extension.
    EXPECT_FALSE(drop({ u"a.MORAVELLE"_s }));
    EXPECT_FALSE(drop({ u"b.zip"_s, u"moravelle"_s }));
    EXPECT_EQ(sheet->viewModel()->restoreURL(), std::nullopt);

    // `c.txt` is passed over rather than spoiling the drop, and `d.moravelle` wins over
    // `e.moravelle` by coming first. The test writes none of these files, so names decide here.
    EXPECT_TRUE(drop({ u"c.txt"_s, u"d.moravelle"_s, u"e.moravelle"_s }));
    EXPECT_EQ(sheet->viewModel()->restoreURL(), QUrl::fromLocalFile(chosen.filePath(u"d.moravelle"_s)));
    // A refused drop keeps the choice.
    EXPECT_FALSE(drop({ u"f.Moravelle"_s }));
    EXPECT_EQ(sheet->dropZone()->caption(), u"d.moravelle"_s);

    // Hovering lights the border; leaving turns it back.
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(u"/x.moravelle"_s) });
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sheet->dropZone(), &enter);
    EXPECT_TRUE(sheet->dropZone()->isTargeted());
    // No drop follows, so leaving must clear the highlight by itself.
    QDragLeaveEvent leave;
    QApplication::sendEvent(sheet->dropZone(), &leave);
    EXPECT_FALSE(sheet->dropZone()->isTargeted());
}

TEST_F(RestoreSheetTest, TheImporterOffersArchivesAndAnyFile)
{
    open(std::nullopt, true);
    // The click returns while the dialog is still open, which lets the test inspect it and dismiss
    // it.
    sheet->dropZone()->click();
    QFileDialog* importer = sheet->importer();
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->nameFilters(), (QStringList { u"Moravelle backups (*.moravelle)"_s, u"All files (*)"_s }));
    importer->reject();
    EXPECT_EQ(sheet->viewModel()->restoreURL(), std::nullopt);

    const QString picked = chosen.filePath(u"notes.txt"_s);
    // The dialog takes a file of any extension, unlike a drop, so the content has to be judged
    // later by the check itself.
    writeFile(picked, QByteArray(4096, 't'));
    sheet->dropZone()->click();
    // The dialog is asked for again after the second click; the pointer from the first one is not
    // reused.
    ASSERT_NE(sheet->importer(), nullptr);
    sheet->importer()->selectFile(picked);
    // `accept` is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(sheet->importer())->accept();
    EXPECT_EQ(sheet->viewModel()->restoreURL(), QUrl::fromLocalFile(picked));

    // Not an archive: the check says so.
    part<QLineEdit>("password")->setText(u"x"_s);
    // Return in the password field starts the work just as the button does.
    QTest::keyClick(part<QLineEdit>("password"), Qt::Key_Return);
    waitUntil(sheet->viewModel().get(), &BackupViewModel::changed, [&] { return !sheet->viewModel()->isWorking(); });
    // A sheet that only checks words its failure differently: the same reason follows "Failed to
    // restore backup:" when restoring.
    EXPECT_EQ(sheet->statusView()->failureLabel()->text(),
              u"This backup can't be restored: That file is not a Moravelle backup."_s);
    EXPECT_EQ(part<QLineEdit>("password")->text(), u"x"_s);
}

TEST_F(RestoreSheetTest, AFailedRestoreStillReloadsTheAudioAndKeepsThePassword)
{
    // With no key the vault counts as locked. The file is no backup either, yet the message
    // expected below is about unlocking, so the key is looked at before the content.
    currentVaultKey.clear();
    const QString archive = chosen.filePath(u"a.moravelle"_s);
    writeFile(archive, QByteArray(4096, 'n'));
    open(QUrl::fromLocalFile(archive), false);
    // The spy is connected before the click, so a signal sent early is still counted.
    QSignalSpy reloads(&VaultEvents::shared(), &VaultEvents::audioLibraryDidChange);
    part<QLineEdit>("password")->setText(backupTestPassword);
    part<QPushButton>("action")->click();
    waitUntil(&VaultEvents::shared(), &VaultEvents::audioLibraryDidChange, [&] { return !reloads.isEmpty(); });
    EXPECT_EQ(sheet->statusView()->failureLabel()->text(), u"Failed to restore backup: Unlock your vault first."_s);
    EXPECT_EQ(part<QLineEdit>("password")->text(), backupTestPassword);
}

TEST_F(RestoreSheetTest, CloseWorksWhileTheOperationFinishesOnItsOwn)
{
    const QString archive = chosen.filePath(u"a.moravelle"_s);
    writeFile(archive, QByteArray(4096, 'n'));
    open(QUrl::fromLocalFile(archive), false);
    QSignalSpy reloads(&VaultEvents::shared(), &VaultEvents::audioLibraryDidChange);
    part<QLineEdit>("password")->setText(backupTestPassword);
    part<QPushButton>("action")->click();
    // Sharing ownership keeps the model readable after the sheet is destroyed below.
    const std::shared_ptr<BackupViewModel> model = sheet->viewModel();
    // The click only starts the work. Were it done already, closing during the operation would not
    // be tested.
    ASSERT_TRUE(model->isWorking());
    EXPECT_FALSE(part<QLineEdit>("password")->isEnabled());
    part<QPushButton>("close")->click();
    EXPECT_FALSE(sheet->isVisible());
    // Destroying the sheet must not cancel the operation or its reload signal. `TearDown` resets
    // the pointer again, which does nothing once it is empty.
    sheet.reset();
    waitUntil(&VaultEvents::shared(), &VaultEvents::audioLibraryDidChange, [&] { return !reloads.isEmpty(); });
    EXPECT_FALSE(model->isWorking());
    EXPECT_EQ(model->errorMessage(), u"Failed to restore backup: That file is not a Moravelle backup."_s);
}

} // namespace restore_sheet_test
