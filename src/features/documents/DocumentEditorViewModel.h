#pragma once

#include "features/documents/PageIntakeModel.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/Settings.h"
#include "services/scanning/mrz/MRZDetails.h"
#include "vault/records/DocumentKind.h"
#include "vault/records/DocumentReminderOption.h"

#include <QByteArray>
#include <QDate>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DocumentGroup;
class DocumentItem;
class ModelContext;

// One identity document being created or edited: the fields the editor sheet binds to, the pages
// of a new document (in memory, unsealed, at most 10), and a suggestion read from a page's
// machine-readable zone. Nothing is written before `save`. Main thread only; reading zones and the
// page files of a save run on workers.
class DocumentEditorViewModel : public QObject
{
    Q_OBJECT
public:
    // The zone on one page, or nothing; runs on a worker thread.
    using MRZReader = std::function<std::optional<MRZDetails>(const QImage& page)>;

    // A new document without `item`, starting in the group named by `groupID` (a group's id text)
    // and with `initialURLs` to load as its first pages; otherwise that document's fields, opened.
    // The reminder of a new document starts from the "defaultDocumentReminder" setting. Reminders
    // go to `center`, which must outlive the model.
    DocumentEditorViewModel(std::shared_ptr<DocumentItem> item, const std::optional<QString>& groupID,
                            QList<QUrl> initialURLs, NotificationCenter& center = NotificationCenter::current(),
                            const Settings& settings = Settings::standard(), MRZReader readMRZ = {},
                            QObject* parent = nullptr);
    // The fields and pages are the document's secrets.
    ~DocumentEditorViewModel() override;

    // This editor's own identity, never the document's.
    const QUuid& id() const { return m_id; }
    const std::shared_ptr<DocumentItem>& item() const { return m_item; }
    DocumentKind kind() const { return m_kind; }
    const QString& name() const { return m_name; }
    const QString& idNumber() const { return m_idNumber; }
    const std::optional<QUuid>& groupID() const { return m_groupID; }
    bool hasExpiryDate() const { return m_hasExpiryDate; }
    // A day; used only while hasExpiryDate.
    const QDate& expiryDate() const { return m_expiryDate; }
    DocumentReminderOption reminder() const { return m_reminder; }
    // JPEG data of the pages added here, in the order added.
    const QList<QByteArray>& newPages() const { return m_newPages; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<MRZDetails>& suggestion() const { return m_suggestion; }
    // True from the start of a save of a new document until its page files are written and the
    // document stored, or the save failed.
    bool isSaving() const { return m_saving.has_value(); }
    PageIntakeModel& intake() { return m_intake; }
    const QList<QUrl>& initialURLs() const { return m_initialURLs; }

    // Each announces `changed` only when the value differs.
    void setKind(DocumentKind kind);
    void setName(const QString& name);
    void setIDNumber(const QString& idNumber);
    void setGroupID(const std::optional<QUuid>& groupID);
    void setHasExpiryDate(bool hasExpiryDate);
    void setExpiryDate(const QDate& date);
    void setReminder(DocumentReminderOption reminder);
    void setErrorMessage(const std::optional<QString>& message);
    // "Not Now" sets it to nothing.
    void setSuggestion(const std::optional<MRZDetails>& suggestion);

    // "Edit Document" or "New Document".
    QString title() const;
    // The name holds more than spaces and tabs.
    bool canSave() const;
    // The new pages decoded, each scaled down to at most `maxPixels` pixels; pages that do not
    // decode are left out.
    QList<QImage> newPageImages(qint64 maxPixels) const;

    // Starts loading `initialURLs` through the intake, once: the list is emptied at the start.
    void loadInitialURLs();
    // The intake's accept action: keeps the pages while there is room for them (10 in all), then
    // looks for a zone on every delivered page, those left out included, unless a suggestion is
    // shown or the number and the expiry date are both filled in.
    void addPages(const QList<PageCandidate>& pages);
    // "Remove Page"; an index outside newPages changes nothing.
    void removeNewPage(qsizetype index);
    // "Fill In": the suggestion's kind, number and expiry date; the name, group and reminder stay.
    void applySuggestion();

    // Seals the fields and stores the document: an edited one at once, a new one after its pages
    // were written as sealed page files on a worker (with the vault key as it was when the save
    // started; a lock stops the work at the next page). The reminder is set again only after the
    // store has saved. The future gives false after a failure, with the changes rolled back and the
    // reason in `errorMessage`; the fields and pages stay for another try. `groups` are those the
    // group may be one of. While a save runs, another call gives the running save's future.
    QFuture<bool> save(ModelContext& context, const std::vector<std::shared_ptr<DocumentGroup>>& groups);

signals:
    void changed();
    // Also announced by `changed`; tells views that show the pages when to draw them again.
    void newPagesChanged();

private:
    template<typename T> void assign(T& field, const T& value);
    void readSuggestion(const QList<PageCandidate>& pages);
    bool fail(ModelContext& context, const std::exception& error);
    void finishSaving();

    const QUuid m_id;
    const std::shared_ptr<DocumentItem> m_item;
    NotificationCenter& m_center;
    MRZReader m_readMRZ;
    DocumentKind m_kind = DocumentKind::passport;
    QString m_name;
    QString m_idNumber;
    std::optional<QUuid> m_groupID;
    bool m_hasExpiryDate = false;
    QDate m_expiryDate;
    DocumentReminderOption m_reminder = DocumentReminderOption::off;
    QList<QByteArray> m_newPages;
    std::optional<QString> m_errorMessage;
    std::optional<MRZDetails> m_suggestion;
    std::optional<QFuture<bool>> m_saving;
    PageIntakeModel m_intake;
    QList<QUrl> m_initialURLs;
    // Set when the editor goes, so that zone readings still under way stop at the next page.
    std::shared_ptr<std::atomic_bool> m_gone = std::make_shared<std::atomic_bool>(false);
};
