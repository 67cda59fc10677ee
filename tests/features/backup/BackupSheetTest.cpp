/*
 * Runs the backup sheet as a user would: typing passwords, pressing Return or Escape, and
 * answering the save dialog. A backup is first written to a temporary archive; the save dialog
 * then decides whether it is moved to the chosen place or deleted, and only a finished move counts
 * as a backup. Work runs asynchronously in the sheet's view model, so the tests start it, wait
 * until isWorking turns false and then look at widgets and files. The last test drives a status
 * view on its own, feeding it progress reports by hand.
 */
#include "features/backup/BackupSheet.h"

#include "features/backup/BackupStatusView.h"
#include "features/backup/BackupViewModel.h"
#include "support/BackupTestVault.h"
#include "support/Completion.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace backup_sheet_test {

using namespace Qt::StringLiterals;
using Phase = BackupProgress::Phase;

// Takes the model and not the sheet, so a test can go on waiting after the sheet is destroyed.
void waitWhileWorking(const std::shared_ptr<BackupViewModel>& model)
{
    waitUntil(model.get(), &BackupViewModel::changed, [&] { return !model->isWorking(); });
}

class BackupSheetTest : public BackupTestVault
{
protected:
    // An open, active sheet, so that its keys reach it as they would a user's.
    void SetUp() override
    {
        // The base goes first because the sheet is built from its context().
        BackupTestVault::SetUp();
        sheet = std::make_unique<BackupSheet>(context());
        sheet->open();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }
    void TearDown() override
    {
        // The sheet goes before the base tears down the vault it was built on.
        sheet.reset();
        BackupTestVault::TearDown();
    }

    template<typename Widget> Widget* part(const char* name) { return sheet->findChild<Widget*>(QLatin1String(name)); }

    // setText replaces the old content, so the helper can be called repeatedly on one sheet.
    void type(const QString& password, const QString& confirmation)
    {
        part<QLineEdit>("password")->setText(password);
        part<QLineEdit>("confirmPassword")->setText(confirmation);
    }

    // Typed, started with Return, and written: the save dialog is open.
    QFileDialog* export_()
    {
        type(backupTestPassword, backupTestPassword);
        QTest::keyClick(part<QLineEdit>("confirmPassword"), Qt::Key_Return);
        waitWhileWorking(sheet->viewModel());
        // Null when no save dialog came up, for instance after a failed backup, so callers assert
        // on it first.
        return sheet->saveDialog();
    }

    std::unique_ptr<BackupSheet> sheet;
};

TEST_F(BackupSheetTest, ReturnCreatesTheBackupOnlyWhenEnabled)
{
    EXPECT_EQ(sheet->windowTitle(), u"Back Up Vault"_s);
    EXPECT_EQ(part<QLabel>("subtitle")->text(),
              u"An encrypted .moravelle file you can restore on this computer or on iPhone."_s);
    auto* create = part<QPushButton>("create");
    // The first pair matches but has only seven characters; the second has eight but differs in
    // the last one.
    const struct
    {
        QString password;
        QString confirmation;
    } refused[] = { { u"abcdefg"_s, u"abcdefg"_s }, { u"abcdefgh"_s, u"abcdefgX"_s } };
    for (const auto& [password, confirmation] : refused) {
        type(password, confirmation);
        EXPECT_FALSE(create->isEnabled());
        // Return must not get round the disabled button: it neither starts the work nor closes the
        // sheet.
        QTest::keyClick(part<QLineEdit>("confirmPassword"), Qt::Key_Return);
        EXPECT_FALSE(sheet->viewModel()->isWorking());
        EXPECT_TRUE(sheet->isVisible());
    }

    type(backupTestPassword, backupTestPassword);
    EXPECT_TRUE(create->isEnabled());
    QTest::keyClick(part<QLineEdit>("confirmPassword"), Qt::Key_Return);
    // Checked before any waiting, so the work must be marked as started, and the fields locked,
    // within the key press itself.
    EXPECT_TRUE(sheet->viewModel()->isWorking());
    EXPECT_FALSE(part<QWidget>("password")->isEnabled());
    EXPECT_FALSE(part<QWidget>("confirmPassword")->isEnabled());
    EXPECT_FALSE(create->isEnabled());
    waitWhileWorking(sheet->viewModel());
    EXPECT_EQ(part<QLineEdit>("password")->text(), QString());
    ASSERT_NE(sheet->saveDialog(), nullptr);
    // Rejecting the dialog gives the archive up, so no temporary file is left behind.
    sheet->saveDialog()->reject();
}

