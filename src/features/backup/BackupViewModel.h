#pragma once

#include "services/backup/BackupProgress.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <exception>
#include <memory>
#include <optional>

class ModelContext;

// What the backup and restore sheets show and start: the typed password, the chosen archive, the
// progress and the last result of the one operation that runs at a time, each failure as one
// sentence. Made as a shared pointer by its sheet; a running operation keeps it alive, so closing the
// sheet never cuts an operation short. Main thread only.
class BackupViewModel : public QObject, public std::enable_shared_from_this<BackupViewModel>
{
    Q_OBJECT
public:
    static constexpr qsizetype minimumPasswordLength = 8;

    // The file dialogs' filter for backup archives.
    static QString archiveContentType();

    static std::shared_ptr<BackupViewModel> make();
    // Wipes the typed passwords.
    ~BackupViewModel() override;

    const QString& password() const { return m_password; }
    void setPassword(const QString& password);
    const QString& confirmPassword() const { return m_confirmPassword; }
    void setConfirmPassword(const QString& confirmPassword);
    const std::optional<QUrl>& restoreURL() const { return m_restoreURL; }
    void setRestoreURL(const std::optional<QUrl>& url);
    const std::optional<BackupProgress>& progress() const { return m_progress; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    // The exported archive waiting to be saved, and the name to offer for it.
    const std::optional<QString>& exportedURL() const { return m_exportedURL; }
    const QString& exportedName() const { return m_exportedName; }
    int exportedItemCount() const { return m_exportedItemCount; }

    bool canCreateBackup() const;
    bool canOpenBackup() const;
    QString progressText() const;
    static QString progressText(BackupProgress::Phase phase);
    // User-perceived characters, not code units.
    static qsizetype characterCount(const QString& text);

    // Each returned future ends once the operation has ended, for callers that wait.
    QFuture<void> createBackup(ModelContext& context);
    // Moves the waiting archive to `destination` and records the backup once it is there. A failed
    // move is reported and leaves the archive waiting, so the user can choose another place.
    QFuture<void> saveExport(const QString& destination);
    // The user saved the archive elsewhere (true) or gave up on it (false, which deletes it).
    void finishExport(bool saved);
    QFuture<void> checkBackup();
    QFuture<void> restoreBackup(ModelContext& context);

    // The sheet has closed: a waiting archive is deleted now, one still being written once it arrives.
    void abandon();

    static QString userMessage(const std::exception_ptr& error);

    // The running operation's number. A report tagged with any other is late and dropped, and so is
    // every report once its operation has ended.
    quint64 generation() const { return m_generation; }
    void applyProgress(quint64 generation, const BackupProgress& progress);

signals:
    // Any field changed.
    void changed();

private:
    BackupViewModel() = default;

    // The frame shared by the operations: both messages cleared, `isWorking` set; returns the
    // generation whose progress reports count from now on.
    quint64 beginWork();
    void endWork();
    void fail(const QString& prefix, const std::exception_ptr& error);
    BackupProgressCallback progressReporter(quint64 generation);
    void setStatusMessage(const std::optional<QString>& message);
    void setErrorMessage(const std::optional<QString>& message);
    void clearPasswords();
    void removeExportedArchive();

    QString m_password;
    QString m_confirmPassword;
    std::optional<QUrl> m_restoreURL;
    std::optional<BackupProgress> m_progress;
    bool m_isWorking = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_exportedURL;
    QString m_exportedName;
    int m_exportedItemCount = 0;
    // Progress of any other generation is late and dropped.
    quint64 m_generation = 0;
    bool m_isSaving = false;
    bool m_abandoned = false;
};
