#pragma once

#include "features/backup/BackupSheetFrame.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

class ArchiveDropZone;
class ModelContext;
class QFileDialog;
class QLineEdit;
class QPushButton;

// The sheet that opens a backup archive with its recovery password, either only to check it or to
// restore what it holds into the vault. The mode is fixed for the whole presentation.
class RestoreSheet : public BackupSheetFrame
{
    Q_OBJECT
public:
    RestoreSheet(ModelContext& context, std::optional<QUrl> initialURL, bool checksOnly, QWidget* parent = nullptr);

    bool checksOnly() const { return m_checksOnly; }
    ArchiveDropZone* dropZone() const { return m_dropZone; }
    // The file dialog while it is open.
    QFileDialog* importer() const { return m_importer; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void run();
    void openImporter();

    ModelContext& m_context;
    std::optional<QUrl> m_initialURL;
    bool m_checksOnly;
    ArchiveDropZone* m_dropZone = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_action = nullptr;
    QPointer<QFileDialog> m_importer;
};
