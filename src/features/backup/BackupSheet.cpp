/*
 * Lets the user type a password twice, starts a backup and offers to save the result. Edits go to
 * the view model, and everything shown comes back from it through refresh(), which runs on each
 * changed signal. When the model reports an exported archive and is no longer working, refresh()
 * opens the save dialog once for it. The dialog's end leads to saveExport() or, on cancel, to
 * finishExport(false), which deletes the archive. Closing the sheet abandons the model, so that an
 * archive still unsaved is not left behind.
 */
#include "features/backup/BackupSheet.h"

#include "app/kit/Palette.h"
#include "app/kit/SecretLineEdit.h"
#include "app/kit/SystemFont.h"
#include "app/layout/sheet/SheetHeaderBadge.h"
#include "features/backup/BackupStatusView.h"
#include "features/backup/BackupViewModel.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

BackupSheet::BackupSheet(ModelContext& context, QWidget* parent)
    : BackupSheetFrame(QStringLiteral("BackupSheet"), tr("Back Up Vault"), parent)
    , m_context(context)
{
    QVBoxLayout* stack = rows();

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new SheetHeaderBadge(QStringLiteral("externaldrive.badge.checkmark"), 20, this), 0,
                      Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* heading = new QLabel(tr("Back Up Vault"), this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(systemFont(17, QFont::Bold));
    titles->addWidget(heading);
    auto* subtitle
        = secondaryLine(tr("An encrypted .moravelle file you can restore on this computer or on iPhone."), this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    m_form = new QWidget(this);
    auto* form = new QFormLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    m_password = secureField(QStringLiteral("password"), m_form);
    form->addRow(tr("Recovery password"), m_password);
    m_confirmPassword = secureField(QStringLiteral("confirmPassword"), m_form);
    form->addRow(tr("Confirm password"), m_confirmPassword);
    stack->addWidget(m_form);
    // setPassword() emits changed, which runs refresh() inside this call. Field and model agree by
    // then, so refresh() does not set the text again and the exchange ends.
    connect(m_password, &QLineEdit::textChanged, this, [this](const QString& text) { m_viewModel->setPassword(text); });
    connect(m_confirmPassword, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_viewModel->setConfirmPassword(text); });

    auto* hint = secondaryLine(
        tr("At least %1 characters. This password is the only thing that can open the archive — if you lose it, "
           "the backup is gone. It is not your login password and is never stored anywhere.")
            .arg(BackupViewModel::minimumPasswordLength),
        this);
    hint->setObjectName(QStringLiteral("hint"));
    stack->addWidget(hint);

    // After a failed move: the archive still waits, and the save dialog can be opened again.
    m_saveAgain = new QPushButton(tr("Save Backup…"), this);
    m_saveAgain->setObjectName(QStringLiteral("saveAgain"));
    connect(m_saveAgain, &QPushButton::clicked, this, &BackupSheet::openSaveDialog);
    m_create = addStatusAndButtons(tr("Create Backup"), QStringLiteral("create"), { m_saveAgain });
    connect(m_create, &QPushButton::clicked, this, &BackupSheet::createBackup);

    // Connected last, since refresh() uses the fields, the form and both buttons without null
    // checks.
    connect(m_viewModel.get(), &BackupViewModel::changed, this, &BackupSheet::refresh);
    refresh();
}

BackupSheet::~BackupSheet()
{
    // The model may outlive the sheet; its last changes are nothing to show any more.
    m_viewModel->disconnect(this);
    // Disconnected first, because abandon() can emit changed and refresh() must not run on a sheet
    // being destroyed. After reject() this second call finds no waiting archive and does nothing
    // more.
    m_viewModel->abandon();
}

void BackupSheet::reject()
{
    // Rejecting the dialog emits finished at once, and its handler below already deletes the
    // waiting archive. abandon() is still needed for a backup that is running, whose result must
    // be deleted when it arrives.
    if (m_saveDialog)
        m_saveDialog->reject();
    m_viewModel->abandon();
    BackupSheetFrame::reject();
}

void BackupSheet::createBackup()
{
    if (!m_viewModel->canCreateBackup())
        return;
    // The returned future is not kept: the outcome reaches the sheet through the changed signal.
    m_viewModel->createBackup(m_context);
}

void BackupSheet::refresh()
{
    const BackupViewModel& model = *m_viewModel;
    // The model clears the passwords after a backup; the fields follow it.
    if (m_password->text() != model.password())
        m_password->setText(model.password());
    if (m_confirmPassword->text() != model.confirmPassword())
        m_confirmPassword->setText(model.confirmPassword());
    m_form->setEnabled(!model.isWorking());
    m_create->setEnabled(model.canCreateBackup());
    // Offered only when an archive waits with no dialog open, as after a failed save, where the
    // model keeps the exported path.
    m_saveAgain->setVisible(model.exportedURL() && !model.isWorking() && !m_saveDialog);

    // The model sets the path and emits changed while it is still working, so the dialog waits for
    // the signal sent when the work ends. A failed save leaves the path as it was, equal to
    // m_offeredArchive, and the dialog does not reopen by itself.
    if (model.exportedURL() && *model.exportedURL() != m_offeredArchive && !model.isWorking()) {
        m_offeredArchive = *model.exportedURL();
        openSaveDialog();
    }
}

void BackupSheet::openSaveDialog()
{
    // One dialog at a time, and none once the archive has been saved or deleted.
    if (m_saveDialog || !m_viewModel->exportedURL())
        return;
    auto* dialog = new QFileDialog(this, tr("Save Backup"), QDir::home().filePath(m_viewModel->exportedName()),
                                   BackupViewModel::archiveContentType());
    dialog->setObjectName(QStringLiteral("saveDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix, such as "vault", comes back as "vault.moravelle".
    dialog->setDefaultSuffix(QStringLiteral("moravelle"));
    dialog->selectFile(m_viewModel->exportedName());
    dialog->setWindowModality(Qt::WindowModal);
    m_saveDialog = dialog;
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        // Cleared before the model is called, since its changed signals run refresh(), which reads
        // m_saveDialog. The dialog itself can still be read here: WA_DeleteOnClose deletes it
        // later, from the event loop.
        if (m_saveDialog == dialog)
            m_saveDialog = nullptr;
        const QStringList chosen = dialog->selectedFiles();
        // Only an accepted dialog with a file moves the archive. Cancelling gives the archive up,
        // so the user has to create a new backup.
        if (result == QDialog::Accepted && !chosen.isEmpty())
            m_viewModel->saveExport(chosen.first());
        else if (m_viewModel->exportedURL())
            m_viewModel->finishExport(false);
        refresh();
    });
    // Hides the "Save Backup…" button now that m_saveDialog is set.
    refresh();
    dialog->open();
}
