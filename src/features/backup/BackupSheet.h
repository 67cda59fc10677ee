#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

class BackupStatusView;
class BackupViewModel;
class ModelContext;
class QFileDialog;
class QLineEdit;
class QPushButton;

// The sheet that backs up the whole vault: the recovery password twice, a verified archive written
// to a temporary file, then a save dialog that moves it where the user chooses. A backup counts
// only once the archive is saved; an archive not saved is deleted when the user gives up or the
// sheet closes.
class BackupSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;

    BackupSheet(ModelContext& context, QWidget* parent = nullptr);
    ~BackupSheet() override;

    const std::shared_ptr<BackupViewModel>& viewModel() const { return m_viewModel; }
    BackupStatusView* statusView() const { return m_status; }
    // The save dialog while it is open.
    QFileDialog* saveDialog() const { return m_saveDialog; }

    // Closes whatever runs: the operation finishes on its own.
    void reject() override;

protected:
    // The window's own close button waits while an operation runs; "Close" and Escape do not.
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void createBackup();
    void openSaveDialog();

    ModelContext& m_context;
    std::shared_ptr<BackupViewModel> m_viewModel;
    QWidget* m_form = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirmPassword = nullptr;
    BackupStatusView* m_status = nullptr;
    QPushButton* m_saveAgain = nullptr;
    QPushButton* m_create = nullptr;
    QPointer<QFileDialog> m_saveDialog;
    // The archive the save dialog was last opened for, so that it opens by itself once per export.
    QString m_offeredArchive;
};
