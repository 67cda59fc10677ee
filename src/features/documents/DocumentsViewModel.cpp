/*
 * Holds the state behind the documents list: it filters, sorts and labels the stored documents and
 * carries out the changes made to them. Names and dates are stored encrypted, so titles, search
 * and expiry read them through a text cache. Adding pages and making a PDF start here, run on a
 * worker with copies of what they need and the vault key, and finish in a second function that
 * checks whether the result is still wanted before it is used. The editor and the PDF are
 * announced by signals after the new value is stored.
 */
#include "features/documents/DocumentsViewModel.h"

#include "common/Clock.h"
#include "common/DateStyle.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "common/WorkerTask.h"
#include "credentials/services/UnicodeText.h"
#include "features/documents/DocumentEditorViewModel.h"
#include "features/documents/DocumentReminderRearming.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "services/scanning/pages/PageCandidate.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PageImageStore.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/DocumentDates.h"
#include "vault/records/DocumentReminders.h"
#include "vault/store/ModelContext.h"

#include <QPointer>
#include <algorithm>
#include <utility>

namespace {

// An expiry day within this many days is shown as coming soon.
constexpr qint64 soonDays = 60;

QDate localDate(Timestamp moment)
{
    // The day depends on the local time zone: 23:30 UTC on 1 May is already 2 May two hours
    // further east.
    return moment.toDateTime().toLocalTime().date();
}

// The page list and the two older fields that mirror it.
void setPages(DocumentItem& item, const QStringList& names)
{
    // One page leaves the back empty; from [a, b, c] the front is a and the back b. Callers pass
    // at least one name, since value(0) of an empty list would store an empty front name.
    item.imageFileNames = names;
    item.frontImageFileName = names.value(0);
    item.backImageFileName = names.size() >= 2 ? std::optional<QString>(names[1]) : std::nullopt;
}

} // namespace

DocumentsViewModel::DocumentsViewModel(NotificationCenter& center, QObject* parent)
    : StoreListModel(SortOrder::forward, parent)
    , m_center(center)
{
    // A PDF of the pages goes with the key, as the opened texts do.
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, [this] {
        // Two steps for two states: the guard turns away a PDF still on the worker, the next line
        // drops one already finished.
        m_exportGuard.invalidate();
        setExportFile(std::nullopt);
    });
}

DocumentsViewModel::~DocumentsViewModel() = default;

void DocumentsViewModel::setExportFile(std::optional<ExportFile> file)
{
    // Files are not compared: setting one over another still emits, and only clearing an already
    // empty place is silent.
    if (!m_exportFile && !file)
        return;
    // Wiped before the assignment, which would merely release the old bytes.
    if (m_exportFile)
        secureWipe(m_exportFile->data);
    m_exportFile = std::move(file);
    emit exportFileChanged();
}

void DocumentsViewModel::setExportName(const QString& name)
{
    if (m_exportName == name)
        return;
    m_exportName = name;
    emit exportNameChanged();
}

QString DocumentsViewModel::kindTitle(DocumentKind kind)
{
    switch (kind) {
    case DocumentKind::passport:
        return tr("Passport");
    case DocumentKind::idCard:
        return tr("ID Card");
    case DocumentKind::residentCard:
        return tr("Resident Card");
    case DocumentKind::drivingLicence:
        return tr("Driving Licence");
    case DocumentKind::other:
        return tr("Other Document");
    }
    return QString();
}

QString DocumentsViewModel::kindTitle(const DocumentItem& item)
{
    const QString name = textCache().text(item.encryptedName);
    return name.isEmpty() ? kindTitle(item.kind()) : name;
}

DocumentsViewModel::ExpiryState DocumentsViewModel::expiryState(const DocumentItem& item)
{
    const auto expiry = parseDocumentDate(textCache().text(item.encryptedExpiryDate));
    // No date and an unreadable one end alike: kind none, a null date and 0 days.
    if (!expiry)
        return {};
    const QDate date = localDate(*expiry);
    // Calendar days: a day across a change of summer time is still one day.
    const qint64 days = localDate(Clock::now()).daysTo(date);
    // With today 1 March, 28 February gives -1 and is expired, 30 April gives 60 and is still
    // soon, 1 May gives 61 and is valid. The expiry day itself gives 0, so the document counts as
    // soon on that day, not as expired.
    if (days < 0)
        return { ExpiryState::Kind::expired, date, days };
    if (days > soonDays)
        return { ExpiryState::Kind::valid, date, days };
    return { ExpiryState::Kind::soon, date, days };
}

