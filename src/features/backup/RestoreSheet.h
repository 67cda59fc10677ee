#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

class ArchiveDropZone;
class BackupStatusView;
class BackupViewModel;
class ModelContext;
class QFileDialog;
class QLineEdit;
class QPushButton;

// The sheet that opens a backup archive with its recovery password, either only to check it or to
// restore what it holds into the vault. The mode is fixed for the whole presentation.
class RestoreSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;

    RestoreSheet(ModelContext& context, std::optional<QUrl> initialURL, bool checksOnly, QWidget* parent = nullptr);

    bool checksOnly() const { return m_checksOnly; }
    const std::shared_ptr<BackupViewModel>& viewModel() const { return m_viewModel; }
    ArchiveDropZone* dropZone() const { return m_dropZone; }
    BackupStatusView* statusView() const { return m_status; }
    // The file dialog while it is open.
    QFileDialog* importer() const { return m_importer; }

protected:
    void showEvent(QShowEvent* event) override;
    // The window's own close button waits while an operation runs; "Close" and Escape do not.
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void run();
    void openImporter();

    ModelContext& m_context;
    std::optional<QUrl> m_initialURL;
    bool m_checksOnly;
    std::shared_ptr<BackupViewModel> m_viewModel;
    ArchiveDropZone* m_dropZone = nullptr;
    QLineEdit* m_password = nullptr;
    BackupStatusView* m_status = nullptr;
    QPushButton* m_action = nullptr;
    QPointer<QFileDialog> m_importer;
};
