#include "features/documents/DocumentEditorViewModel.h"

#include "common/Clock.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "common/WorkerTask.h"
#include "credentials/services/UnicodeText.h"
#include "features/documents/DocumentReminderRearming.h"
#include "platform/images/ImageCoding.h"
#include "platform/settings/DefaultSettings.h"
#include "services/scanning/mrz/MRZRecognition.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "vault/crypto/SealedText.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/records/DocumentDates.h"
#include "vault/records/DocumentGroup.h"
#include "vault/records/DocumentItem.h"
#include "vault/store/ModelContext.h"
#include "vault/store/RecordOrder.h"

#include <QPointer>
#include <QPromise>
#include <algorithm>
#include <utility>

namespace {

QDate localDay(Timestamp moment)
{
    return moment.toDateTime().toLocalTime().date();
}

std::optional<MRZDetails> readMRZOnPage(const QImage& page)
{
    return detectMRZ({ page });
}

} // namespace

DocumentEditorViewModel::DocumentEditorViewModel(std::shared_ptr<DocumentItem> item,
                                                 const std::optional<QString>& groupID, QList<QUrl> initialURLs,
                                                 NotificationCenter& center, const Settings& settings,
                                                 MRZReader readMRZ, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_item(std::move(item))
    , m_center(center)
    , m_readMRZ(readMRZ ? std::move(readMRZ) : MRZReader(&readMRZOnPage))
    , m_initialURLs(std::move(initialURLs))
{
    const QDate today = localDay(Clock::now());
    const QDate nextYear = today.addYears(1);
    m_expiryDate = nextYear.isValid() ? nextYear : today;
    const qint64 defaultDays = settings.wholeNumber(SettingsKey::defaultDocumentReminder).value_or(0);
    m_reminder = DocumentReminderOption::fromRawValue(defaultDays).value_or(DocumentReminderOption::off);
    if (groupID)
        m_groupID = UuidText::parse(*groupID);

    if (!m_item)
        return;
    const DocumentItem& stored = *m_item;
    m_kind = stored.kind();
    m_name = SealedText::open(stored.encryptedName).value_or(QString());
    m_idNumber = SealedText::open(stored.encryptedIDNumber).value_or(QString());
    m_groupID = stored.group ? std::optional<QUuid>(stored.group->id) : std::nullopt;
    if (const auto expiry = parseDocumentDate(SealedText::open(stored.encryptedExpiryDate).value_or(QString()))) {
        m_hasExpiryDate = true;
        m_expiryDate = localDay(*expiry);
    }
    m_reminder = stored.reminder();
}

DocumentEditorViewModel::~DocumentEditorViewModel()
{
    m_gone->store(true);
    secureWipe(m_name);
    secureWipe(m_idNumber);
    for (QByteArray& page : m_newPages)
        secureWipe(page);
}

template<typename T> void DocumentEditorViewModel::assign(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}

void DocumentEditorViewModel::setKind(DocumentKind kind)
{
    assign(m_kind, kind);
}

void DocumentEditorViewModel::setName(const QString& name)
{
    assign(m_name, name);
}

void DocumentEditorViewModel::setIDNumber(const QString& idNumber)
{
    assign(m_idNumber, idNumber);
}

void DocumentEditorViewModel::setGroupID(const std::optional<QUuid>& groupID)
{
    assign(m_groupID, groupID);
}

void DocumentEditorViewModel::setHasExpiryDate(bool hasExpiryDate)
{
    assign(m_hasExpiryDate, hasExpiryDate);
}

void DocumentEditorViewModel::setExpiryDate(const QDate& date)
{
    assign(m_expiryDate, date);
}

void DocumentEditorViewModel::setReminder(DocumentReminderOption reminder)
{
    assign(m_reminder, reminder);
}

void DocumentEditorViewModel::setErrorMessage(const std::optional<QString>& message)
{
    assign(m_errorMessage, message);
}

void DocumentEditorViewModel::setSuggestion(const std::optional<MRZDetails>& suggestion)
{
    assign(m_suggestion, suggestion);
}

QString DocumentEditorViewModel::title() const
{
    return m_item ? tr("Edit Document") : tr("New Document");
}

bool DocumentEditorViewModel::canSave() const
{
    return !UnicodeText::trimSpaces(m_name).isEmpty();
}

QList<QImage> DocumentEditorViewModel::newPageImages(qint64 maxPixels) const
{
    QList<QImage> images;
    for (const QByteArray& page : m_newPages) {
        QImage image = ImageCoding::decodeUpright(page, maxPixels);
        if (!image.isNull())
            images.append(std::move(image));
    }
    return images;
}

void DocumentEditorViewModel::loadInitialURLs()
{
    if (m_initialURLs.isEmpty())
        return;
    m_intake.process(
        [editor = QPointer(this)](const QList<PageCandidate>& pages) {
            if (editor)
                editor->addPages(pages);
        },
        [urls = m_initialURLs] { return PageLoading::loadPagesFromFiles(urls); });
    m_initialURLs.clear();
}

void DocumentEditorViewModel::addPages(const QList<PageCandidate>& pages)
{
    const qsizetype room = std::max<qsizetype>(0, maxDocumentPages - m_newPages.size());
    if (room > 0 && !pages.isEmpty()) {
        for (const PageCandidate& page : pages.first(std::min(room, pages.size())))
            m_newPages.append(page.imageData);
        emit changed();
        emit newPagesChanged();
    }
    readSuggestion(pages);
}

void DocumentEditorViewModel::readSuggestion(const QList<PageCandidate>& pages)
{
    if (m_suggestion || (!m_idNumber.isEmpty() && m_hasExpiryDate))
        return;
    QList<QByteArray> images;
    for (const PageCandidate& page : pages)
        images.append(page.imageData);
    // One decoded page at a time: ten full pages at once would hold hundreds of megabytes.
    WorkerTask::run(
        this,
        [images, read = m_readMRZ, gone = m_gone]() -> std::optional<MRZDetails> {
            for (const QByteArray& data : images) {
                if (*gone)
                    return std::nullopt;
                const QImage page = decodeCGImage(data);
                if (page.isNull())
                    continue;
                if (auto details = read(page))
                    return details;
            }
            return std::nullopt;
        },
        [this](WorkerOutcome<std::optional<MRZDetails>> outcome) {
            // The last reading to finish decides, also when it found nothing or failed.
            setSuggestion(outcome.failed() ? std::nullopt : outcome.value());
        });
}

void DocumentEditorViewModel::removeNewPage(qsizetype index)
{
    if (index < 0 || index >= m_newPages.size())
        return;
    secureWipe(m_newPages[index]);
    m_newPages.removeAt(index);
    emit changed();
    emit newPagesChanged();
}

void DocumentEditorViewModel::applySuggestion()
{
    if (!m_suggestion)
        return;
    const MRZDetails details = *m_suggestion;
    setKind(details.kind);
    setIDNumber(details.documentNumber);
    setHasExpiryDate(true);
    setExpiryDate(details.expiryDate);
    setSuggestion(std::nullopt);
}

bool DocumentEditorViewModel::fail(ModelContext& context, const std::exception& error)
{
    context.rollback();
    setErrorMessage(tr("Failed to save item:") + u' ' + Error::describe(error, "DocumentEditorViewModel"));
    return false;
}

void DocumentEditorViewModel::finishSaving()
{
    m_saving.reset();
    emit changed();
}

QFuture<bool> DocumentEditorViewModel::save(ModelContext& context,
                                            const std::vector<std::shared_ptr<DocumentGroup>>& groups)
{
    if (m_saving)
        return *m_saving;
    setErrorMessage(std::nullopt);
    const QString name = m_name.trimmed();
    const QString idNumber = m_idNumber.trimmed();
    const QString expiryText
        = m_hasExpiryDate ? formatDocumentDate(Timestamp::fromDateTime(m_expiryDate.startOfDay())) : QString();
    const DocumentReminderOption reminder
        = m_hasExpiryDate ? m_reminder : DocumentReminderOption(DocumentReminderOption::off);
    std::shared_ptr<DocumentGroup> group;
    if (m_groupID) {
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& candidate) {
            return candidate && candidate->id == *m_groupID;
        });
        if (found != groups.end())
            group = *found;
    }

    QByteArray sealedName;
    QByteArray sealedNumber;
    QByteArray sealedExpiry;
    try {
        // Sealing comes first: a locked vault says so before anything else is looked at.
        sealedName = encryptString(name);
        sealedNumber = encryptString(idNumber);
        sealedExpiry = encryptString(expiryText);
    } catch (const std::exception& error) {
        return QtFuture::makeReadyFuture(fail(context, error));
    }

    if (m_item) {
        DocumentItem& item = *m_item;
        item.setKind(m_kind);
        item.encryptedName = sealedName;
        item.encryptedIDNumber = sealedNumber;
        item.encryptedExpiryDate = sealedExpiry;
        item.setReminder(reminder);
        item.group = group;
        try {
            context.save();
        } catch (const std::exception& error) {
            return QtFuture::makeReadyFuture(fail(context, error));
        }
        rearmDocumentReminder(m_item, expiryText, m_center);
        return QtFuture::makeReadyFuture(true);
    }

    if (m_newPages.isEmpty()) {
        setErrorMessage(tr("Add at least one page: choose an image or PDF, drop one on Add Page, or paste an image."));
        return QtFuture::makeReadyFuture(false);
    }

    QPointer<ModelContext> target(&context);
    // Ends with the answer once the document is saved or the error shown; cancelled when this
    // editor goes first.
    auto saved = std::make_shared<QPromise<bool>>();
    saved->start();
    WorkerTask::run(
        this, [pages = m_newPages, key = currentVaultKey.load()] { return writeNewDocumentPages(pages, key); },
        [=, this, kind = m_kind](WorkerOutcome<QStringList> outcome) {
            const auto answer = [&saved](bool result) {
                saved->addResult(result);
                saved->finish();
            };
            finishSaving();
            // The sheet's store went away meanwhile; the files belong to no document.
            if (!target)
                return answer(false);
            QStringList names;
            try {
                names = outcome.value();
            } catch (const std::exception& error) {
                // The pages written before the failure belong to no document, and the sweep after
                // the next unlock removes them.
                return answer(fail(*target, error));
            }
            qint64 order = 0;
            try {
                order = nextOrder<DocumentItem>(*target);
            } catch (const std::exception&) {
            }
            auto item = std::make_shared<DocumentItem>(
                kind.rawValue(), sealedName, sealedNumber, sealedExpiry, names.first(),
                names.size() >= 2 ? std::optional<QString>(names[1]) : std::nullopt, names,
                reminder == DocumentReminderOption::off ? std::nullopt : std::optional<qint64>(reminder.days()),
                Clock::now(), std::nullopt, order);
            item->group = group;
            try {
                target->insert(item);
                target->save();
            } catch (const std::exception& error) {
                return answer(fail(*target, error));
            }
            rearmDocumentReminder(item, expiryText, m_center);
            answer(true);
        });
    QFuture<bool> saving = saved->future();
    m_saving = saving;
    emit changed();
    return saving;
}
