#pragma once

#include "app/layout/listscreen/StoreListModel.h"
#include "app/sidebar/SidebarSelection.h"
#include "common/StaleGuard.h"
#include "features/documents/DocumentEditorViewModel.h"
#include "features/documents/PageIntakeModel.h"
#include "platform/notifications/NotificationCenter.h"
#include "vault/files/ExportFile.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/records/DocumentKind.h"

#include <QDate>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

struct PageCandidate;

// The state of the documents screen and its detail: beside a list screen's, a PDF waiting for the
// exporter and the open editor. It arranges the stored documents into the list's sections, gives
// each its title, expiry state and row line, and makes the screen's changes: those of every list
// screen, with the documents' reminders and page files kept in step, pages and export. Sections
// show the lowest order first. Main thread only; page work runs on a worker with a copy of the
// vault key.
class DocumentsViewModel : public StoreListModel<DocumentItem, DocumentGroup>
{
    Q_OBJECT
public:
    struct ExpiryState
    {
        enum class Kind
        {
            // More than 60 days remain.
            valid,
            // The document expires today or within 60 days.
            soon,
            // The expiry day lies before today.
            expired,
            // No readable expiry date.
            none,
        };
        Kind kind = Kind::none;
        // The expiry day; null for `none`.
        QDate date;
        // Calendar days from today to the expiry day: 0 to 60 for `soon`.
        qint64 daysLeft = 0;

        bool operator==(const ExpiryState&) const = default;
    };

    // Its id is a group's identifier text, "ungrouped" or "all".
    using Section = ListSection<DocumentItem>;

    // Reminders go to `center`, which must outlive the model.
    explicit DocumentsViewModel(NotificationCenter& center = NotificationCenter::current(), QObject* parent = nullptr);
    ~DocumentsViewModel() override;

    const std::optional<ExportFile>& exportFile() const { return m_exportFile; }
    const QString& exportName() const { return m_exportName; }
    // The editor the sheet shows while it is set; owned by this model.
    DocumentEditorViewModel* editor() const { return m_editor; }
    // Pages added to an existing document go through it.
    PageIntakeModel& intake() { return m_intake; }

    // Each announces its change only when the value differs.
    void setExportFile(std::optional<ExportFile> file);
    void setExportName(const QString& name);

    // The title of a kind on screen.
    static QString kindTitle(DocumentKind kind);
    // The document's name, or its kind's title while it has none (or it cannot be read).
    QString kindTitle(const DocumentItem& item);
    // Counted in calendar days from today (the local date of Clock::now()).
    ExpiryState expiryState(const DocumentItem& item);
    // The row's second line: "Expires <date> · 3 pages", or only the pages without a date.
    QString detailLine(const DocumentItem& item);
    // The list as the screen shows it for the selection and the search text.
    std::vector<Section> sections(const Items& items, const Groups& groups, const SidebarSelection& selection);

    // An editor for a new document, starting in the group named by `groupID` (a group's id text) and
    // with `urls` to load as its first pages. Replaces any open editor.
    void openNewEditor(const std::optional<QString>& groupID, const QList<QUrl>& urls);
    // An editor for the document.
    void openEditor(const std::shared_ptr<DocumentItem>& item);
    // The sheet closed: the editor goes once control is back in the event loop.
    void closeEditor();

    // Seals the accepted pages as new pages of the document, up to 10 pages in all; pages beyond
    // that are dropped. The page work runs on a worker; the document changes, and is saved, only
    // once every page was written. The future ends when the document is saved or the error shown.
    QFuture<void> addPages(const QList<PageCandidate>& pages, const std::shared_ptr<DocumentItem>& item,
                           ModelContext& context);
    // Removes one of the document's pages, never its last one; the file goes once the store saved.
    void removePage(const QString& baseName, const std::shared_ptr<DocumentItem>& item, ModelContext& context);
    // Makes one PDF of the document's readable pages on a worker, then sets exportName and
    // exportFile, in that order.
    QFuture<void> exportPDF(const std::shared_ptr<DocumentItem>& item);

signals:
    void exportFileChanged();
    void exportNameChanged();
    void editorChanged();

protected:
    // The reminder of a document changes only once the store has saved its new state: a document
    // in "Recently Deleted" never has a pending reminder, and a failed save leaves it as it was. A
    // restored document gets its reminder back when it still lies ahead.
    void didMoveToTrash(const std::shared_ptr<DocumentItem>& item) override;
    void didRestore(const std::shared_ptr<DocumentItem>& item) override;
    // Its page files go only once the store saved the deletion.
    void didDeletePermanently(const std::shared_ptr<DocumentItem>& item) override;
    // Each document in its own save, so that a failure keeps that one alone, with its page files.
    void deleteTrashed(const Items& trashed, ModelContext& context) override;

private:
    bool matches(const DocumentItem& item, const SidebarSelection& selection, const QString& query);
    void rearmReminder(const std::shared_ptr<DocumentItem>& item);
    void setEditor(DocumentEditorViewModel* editor);

    NotificationCenter& m_center;
    std::optional<ExportFile> m_exportFile;
    QString m_exportName;
    QPointer<DocumentEditorViewModel> m_editor;
    PageIntakeModel m_intake;
    // A newer export and every lock make a PDF still being made stale.
    StaleGuard m_exportGuard;
};