TEST_F(BackupSheetTest, TheSentenceWaitsForTheSaveAndAFailedMoveCanBeTriedAgain)
{
    QFileDialog* dialog = export_();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->nameFilters().contains(u"Moravelle backups (*.moravelle)"_s));
    const std::shared_ptr<BackupViewModel> model = sheet->viewModel();
    // The model has its sentence as soon as the archive is written, but the sheet holds it back
    // until the file is saved.
    EXPECT_TRUE(model->statusMessage());
    EXPECT_FALSE(sheet->statusView()->successRow()->isVisibleTo(sheet.get()));

    // The chosen drive goes away before the move: it fails, the archive waits, the dialog can come back.
    const QString exported = model->exportedURL().value_or(QString());
    ASSERT_TRUE(QDir(chosen.path()).mkdir(u"drive"_s));
    dialog->selectFile(chosen.filePath(u"drive/b.moravelle"_s));
    ASSERT_TRUE(QDir(chosen.filePath(u"drive"_s)).removeRecursively());
    // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the call
    // through the base still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
    waitWhileWorking(model);
    EXPECT_TRUE(sheet->statusView()->failureRow()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->statusView()->failureLabel()->text().startsWith(u"Failed to save backup: "_s));
    // The archive stays at its temporary path, so another try needs only a new destination and no
    // new encryption.
    EXPECT_TRUE(QFile::exists(exported));
    auto* saveAgain = part<QPushButton>("saveAgain");
    ASSERT_TRUE(saveAgain->isVisibleTo(sheet.get()));
    saveAgain->click();
    ASSERT_NE(sheet->saveDialog(), nullptr);

    const QString destination = chosen.filePath(u"b.moravelle"_s);
    sheet->saveDialog()->selectFile(destination);
    static_cast<QDialog*>(sheet->saveDialog())->accept();
    waitWhileWorking(model);
    EXPECT_TRUE(QFile::exists(destination));
    // The archive is moved and not copied: once it is at the destination, the temporary path is
    // empty.
    EXPECT_FALSE(QFile::exists(exported));
    EXPECT_FALSE(sheet->statusView()->failureRow()->isVisibleTo(sheet.get()));
    EXPECT_TRUE(sheet->statusView()->successRow()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->statusView()->successLabel()->text(), *model->statusMessage());
    EXPECT_FALSE(saveAgain->isVisibleTo(sheet.get()));
    EXPECT_TRUE(BackupHealth::shared().lastBackupDate());
}

TEST_F(BackupSheetTest, CancellingOrClosingDeletesTheArchive)
{
    // Taken before any operation has added rows, as the measure for the height after cancelling.
    const int openHeight = sheet->height();
    QFileDialog* dialog = export_();
    ASSERT_NE(dialog, nullptr);
    const QString exported = sheet->viewModel()->exportedURL().value_or(QString());
    dialog->reject();
    EXPECT_FALSE(QFile::exists(exported));
    EXPECT_FALSE(sheet->statusView()->successRow()->isVisibleTo(sheet.get()));
    // The rows of the operation have gone, and the room they took with them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(sheet->height(), openHeight);
    EXPECT_EQ(BackupHealth::shared().lastBackupDate(), std::nullopt);

    // Closed with the save dialog still open.
    ASSERT_NE(export_(), nullptr);
    // Read before closing, since the path is needed afterwards to see that the file has gone.
    const QString second = sheet->viewModel()->exportedURL().value_or(QString());
    ASSERT_TRUE(QFile::exists(second));
    part<QPushButton>("close")->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_EQ(BackupHealth::shared().lastBackupDate(), std::nullopt);
}

