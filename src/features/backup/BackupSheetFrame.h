#pragma once

#include <QDialog>
#include <QList>
#include <memory>

class BackupStatusView;
class BackupViewModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What the backup and restore sheets share: a model of their own for each presentation, which a
// running operation keeps alive; the column of rows; the status block; "Close" and the one default
// action at the bottom; and the window's own close button, which waits while an operation runs.
class BackupSheetFrame : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;

    const std::shared_ptr<BackupViewModel>& viewModel() const { return m_viewModel; }
    BackupStatusView* statusView() const { return m_status; }

protected:
    BackupSheetFrame(const QString& objectName, const QString& title, QWidget* parent);

    QVBoxLayout* rows() const { return m_rows; }
    // The status block, then `before`, "Close" and the default action named `actionName`; returns
    // the action. Return presses it, and does nothing while it is disabled.
    QPushButton* addStatusAndButtons(const QString& actionTitle, const QString& actionName,
                                     const QList<QPushButton*>& before = {});

    // A line of explanation under the fields: small, secondary, wrapping.
    static QLabel* secondaryLine(const QString& text, QWidget* parent);
    static QLineEdit* secureField(const QString& name, QWidget* parent);

    // "Close" and Escape close at any time; the window's own button waits while an operation runs.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

    std::shared_ptr<BackupViewModel> m_viewModel;

private:
    QVBoxLayout* m_rows = nullptr;
    BackupStatusView* m_status = nullptr;
};