QString DocumentsViewModel::detailLine(const DocumentItem& item)
{
    const int count = static_cast<int>(item.pageImageFileNames().size());
    const QString pages = count == 1 ? tr("1 page") : tr("%n pages", nullptr, count);
    const ExpiryState state = expiryState(item);
    switch (state.kind) {
    case ExpiryState::Kind::none:
        return pages;
    case ExpiryState::Kind::expired:
        return tr("Expired %1").arg(DateStyle::abbreviated(state.date)) + QStringLiteral(" · ") + pages;
    case ExpiryState::Kind::valid:
    case ExpiryState::Kind::soon:
        break;
    }
    return tr("Expires %1").arg(DateStyle::abbreviated(state.date)) + QStringLiteral(" · ") + pages;
}

bool DocumentsViewModel::matches(const DocumentItem& item, const SidebarSelection& selection, const QString& query)
{
    // The trash is the one selection that admits deleted documents; each of the others turns them
    // away first.
    switch (selection.kind()) {
    case SidebarSelection::Kind::trash:
        if (!item.deletedAt)
            return false;
        break;
    case SidebarSelection::Kind::group:
        if (item.deletedAt || !item.group || UuidText::format(item.group->id) != selection.groupID())
            return false;
        break;
    case SidebarSelection::Kind::ungrouped:
        if (item.deletedAt || item.group)
            return false;
        break;
    case SidebarSelection::Kind::vault:
        if (item.deletedAt)
            return false;
        break;
    }
    // The query must come trimmed and in lower case, as sections() prepares it, because the
    // comparisons below are case-sensitive.
    if (query.isEmpty())
        return true;
    // The kind by its English name, whatever language the list is shown in.
    return textCache().searchText(item.encryptedName).contains(query)
        || textCache().searchText(item.encryptedIDNumber).contains(query)
        || item.kind().rawValue().toLower().contains(query);
}

std::vector<DocumentsViewModel::Section> DocumentsViewModel::sections(const Items& items, const Groups& groups,
                                                                      const SidebarSelection& selection)
{
    const QString query = UnicodeText::trimSpaces(searchText()).toLower();
    Items kept;
    for (const auto& item : items) {
        if (matches(*item, selection, query))
            kept.push_back(item);
    }
    sortInListOrder(kept);
    // Only the whole vault is divided by group. The other selections give one untitled section,
    // which is returned even when no document was kept.
    if (selection.kind() != SidebarSelection::Kind::vault)
        return { { QStringLiteral("all"), QString(), std::move(kept) } };

    return groupedSections(std::move(kept), groups, tr("Other"));
}

void DocumentsViewModel::rearmReminder(const std::shared_ptr<DocumentItem>& item)
{
    rearmDocumentReminder(item, textCache().text(item->encryptedExpiryDate), m_center);
}

void DocumentsViewModel::setEditor(DocumentEditorViewModel* editor)
{
    // Deleted later, not here: the call can come from the finished handler of the sheet that was
    // built on the old editor.
    if (m_editor)
        m_editor->deleteLater();
    // Stored before the signal, because the screen reads editor() while handling it.
    m_editor = editor;
    emit editorChanged();
}

void DocumentsViewModel::openNewEditor(const std::optional<QString>& groupID, const QList<QUrl>& urls)
{
    // A null document marks a new one; openEditor() passes the document instead, with no group and
    // no files.
    setEditor(new DocumentEditorViewModel(nullptr, groupID, urls, m_center, Settings::standard(), {}, this));
}

void DocumentsViewModel::openEditor(const std::shared_ptr<DocumentItem>& item)
{
    setEditor(new DocumentEditorViewModel(item, std::nullopt, {}, m_center, Settings::standard(), {}, this));
}

void DocumentsViewModel::closeEditor()
{
    if (m_editor)
        setEditor(nullptr);
}

void DocumentsViewModel::didMoveToTrash(const std::shared_ptr<DocumentItem>& item)
{
    removeDocumentReminder(*item, m_center);
}

void DocumentsViewModel::didRestore(const std::shared_ptr<DocumentItem>& item)
{
    rearmReminder(item);
}

