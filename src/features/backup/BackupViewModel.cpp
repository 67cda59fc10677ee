/*
 * Keeps the state behind a backup or restore sheet and runs the operations on it: create, save,
 * check and restore. Each one marks the model as working, hands the job to a service with a
 * callback, and in that callback stores a result or an error and calls endWork(). The callbacks
 * hold a shared pointer to the model, so it lives until they have run, even if its sheet has
 * closed. Progress reports carry the generation number they were started with, and a report from a
 * finished operation is dropped. Listeners learn of changes through the changed signal and read
 * the values back.
 */
#include "features/backup/BackupViewModel.h"

#include "common/Clock.h"
#include "common/DateStyle.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "common/WorkerTask.h"
#include "services/backup/BackupArchive.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupHealth.h"
#include "services/backup/BackupOperationGate.h"
#include "services/backup/BackupService.h"
#include "services/backup/BackupServiceError.h"
#include "services/backup/restore/BackupRestore.h"
#include "services/backup/restore/BackupStaging.h"
#include "services/backup/restore/RestoreCommit.h"
#include "vault/crypto/VaultCrypto.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QPromise>
#include <QTextBoundaryFinder>

namespace backupviewmodel {

// An already finished future, so that a caller can wait in the same way on an operation that had
// nothing to do or failed before it started.
QFuture<void> finished()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Returns true only when the value differed. The callers emit changed only then, which spares
// needless refreshes and stops two-way updates from going round in circles.
template<typename T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Runs a call once the events already posted have been delivered, the repaints among them: those
// are posted at low priority, so that a queued call would overtake them.
class AfterPostedEvents : public QObject
{
public:
    // The runner belongs to the thread that calls this, so the call is made on that thread, from
    // its event loop.
    static void run(std::function<void()> call)
    {
        auto* runner = new AfterPostedEvents(std::move(call));
        // Qt takes ownership of the event, and delivers events of equal priority in the order they
        // were posted.
        QCoreApplication::postEvent(runner, new QEvent(QEvent::User), Qt::LowEventPriority);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        m_call();
        // The runner owns itself and ends after its single call. Nothing may touch a member after
        // this line.
        delete this;
        return true;
    }

private:
    explicit AfterPostedEvents(std::function<void()> call)
        : m_call(std::move(call))
    {
    }
    std::function<void()> m_call;
};

} // namespace backupviewmodel

// The model must be owned by a shared_ptr from the start: the operations use shared_from_this(),
// which throws on an object that has no such owner.
std::shared_ptr<BackupViewModel> BackupViewModel::make()
{
    return std::shared_ptr<BackupViewModel>(new BackupViewModel);
}

BackupViewModel::~BackupViewModel()
{
    secureWipe(m_password);
    secureWipe(m_confirmPassword);
}

void BackupViewModel::setPassword(const QString& password)
{
    // Compared before the wipe, so setting the current value again neither wipes it nor emits a
    // signal. The sheet relies on this when it writes the model's text back into its field.
    if (m_password == password)
        return;
    secureWipe(m_password);
    m_password = password;
    emit changed();
}

void BackupViewModel::setConfirmPassword(const QString& confirmPassword)
{
    if (m_confirmPassword == confirmPassword)
        return;
    secureWipe(m_confirmPassword);
    m_confirmPassword = confirmPassword;
    emit changed();
}

void BackupViewModel::setRestoreURL(const std::optional<QUrl>& url)
{
    if (backupviewmodel::assign(m_restoreURL, url))
        emit changed();
}

void BackupViewModel::setStatusMessage(const std::optional<QString>& message)
{
    if (backupviewmodel::assign(m_statusMessage, message))
        emit changed();
}

void BackupViewModel::setErrorMessage(const std::optional<QString>& message)
{
    if (backupviewmodel::assign(m_errorMessage, message))
        emit changed();
}

// Counts what a reader sees as characters, not UTF-16 units: an "e" followed by a combining accent
// is two units but one character. For "abc" the boundaries are 1, 2 and 3 before -1 ends the loop,
// which gives 3; an empty text gives 0.
qsizetype BackupViewModel::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool BackupViewModel::canCreateBackup() const
{
    return !m_isWorking && m_password == m_confirmPassword && characterCount(m_password) >= minimumPasswordLength;
}

bool BackupViewModel::canOpenBackup() const
{
    // No minimum length here, unlike for a new backup: a password that is too short or wrong is
    // reported by the operation itself.
    return !m_isWorking && m_restoreURL && !m_password.isEmpty();
}

