#include "features/documents/PageIntakeModel.h"

#include "common/WorkerTask.h"

#include <QMimeData>
#include <memory>
#include <utility>

PageIntakeModel::PageIntakeModel(PasteboardLoader loadPasteboard, QObject* parent)
    : QObject(parent)
    , m_loadPasteboard(loadPasteboard ? std::move(loadPasteboard) : [](const QMimeData& data) {
        return PageLoading::loadPagesFromPasteboard(data);
    })
{
}

PageIntakeModel::~PageIntakeModel() = default;

QList<PageCandidate> PageIntakeModel::pendingPages() const
{
    return m_waiting.empty() ? QList<PageCandidate>() : m_waiting.front().pages;
}

void PageIntakeModel::setMessage(const std::optional<QString>& message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}

QFuture<void> PageIntakeModel::process(Accept accept, Loader loader)
{
    if (m_running++ == 0)
        emit isProcessingChanged();
    return WorkerTask::run(this, std::move(loader),
                           [this, accept = std::move(accept)](WorkerOutcome<PageLoadResult> outcome) {
                               // A loader turns every input it cannot use into a message; one that fails as a whole
                               // (out of memory) ends its run with nothing.
                               receive(outcome.failed() ? PageLoadResult() : outcome.value(), accept);
                           });
}

QFuture<void> PageIntakeModel::addPasteboard(const QMimeData& pasteboard, Accept accept)
{
    // Released on the main thread, whichever side lets it go last.
    std::shared_ptr<QMimeData> copy(new QMimeData, [](QMimeData* data) { data->deleteLater(); });
    for (const QString& format : pasteboard.formats()) {
        const QByteArray data = pasteboard.data(format);
        if (!data.isEmpty())
            copy->setData(format, data);
    }
    return process(std::move(accept), [copy, load = m_loadPasteboard] { return load(*copy); });
}

void PageIntakeModel::finishRun()
{
    if (--m_running == 0)
        emit isProcessingChanged();
}

void PageIntakeModel::receive(const PageLoadResult& result, const Accept& accept)
{
    finishRun();
    QList<PageCandidate> outlined;
    QList<PageCandidate> waiting;
    bool anySmall = false;
    for (const PageCandidate& page : result.pages) {
        (page.looksLikeDocument ? outlined : waiting).append(page);
        anySmall = anySmall || page.isLowResolution;
    }
    if (!outlined.isEmpty() && accept)
        accept(outlined);

    // Pages still unanswered from an earlier run stay in front: the user answers one run's pages
    // at a time, and each run's pages go only to the document that run was started for.
    if (!waiting.isEmpty()) {
        m_waiting.push_back({ waiting, accept });
        if (m_waiting.size() == 1)
            emit pendingPagesChanged();
    }

    QStringList notes = result.messages;
    if (anySmall)
        notes.append(tr("Some pages are small (under %n pixels) and may be hard to read.", nullptr, smallPagePixels));
    if (!notes.isEmpty())
        setMessage(notes.join(QLatin1Char('\n')));
}

void PageIntakeModel::addPendingPages()
{
    if (m_waiting.empty())
        return;
    WaitingRun run = std::move(m_waiting.front());
    m_waiting.pop_front();
    emit pendingPagesChanged();
    if (run.accept)
        run.accept(run.pages);
}

void PageIntakeModel::skipPendingPages()
{
    if (m_waiting.empty())
        return;
    m_waiting.pop_front();
    emit pendingPagesChanged();
}
