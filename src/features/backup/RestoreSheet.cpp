/*
 * Builds the sheet on top of BackupSheetFrame and keeps its widgets in step with the view model.
 * The drop zone, the file dialog and the password field write into the model; the model's changed
 * signal then runs refresh, which copies its state back, so the model and not a widget decides
 * what was chosen or typed. The action button starts a check or a restore, by the mode fixed at
 * construction.
 */
#include "features/backup/RestoreSheet.h"

#include "app/kit/Palette.h"
#include "app/kit/SecretLineEdit.h"
#include "app/kit/SystemFont.h"
#include "features/backup/ArchiveDropZone.h"
#include "features/backup/BackupStatusView.h"
#include "features/backup/BackupViewModel.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

RestoreSheet::RestoreSheet(ModelContext& context, std::optional<QUrl> initialURL, bool checksOnly, QWidget* parent)
    : BackupSheetFrame(QStringLiteral("RestoreSheet"), checksOnly ? tr("Check a Backup") : tr("Restore from Backup"),
                       parent)
    , m_context(context)
    , m_initialURL(std::move(initialURL))
    , m_checksOnly(checksOnly)
{
    const QString title = windowTitle();
    QVBoxLayout* stack = rows();

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(systemFont(17, QFont::Bold));
    stack->addWidget(heading);

    m_dropZone = new ArchiveDropZone(this);
    m_dropZone->setObjectName(QStringLiteral("dropZone"));
    connect(m_dropZone, &QAbstractButton::clicked, this, &RestoreSheet::openImporter);
    connect(m_dropZone, &ArchiveDropZone::archiveDropped, this,
            [this](const QUrl& archive) { m_viewModel->setRestoreURL(archive); });
    stack->addWidget(m_dropZone);

    m_password = secureField(QStringLiteral("password"), this);
    m_password->setPlaceholderText(tr("Recovery password"));
    connect(m_password, &QLineEdit::textChanged, this, [this](const QString& text) { m_viewModel->setPassword(text); });
    stack->addWidget(m_password);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(6);
    if (checksOnly) {
        lines->addWidget(secondaryLine(
            tr("Moravelle opens the backup with its recovery password and checks every item and file in it. Nothing "
               "is added to or changed in your vault."),
            this));
        lines->addWidget(secondaryLine(tr("Check backups you keep on another drive now and then, so you "
                                          "know they still work before you need one."),
                                       this));
    } else {
        lines->addWidget(secondaryLine(
            tr("Restoring adds anything missing from this computer. Items you already have are left untouched, so it "
               "is safe to restore more than once."),
            this));
        lines->addWidget(secondaryLine(tr("Included: passwords and two-factor codes, notes, documents with their "
                                          "scans, photos and albums, and audio recordings."),
                                       this));
    }
    stack->addLayout(lines);

    m_action = addStatusAndButtons(checksOnly ? tr("Check Backup") : tr("Restore"), QStringLiteral("action"));
    connect(m_action, &QPushButton::clicked, this, &RestoreSheet::run);

    // The sheet is the connection's context, so Qt drops it when the sheet is destroyed, even
    // though a running operation may keep the model alive and changing after that.
    connect(m_viewModel.get(), &BackupViewModel::changed, this, &RestoreSheet::refresh);
    // This first call gives the button and the field their starting state without waiting for a
    // change.
    refresh();
}

// Hands over the initial archive on showing rather than on construction. An archive already in the
// model wins, so hiding and showing the sheet again keeps the user's own choice.
void RestoreSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_viewModel->restoreURL())
        m_viewModel->setRestoreURL(m_initialURL);
}

// Runs on model changes, including those caused by typing. The text is written only when it
// differs, because setText would otherwise throw the cursor to the end in the middle of an edit.
void RestoreSheet::refresh()
{
    const BackupViewModel& model = *m_viewModel;
    m_dropZone->setArchive(model.restoreURL());
    // The model clears the password after a success; the field follows it.
    if (m_password->text() != model.password())
        m_password->setText(model.password());
    m_password->setEnabled(!model.isWorking());
    m_action->setEnabled(model.canOpenBackup());
}

void RestoreSheet::run()
{
    if (!m_viewModel->canOpenBackup())
        return;
    if (m_checksOnly) {
        m_viewModel->checkBackup();
        return;
    }
    // Whatever the outcome, the audio screens reload what the restore may have written; the sheet
    // may be gone by then.
    auto* watcher = new QFutureWatcher<void>(&VaultEvents::shared());
    // The watcher is its own context and belongs to the shared events object, so closing the sheet
    // neither deletes it nor cuts this connection. It frees itself after the one result.
    connect(watcher, &QFutureWatcher<void>::finished, watcher, [watcher] {
        watcher->deleteLater();
        emit VaultEvents::shared().audioLibraryDidChange();
    });
    // Set only after connecting, so that even a future that has already ended reports its finish
    // to the lambda.
    watcher->setFuture(m_viewModel->restoreBackup(m_context));
}

void RestoreSheet::openImporter()
{
    if (m_importer)
        return;
    auto* dialog = new QFileDialog(this, windowTitle(), QDir::homePath(),
                                   BackupViewModel::archiveContentType() + QStringLiteral(";;") + tr("All files (*)"));
    dialog->setObjectName(QStringLiteral("importer"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::WindowModal);
    m_importer = dialog;
    // The pointer is cleared here instead of waiting for the deletion on close, so a new dialog
    // can be opened straight away. A cancelled dialog leaves the archive in the model as it was.
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        if (m_importer == dialog)
            m_importer = nullptr;
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            m_viewModel->setRestoreURL(QUrl::fromLocalFile(chosen.first()));
    });
    dialog->open();
}