QString BackupViewModel::progressText(BackupProgress::Phase phase)
{
    // Without a default case, compilers can warn when a phase is added but given no text.
    switch (phase) {
    case BackupProgress::Phase::inspecting:
        return tr("Checking your files…");
    case BackupProgress::Phase::encrypting:
        return tr("Encrypting…");
    case BackupProgress::Phase::verifying:
        return tr("Verifying the backup…");
    case BackupProgress::Phase::restoring:
        return tr("Restoring…");
    case BackupProgress::Phase::committing:
        return tr("Saving to your vault…");
    }
    return {};
}

QString BackupViewModel::archiveContentType()
{
    // This is a file dialog filter: Qt takes the pattern from the parentheses, so a translation
    // must keep "(*.moravelle)" as it is.
    return tr("Moravelle backups (*.moravelle)");
}

QString BackupViewModel::progressText() const
{
    return m_progress ? progressText(m_progress->phase) : QString();
}

// Rethrows the error to pick a sentence by its type, with the specific types tried before
// std::exception. `error` must not be null, since rethrowing a null pointer is undefined.
QString BackupViewModel::userMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const BackupCryptoError& e) {
        switch (e.code()) {
        case BackupCryptoError::passwordTooShort:
            return tr("That recovery password is too short to be correct.");
        case BackupCryptoError::keyDerivationFailed:
        case BackupCryptoError::sealFailed:
            return tr("The recovery password could not be used to encrypt this backup.");
        case BackupCryptoError::wrongPassword:
            return tr("That recovery password does not open this backup.");
        }
        // Reached by a code without a case above, which then shows the error's own description.
        return e.localizedDescription();
    } catch (const BackupArchiveError& e) {
        switch (e.code()) {
        case BackupArchiveError::unsupportedVersion:
            return tr("This backup was made by a newer version of Moravelle. Update the app and try again.");
        case BackupArchiveError::notARarevudozUvevaza:
            return tr("That file is not a Moravelle backup.");
        case BackupArchiveError::corruptArchive:
        case BackupArchiveError::implausibleArchive:
        case BackupArchiveError::trailingData:
            return tr("This backup file is damaged and could not be read.");
        }
        return e.localizedDescription();
    } catch (const BackupServiceError& e) {
        if (e.code() == BackupServiceError::vaultLocked)
            return tr("Unlock your vault first.");
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return Error::describe(e, "BackupViewModel");
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to read, so a plain
        // exception stands in for it.
        return Error::describe(std::exception(), "BackupViewModel");
    }
}

// Starts an operation with both old sentences cleared and returns the number to give to
// progressReporter(). Each call must be matched by one endWork(), or the sheet stays disabled.
quint64 BackupViewModel::beginWork()
{
    ++m_generation;
    m_isWorking = true;
    m_errorMessage.reset();
    m_statusMessage.reset();
    emit changed();
    return m_generation;
}

// If beginWork() returned 7, this makes the number 8, so a queued report marked 7 no longer
// matches, and the next operation gets 9. Called after the results are stored, because listeners
// act on this signal: the backup sheet opens its save dialog on it.
void BackupViewModel::endWork()
{
    // Reports still on their way belong to a generation that is over.
    ++m_generation;
    m_isWorking = false;
    m_progress.reset();
    emit changed();
}

// Only sets the sentence; the caller still has to call endWork().
void BackupViewModel::fail(const QString& prefix, const std::exception_ptr& error)
{
    setErrorMessage(prefix + u' ' + userMessage(error));
}

BackupProgressCallback BackupViewModel::progressReporter(quint64 generation)
{
    // Called on workers: the report travels to the main thread and is weighed there, against a
    // model that may have gone meanwhile.
    return [weak = weak_from_this(), generation](const BackupProgress& progress) {
        // The application object receives the call because the model could be deleted before the
        // event arrives. The weak pointer keeps a queued report from prolonging the model's life.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, generation, progress] {
                if (const std::shared_ptr<BackupViewModel> self = weak.lock())
                    self->applyProgress(generation, progress);
            },
            Qt::QueuedConnection);
    };
}

void BackupViewModel::applyProgress(quint64 generation, const BackupProgress& progress)
{
    // The flag alone is not enough: saveExport() sets it again without a new generation, and a
    // late report from the export before it would then be shown.
    if (!m_isWorking || generation != m_generation)
        return;
    if (backupviewmodel::assign(m_progress, std::optional<BackupProgress>(progress)))
        emit changed();
}

void BackupViewModel::clearPasswords()
{
    setPassword({});
    setConfirmPassword({});
}

