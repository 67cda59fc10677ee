#pragma once

#include "common/StaleGuard.h"
#include "vault/records/DecryptedTextCache.h"

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Opens the searched texts of a list on workers once it is read, so that a search letter finds
// them in the cache rather than opening each on the main thread. They come back in batches and
// go into the cache in the order they were asked for, the order in which a search reads them
// again. A lock drops whatever is still on its way. Main thread.
class SearchWarmUp : public QObject
{
    Q_OBJECT
public:
    // Fewer missing texts than this are left to the search itself, which opens them quickly enough.
    static constexpr std::size_t minimumCount = 1024;
    static constexpr std::size_t batchSize = 2048;
    // Batches opened at once: the main thread keeps a core of its own on a busy machine.
    static constexpr std::size_t maxInFlight = 2;

    explicit SearchWarmUp(DecryptedTextCache& cache, QObject* parent = nullptr);
    ~SearchWarmUp() override;

    // Adds the sealed searched texts of item `index` to `sealed`; false past the last item.
    using Gather = std::function<bool(std::size_t index, std::vector<QByteArray>& sealed)>;

    // Gathers the items' sealed texts a few at a time on the main thread (touching every record of
    // a large list at once is a pause of its own), then opens those the cache holds no searchable
    // text for, ending an earlier run; opens none when only a few are missing.
    void start(Gather gather);
    // Ends the run; what it opened and has not kept yet is dropped.
    void stop();
    bool isRunning() const { return m_running; }

signals:
    // Every batch of a run is kept, or the run was stopped.
    void finished();

private:
    void reset();
    // Gathers for a few milliseconds; true once every item is gathered.
    bool gatherSome();
    void gatherLater();
    void open(std::vector<QByteArray> sealed, bool announceEnd);
    void submit();
    void arrived(std::size_t index, std::vector<DecryptedTextCache::OpenedText> batch);
    void scheduleKeep();
    void keepArrived();
    void end();

    DecryptedTextCache& m_cache;
    StaleGuard m_guard;
    // Tells the run's workers to leave the rest of their batch.
    std::shared_ptr<std::atomic<bool>> m_stop;
    StaleGuard::Ticket m_ticket = 0;
    Gather m_gather;
    std::size_t m_nextItem = 0;
    std::vector<QByteArray> m_gathered;
    // What the run has still to hand to workers.
    std::vector<QByteArray> m_sealed;
    std::size_t m_submitted = 0;
    std::size_t m_inFlight = 0;
    // What arrived and waits for the batches before it.
    std::vector<std::optional<std::vector<DecryptedTextCache::OpenedText>>> m_batches;
    std::size_t m_nextBatch = 0;
    bool m_keepScheduled = false;
    bool m_running = false;
};
