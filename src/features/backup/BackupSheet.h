#pragma once

#include "features/backup/BackupSheetFrame.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class ModelContext;
class QFileDialog;
class QLineEdit;
class QPushButton;

// The sheet that backs up the whole vault: the recovery password twice, a verified archive written
// to a temporary file, then a save dialog that moves it where the user chooses. A backup counts
// only once the archive is saved; an archive not saved is deleted when the user gives up or the
// sheet closes.
class BackupSheet : public BackupSheetFrame
{
    Q_OBJECT
public:
    BackupSheet(ModelContext& context, QWidget* parent = nullptr);
    ~BackupSheet() override;

    // The save dialog while it is open.
    QFileDialog* saveDialog() const { return m_saveDialog; }

    // Closes whatever runs: the operation finishes on its own.
    void reject() override;

private:
    void refresh();
    void createBackup();
    void openSaveDialog();

    ModelContext& m_context;
    QWidget* m_form = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirmPassword = nullptr;
    QPushButton* m_saveAgain = nullptr;
    QPushButton* m_create = nullptr;
    QPointer<QFileDialog> m_saveDialog;
    // The archive the save dialog was last opened for, so that it opens by itself once per export.
    QString m_offeredArchive;
};