// Deletes the file but leaves m_exportedURL set, so callers reset or replace it afterwards.
void BackupViewModel::removeExportedArchive()
{
    // A file already moved away is simply not there.
    if (m_exportedURL)
        QFile::remove(*m_exportedURL);
}

QFuture<void> BackupViewModel::createBackup(ModelContext& context)
{
    // Begun outside the try block, so the catch below always has a started operation to end.
    const quint64 generation = beginWork();
    const QString prefix = tr("Failed to create backup:");
    try {
        return BackupService::exportArchive(
            m_password, context, progressReporter(generation),
            [self = shared_from_this(), prefix](WorkerOutcome<BackupService::ExportResult> outcome) {
                // A failure leaves the passwords as typed for another attempt, and keeps an
                // unsaved archive from an earlier backup.
                if (outcome.failed()) {
                    self->fail(prefix, outcome.error());
                } else if (self->m_abandoned) {
                    // Nobody is left to save it.
                    QFile::remove(outcome.value().url);
                } else {
                    const BackupService::ExportResult& result = outcome.value();
                    // One left unsaved by an earlier backup is given up now.
                    self->removeExportedArchive();
                    self->clearPasswords();
                    // Replaced only after the old file was removed, or its path would be lost. The
                    // model still counts as working here, so the signal from setStatusMessage()
                    // does not open the save dialog yet.
                    self->m_exportedURL = result.url;
                    self->m_exportedName = result.offeredName;
                    self->m_exportedItemCount = result.itemCount;
                    self->setStatusMessage(tr("Backed up, verified and exported %1 items and %2 files.")
                                               .arg(result.itemCount)
                                               .arg(result.blobCount));
                }
                self->endWork();
            });
    } catch (...) {
        fail(prefix, std::current_exception());
        endWork();
        return backupviewmodel::finished();
    }
}

// Moves the waiting archive to `destination`, and does nothing without one or while a save is
// running. beginWork() is not used because it would clear the success sentence, which is shown
// once the save has succeeded.
QFuture<void> BackupViewModel::saveExport(const QString& destination)
{
    if (!m_exportedURL || m_isSaving)
        return backupviewmodel::finished();
    // Tells abandon() to leave the file alone while it is being moved.
    m_isSaving = true;
    m_isWorking = true;
    setErrorMessage(std::nullopt);
    emit changed();
    const BackupService::ExportResult exported { *m_exportedURL, m_exportedItemCount, 0, m_exportedName };
    return BackupService::saveExport(exported, destination, BackupHealth::shared(),
                                     [self = shared_from_this()](WorkerOutcome<void> outcome) {
                                         self->m_isSaving = false;
                                         if (!outcome.failed()) {
                                             // Recorded by the save itself, once the archive was in place.
                                             self->m_exportedURL.reset();
                                         } else if (self->m_abandoned) {
                                             // abandon() skipped this file because the save was
                                             // running, so it is deleted here.
                                             self->removeExportedArchive();
                                             self->m_exportedURL.reset();
                                         } else {
                                             // m_exportedURL is kept, so the user can try again
                                             // with another place.
                                             self->fail(tr("Failed to save backup:"), outcome.error());
                                         }
                                         self->endWork();
                                     });
}

// Ends the wait for a save. With `saved` true the backup is recorded and its sentence stays, to be
// shown now that no archive waits; with false the file is deleted and the sentence dropped.
void BackupViewModel::finishExport(bool saved)
{
    if (saved) {
        BackupHealth::shared().recordBackup(m_exportedItemCount, Clock::now());
    } else {
        removeExportedArchive();
        m_statusMessage.reset();
    }
    m_exportedURL.reset();
    emit changed();
}

// Gives up whatever is unsaved. An archive that waits is deleted now; a backup still running sees
// the flag in its callback and deletes its result; a save still running deletes the archive only
// if the move fails. A second call finds no path and changes nothing more.
void BackupViewModel::abandon()
{
    m_abandoned = true;
    // A move still running decides for itself once it ends.
    if (m_exportedURL && !m_isSaving)
        finishExport(false);
}

