#pragma once

#include "app/layout/ListSections.h"
#include "app/sidebar/SidebarSelection.h"
#include "features/documents/DocumentEditorViewModel.h"
#include "features/documents/PageIntakeModel.h"
#include "platform/notifications/NotificationCenter.h"
#include "vault/files/ExportFile.h"
#include "vault/records/DecryptedTextCache.h"
#include "vault/records/DocumentKind.h"

#include <QDate>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

class DocumentGroup;
class DocumentItem;
class ModelContext;
struct PageCandidate;

// The state of the documents screen and its detail: search text, selection, folded sections, the
// last error and a PDF waiting for the exporter. It arranges the stored documents into the list's
// sections, gives each its title, expiry state and row line, and makes the screen's changes:
// "Recently Deleted", deletion, pages and export. The records are passed in on each call and never
// kept. Main thread only; page work runs on a worker with a copy of the vault key.
class DocumentsViewModel : public QObject
{
    Q_OBJECT
public:
    using Items = std::vector<std::shared_ptr<DocumentItem>>;
    using Groups = std::vector<std::shared_ptr<DocumentGroup>>;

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

    const QString& searchText() const { return m_searchText; }
    const std::optional<QUuid>& selectedID() const { return m_selectedID; }
    const QSet<QString>& collapsedSections() const { return m_collapsedSections; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<ExportFile>& exportFile() const { return m_exportFile; }
    const QString& exportName() const { return m_exportName; }
    // Opened field texts of this screen; the detail may read through it too.
    DecryptedTextCache& textCache() { return m_textCache; }
    // The editor the sheet shows while it is set; owned by this model.
    DocumentEditorViewModel* editor() const { return m_editor; }
    // Pages added to an existing document go through it.
    PageIntakeModel& intake() { return m_intake; }

    // Each announces its change only when the value differs.
    void setSearchText(const QString& text);
    void setSelectedID(const std::optional<QUuid>& id);
    void setErrorMessage(const std::optional<QString>& message);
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
    void toggleCollapsed(const QString& sectionID);

    // An editor for a new document, starting in the group named by `groupID` (a group's id text) and
    // with `urls` to load as its first pages. Replaces any open editor.
    void openNewEditor(const std::optional<QString>& groupID, const QList<QUrl>& urls);
    // An editor for the document.
    void openEditor(const std::shared_ptr<DocumentItem>& item);
    // The sheet closed: the editor goes once control is back in the event loop.
    void closeEditor();

    // The reminder of a document changes only once the store has saved its new state: a document in
    // "Recently Deleted" never has a pending reminder, and a failed save leaves it as it was.
    void moveToTrash(const std::shared_ptr<DocumentItem>& item, ModelContext& context);
    // Gives the restored document its reminder back when the reminder still lies ahead.
    void restore(const std::shared_ptr<DocumentItem>& item, ModelContext& context);
    // Page files are removed only after the store saved the deletion.
    void deletePermanently(const std::shared_ptr<DocumentItem>& item, ModelContext& context);
    // Deletes the given documents that are in "Recently Deleted", each in its own save.
    void emptyTrash(const Items& items, ModelContext& context);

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
    void searchTextChanged();
    void selectedIDChanged();
    void collapsedSectionsChanged();
    void errorMessageChanged();
    void exportFileChanged();
    void exportNameChanged();
    void editorChanged();

private:
    bool matches(const DocumentItem& item, const SidebarSelection& selection, const QString& query);
    // Saves; on failure rolls back and shows the error's description.
    bool save(ModelContext& context);
    void clearSelection(const QUuid& id);
    void rearmReminder(const std::shared_ptr<DocumentItem>& item);
    void showError(const std::exception& error);
    void setEditor(DocumentEditorViewModel* editor);

    NotificationCenter& m_center;
    QString m_searchText;
    std::optional<QUuid> m_selectedID;
    QSet<QString> m_collapsedSections;
    std::optional<QString> m_errorMessage;
    std::optional<ExportFile> m_exportFile;
    QString m_exportName;
    QPointer<DocumentEditorViewModel> m_editor;
    PageIntakeModel m_intake;
    DecryptedTextCache m_textCache;
    // Moves on with every export and with every lock, so that a late PDF is dropped.
    quint64 m_exportGeneration = 0;
};