TEST_F(BackupSheetTest, EscapeClosesWhileWorkingAndTheLateArchiveIsDeleted)
{
    // Compared as a list before and after, so archives already lying in the temporary folder do
    // not disturb the result.
    const QStringList before = temporaryEntries(u"Moravelle-Backup-"_s);
    type(backupTestPassword, backupTestPassword);
    part<QPushButton>("create")->click();
    // This shared pointer keeps the model alive when the sheet is destroyed below, so its late
    // result can still be observed.
    const std::shared_ptr<BackupViewModel> model = sheet->viewModel();
    ASSERT_TRUE(model->isWorking());
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    // The sheet goes while the backup is still running. TearDown resets the pointer again, which
    // does nothing on an empty one.
    sheet.reset();
    waitWhileWorking(model);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->exportedURL(), std::nullopt);
    EXPECT_EQ(temporaryEntries(u"Moravelle-Backup-"_s), before);
}

// The status block of a model whose check of a stand-in file is under way.
TEST_F(BackupSheetTest, TheBarFollowsTheReportsOfTheRunningOperationOnly)
{
    const auto model = BackupViewModel::make();
    BackupStatusView view(model);
    const QString file = chosen.filePath(u"x.moravelle"_s);
    // The content makes the check end in an error, which the failure row shows at the end of the
    // test.
    writeFile(file, "not an archive");
    model->setRestoreURL(QUrl::fromLocalFile(file));
    model->setPassword(u"x"_s);
    // The check stays unfinished until waitForFinished below; with no report yet, the view shows
    // the busy indicator and no bar.
    const QFuture<void> done = model->checkBackup();
    EXPECT_TRUE(view.busyIndicator()->isVisibleTo(&view));
    EXPECT_FALSE(view.progressBar()->isVisibleTo(&view));

    const struct
    {
        int completed;
        int total;
        int bar;
    } cases[] = { { 3, 4, 750 }, { 0, 0, 0 }, { 5, 4, 1000 } };
    // The bar has 1000 steps: 3 of 4 gives 750, 0 of 0 gives 0 without a division by zero, and 5
    // of 4 is held at 1000.
    for (const auto& c : cases) {
        model->applyProgress(model->generation(), { Phase::encrypting, c.completed, c.total });
        EXPECT_TRUE(view.progressBar()->isVisibleTo(&view));
        EXPECT_FALSE(view.busyIndicator()->isVisibleTo(&view));
        EXPECT_EQ(view.progressBar()->value(), c.bar);
        EXPECT_EQ(view.progressBar()->maximum(), BackupStatusView::barSteps);
    }
    model->applyProgress(model->generation(), { Phase::encrypting, 3, 4 });
    EXPECT_EQ(view.progressLine()->text(), u"Encrypting… 3 of 4"_s);
    // A report of an earlier operation changes nothing.
    model->applyProgress(model->generation() - 1, { Phase::verifying, 1, 4 });
    EXPECT_EQ(view.progressLine()->text(), u"Encrypting… 3 of 4"_s);

    waitForFinished(done);
    // Even the current generation is refused once the operation has ended; otherwise a late report
    // would bring the bar back beside the error.
    model->applyProgress(model->generation(), { Phase::verifying, 1, 4 });
    EXPECT_EQ(model->progress(), std::nullopt);
    EXPECT_FALSE(view.progressBar()->isVisibleTo(&view));
    EXPECT_FALSE(view.busyIndicator()->isVisibleTo(&view));
    EXPECT_TRUE(view.failureRow()->isVisibleTo(&view));
    EXPECT_EQ(view.failureLabel()->text(), *model->errorMessage());
}

} // namespace backup_sheet_test
