#pragma once

#include "services/scanning/pages/PageLoading.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

class QMimeData;

// One act of adding pages (files chosen or dropped, dropped data, the clipboard) turned into pages
// that a document takes: a loader runs on a worker; pages with an outline go to the run's accept
// action at once, the others wait until the user confirms or skips them; what the user should
// read about the run is collected in `message`. Each page-collecting owner has an intake of its
// own. Main thread only.
class PageIntakeModel : public QObject
{
    Q_OBJECT
public:
    // Runs on a worker thread; must touch nothing of the GUI.
    using Loader = std::function<PageLoadResult()>;
    // Receives the pages a document takes; called on the main thread.
    using Accept = std::function<void(const QList<PageCandidate>&)>;
    using PasteboardLoader = std::function<PageLoadResult(const QMimeData&)>;

    // Pages below this many pixels on their shorter side are noted as small.
    static constexpr int smallPagePixels = 600;

    // `loadPasteboard` reads the copy that `addPasteboard` takes: loadPagesFromPasteboard unless a
    // test gives another.
    explicit PageIntakeModel(PasteboardLoader loadPasteboard = {}, QObject* parent = nullptr);
    ~PageIntakeModel() override;

    // True while any run's loader has not delivered.
    bool isProcessing() const { return m_running > 0; }
    // The waiting pages of the earliest run whose pages the user has not answered yet; the next
    // run's follow once these are confirmed or skipped.
    QList<PageCandidate> pendingPages() const;
    // The notes of the last run that had any, one per line.
    const std::optional<QString>& message() const { return m_message; }
    // The views clear it when the user closes the alert.
    void setMessage(const std::optional<QString>& message);

    // Starts a run: `loader` on a worker, then its pages and messages handed out on the main
    // thread. Runs may overlap; each keeps its own accept action for its waiting pages. The future
    // ends once the run's result was handed out.
    QFuture<void> process(Accept accept, Loader loader);
    // A run over a copy of `pasteboard`, taken here on the main thread: the loader never reads the
    // object that was handed in (the clipboard's own data lives on the GUI thread).
    QFuture<void> addPasteboard(const QMimeData& pasteboard, Accept accept);
    // "Add Anyway": hands the pages shown by `pendingPages` to the accept action of their run.
    void addPendingPages();
    // "Skip", or the confirmation dismissed: drops the pages shown by `pendingPages`.
    void skipPendingPages();

signals:
    void isProcessingChanged();
    void pendingPagesChanged();
    void messageChanged();

private:
    struct WaitingRun
    {
        QList<PageCandidate> pages;
        Accept accept;
    };

    void receive(const PageLoadResult& result, const Accept& accept);
    void finishRun();

    PasteboardLoader m_loadPasteboard;
    int m_running = 0;
    // In the order the runs ended; the front is the one shown.
    std::deque<WaitingRun> m_waiting;
    std::optional<QString> m_message;
};
