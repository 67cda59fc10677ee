#pragma once

#include "services/backup/BackupProgress.h"

#include <QWidget>
#include <memory>

class BackupViewModel;
class QLabel;
class QProgressBar;

// The progress of the running backup operation and the last success or failure sentence, shared by
// the backup and restore sheets. Only reads its model.
class BackupStatusView : public QWidget
{
    Q_OBJECT
public:
    explicit BackupStatusView(std::shared_ptr<BackupViewModel> viewModel, QWidget* parent = nullptr);

    // How full the bar is for a report: 0 without a total, never more than 1.
    static double fraction(const BackupProgress& progress);

    QProgressBar* progressBar() const { return m_bar; }
    QLabel* progressLine() const { return m_progressLine; }
    QProgressBar* busyIndicator() const { return m_busy; }
    QWidget* successRow() const { return m_successRow; }
    QLabel* successLabel() const { return m_successLabel; }
    QWidget* failureRow() const { return m_failureRow; }
    QLabel* failureLabel() const { return m_failureLabel; }

    static constexpr int barSteps = 1000;

private:
    void refresh();

    std::shared_ptr<BackupViewModel> m_viewModel;
    QWidget* m_progressBlock = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_progressLine = nullptr;
    QProgressBar* m_busy = nullptr;
    QWidget* m_successRow = nullptr;
    QLabel* m_successLabel = nullptr;
    QWidget* m_failureRow = nullptr;
    QLabel* m_failureLabel = nullptr;
};