QFuture<void> BackupViewModel::checkBackup()
{
    if (!m_restoreURL)
        return backupviewmodel::finished();
    const quint64 generation = beginWork();
    const QString prefix = tr("This backup can't be restored:");
    try {
        return BackupService::check(
            m_restoreURL->toLocalFile(), m_password, progressReporter(generation),
            [self = shared_from_this(), prefix](WorkerOutcome<BackupService::CheckResult> outcome) {
                if (outcome.failed()) {
                    self->fail(prefix, outcome.error());
                } else {
                    const BackupService::CheckResult& result = outcome.value();
                    // Date and time both come from the converted value: a backup made at 23:30 UTC
                    // reads 01:30 on the next day in a zone two hours ahead.
                    const QDateTime made = result.createdAt.toDateTime().toLocalTime();
                    const QString when = DateStyle::abbreviated(made.date()) + u' '
                        + QLocale().toString(made.time(), QLocale::ShortFormat);
                    // The chosen file stays but the password goes, so restoring after a successful
                    // check needs it typed again. After a failed check it is kept.
                    self->setPassword({});
                    self->setStatusMessage(tr("This backup opens and is complete: %1 items and %2 files, made %3.")
                                               .arg(result.itemCount)
                                               .arg(result.blobCount)
                                               .arg(when));
                }
                self->endWork();
            });
    } catch (...) {
        fail(prefix, std::current_exception());
        endWork();
        return backupviewmodel::finished();
    }
}

// Restores in two steps: stage() prepares the archive's contents in a staging folder, then the
// commit closure writes them to the vault and cleans up. `context` is captured by reference and
// must outlive the returned future.
QFuture<void> BackupViewModel::restoreBackup(ModelContext& context)
{
    if (!m_restoreURL)
        return backupviewmodel::finished();
    const quint64 generation = beginWork();
    const QString prefix = tr("Failed to restore backup:");
    try {
        // Loaded once and held, so the key tested here is the one given to stage(), even if the
        // current key changes meanwhile.
        const VaultKeySlot::KeyPointer key = currentVaultKey.load();
        if (!hasVaultKey() || !key)
            throw BackupServiceError(BackupServiceError::vaultLocked);
        // The commit's callers hold the gate from the staging folder's creation to its removal.
        BackupOperationGate::Ticket ticket = BackupOperationGate::enter();
        const BackupStaging staging = BackupStaging::create();
        const BackupProgressCallback progress = progressReporter(generation);
        // The future returned must end with the commit, not with the staging, so it has a promise
        // of its own. It is shared because the closure finishes it while this function still needs
        // its future.
        auto ended = std::make_shared<QPromise<void>>();
        ended->start();
        // The gate's ticket moves into the closure and stays held through staging and commit.
        auto commit = [self = shared_from_this(), &context, staging, progress, prefix, ticket = std::move(ticket),
                       ended](WorkerOutcome<StagedRestore>& staged) mutable {
            try {
                const BackupService::RestoreCounts counts
                    = BackupService::commit(staged.value(), context, std::nullopt, progress);
                staging.remove();
                self->setPassword({});
                // Counted as the check counts, not as the phone's summary does.
                const BackupService::RestoredItems items
                    = BackupService::restoredItems(staged.value().manifest, counts);
                self->setStatusMessage(
                    tr("Restored %1 items. %2 were already on this device.").arg(items.added).arg(items.present));
            } catch (...) {
                staging.remove();
                self->fail(prefix, std::current_exception());
            }
            // Released only after the folder is gone, and before endWork(), whose signal may lead
            // a listener to start the next operation. The promise finishes last, so whoever waits
            // on it finds the model settled.
            ticket.reset();
            self->endWork();
            ended->finish();
        };
        BackupService::stage(
            m_restoreURL->toLocalFile(), m_password, key, staging, progress,
            [self = shared_from_this(), generation,
             commit = std::move(commit)](WorkerOutcome<StagedRestore> staged) mutable {
                if (staged.failed()) {
                    // A failed staging takes the same way out, so the folder, the ticket and the
                    // promise are dealt with in one place. This relies on value() throwing for a
                    // failed outcome, which leads to the catch branch.
                    commit(staged);
                    return;
                }
                // The commit holds the main thread until it ends: its phase is put
                // up first, and drawn.
                const int total = static_cast<int>(staged.value().blobs.size());
                // Called directly rather than through the reporter, whose queued report would
                // arrive too late. With 40 files the view shows "Saving to your vault… 0 of 40".
                self->applyProgress(generation, { BackupProgress::Phase::committing, 0, total });
                // The commit runs from a later event, so the repaint caused by the line above
                // comes first. Both objects are moved from and must not be used after this.
                backupviewmodel::AfterPostedEvents::run(
                    [commit = std::move(commit), staged = std::move(staged)]() mutable { commit(staged); });
            });
        return ended->future();
    } catch (...) {
        // The locked-vault error thrown above ends up here and reads "Failed to restore backup:
        // Unlock your vault first."
        fail(prefix, std::current_exception());
        endWork();
        return backupviewmodel::finished();
    }
}