void DocumentsViewModel::didDeletePermanently(const std::shared_ptr<DocumentItem>& item)
{
    removeDocumentReminder(*item, m_center);
    // The record is gone but the shared pointer keeps the object, so its page names can still be
    // read.
    for (const QString& page : item->pageImageFileNames())
        deleteDocumentImage(page);
}

void DocumentsViewModel::deleteTrashed(const Items& trashed, ModelContext& context)
{
    // A failure is reported, and the next document is deleted all the same.
    for (const auto& item : trashed)
        deletePermanently(item, context);
}

QFuture<void> DocumentsViewModel::addPages(const QList<PageCandidate>& pages, const std::shared_ptr<DocumentItem>& item,
                                           ModelContext& context)
{
    // With a limit of 10, a document of 8 pages has room for 2, so of 5 offered pages the first 2
    // go to the worker.
    const qsizetype room = maxDocumentPages - item->pageImageFileNames().size();
    if (room <= 0) {
        setErrorMessage(tr("A document can have up to %n pages.", nullptr, int(maxDocumentPages)));
        return QtFuture::makeReadyFuture();
    }
    QList<QByteArray> images;
    for (const PageCandidate& page : pages.first(std::min(room, pages.size())))
        images.append(page.imageData);

    const QUuid documentId = item->id;
    QPointer<ModelContext> target(&context);
    // The key is loaded as the lambda is made, on the calling thread, so the worker keeps using
    // that copy.
    return WorkerTask::run(
        this, [documentId, images, key = currentVaultKey.load()] { return writeAddedPages(documentId, images, key); },
        [this, item, target](WorkerOutcome<QStringList> outcome) {
            if (!target)
                return;
            QStringList written;
            try {
                written = outcome.value();
            } catch (const std::exception& error) {
                // The document keeps the pages it had; the files written before the failure belong to
                // no document, and the sweep after the next unlock removes them.
                target->rollback();
                report(error);
                return;
            }
            // Deleted for good while the pages were written: nothing would ever name them.
            if (item->modelContext() != target) {
                for (const QString& name : written)
                    deleteDocumentImage(name);
                return;
            }
            // Read again: pages may have been removed or added meanwhile.
            QStringList names = item->pageImageFileNames() + written;
            // Surplus goes from the end, so the new pages give way: 8 pages that became 9
            // meanwhile, plus 2 written, make 11, and the last written one is deleted.
            while (names.size() > maxDocumentPages)
                deleteDocumentImage(names.takeLast());
            if (!names.isEmpty())
                setPages(*item, names);
            save(*target);
        });
}

void DocumentsViewModel::removePage(const QString& baseName, const std::shared_ptr<DocumentItem>& item,
                                    ModelContext& context)
{
    const QStringList names = item->pageImageFileNames();
    // Only a page of this document: the file of another document's page must never go.
    if (!names.contains(baseName))
        return;
    QStringList remaining = names;
    remaining.removeAll(baseName);
    if (remaining.isEmpty()) {
        setErrorMessage(tr("A document needs at least one page."));
        return;
    }
    setPages(*item, remaining);
    // The file goes only after a successful save: had the save failed, the stored document would
    // still name it.
    if (save(context))
        deleteDocumentImage(baseName);
}

QFuture<void> DocumentsViewModel::exportPDF(const std::shared_ptr<DocumentItem>& item)
{
    // Taking a ticket makes each earlier export stale, so of two quick exports the later one is
    // shown, whichever finishes first.
    const StaleGuard::Ticket ticket = m_exportGuard.next();
    const QString title = kindTitle(*item);
    return WorkerTask::run(
        this, [names = item->pageImageFileNames(), key = currentVaultKey.load()] { return makePDF(names, key); },
        [this, ticket, title](WorkerOutcome<std::optional<QByteArray>> outcome) {
            // Unreadable pages come back as no PDF; only what makePDF could not help (memory) ends
            // here, unshown.
            if (outcome.failed())
                return;
            // A reference, so that the wipe below reaches the outcome's own bytes and not a copy.
            std::optional<QByteArray>& pdf = outcome.value();
            // Stale: wiped, not merely dropped.
            if (!m_exportGuard.isCurrent(ticket)) {
                if (pdf)
                    secureWipe(*pdf);
                return;
            }
            if (!pdf) {
                setErrorMessage(tr("The pages could not be read."));
                return;
            }
            // The exporter opens when the file is set: its name must be there first.
            setExportName(title);
            setExportFile(ExportFile { std::move(*pdf) });
        });
}
