#include "app/layout/listscreen/SearchWarmUp.h"

#include "common/WorkerTask.h"
#include "vault/lifecycle/VaultEvents.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// How long the main thread keeps arrived batches before it lets the event loop run again.
constexpr qint64 keepMilliseconds = 8;

} // namespace

SearchWarmUp::SearchWarmUp(DecryptedTextCache& cache, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
{
    // Nothing opened before a lock may reach the cache after it.
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, &SearchWarmUp::stop);
}

SearchWarmUp::~SearchWarmUp()
{
    if (m_stop)
        m_stop->store(true);
}

void SearchWarmUp::reset()
{
    if (m_stop)
        m_stop->store(true);
    m_guard.invalidate();
    m_gather = {};
    m_gathered = {};
    m_sealed = {};
    m_batches.clear();
    m_nextBatch = 0;
    m_keepScheduled = false;
    m_running = false;
}

void SearchWarmUp::start(Gather gather)
{
    reset();
    m_gather = std::move(gather);
    m_nextItem = 0;
    // A short list is gathered here and now, as before; a long one goes on over later turns, and
    // a search waits for it meanwhile.
    if (gatherSome()) {
        open(std::exchange(m_gathered, {}), false);
        return;
    }
    m_running = true;
    m_ticket = m_guard.next();
    gatherLater();
}

bool SearchWarmUp::gatherSome()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        for (int item = 0; item < 512; ++item) {
            if (!m_gather(m_nextItem, m_gathered)) {
                m_gather = {};
                return true;
            }
            ++m_nextItem;
        }
        if (clock.elapsed() >= keepMilliseconds)
            return false;
    }
}

void SearchWarmUp::gatherLater()
{
    QTimer::singleShot(0, this, [this, ticket = m_ticket] {
        if (!m_guard.isCurrent(ticket))
            return;
        if (!gatherSome()) {
            gatherLater();
            return;
        }
        open(std::exchange(m_gathered, {}), true);
    });
}

void SearchWarmUp::open(std::vector<QByteArray> sealed, bool announceEnd)
{
    // A cache without searchable texts (the rows' texts alone, right after the list is read)
    // holds none of them: no need to hash each to find that out.
    if (m_cache.searchableCost() > 0)
        std::erase_if(sealed, [this](const QByteArray& bytes) { return m_cache.hasSearchable(bytes); });
    if (sealed.size() < minimumCount) {
        if (announceEnd)
            end();
        m_running = false;
        return;
    }

    // A sealed value is its UTF-8 text and 28 bytes; the text has at most as many UTF-16 units.
    qsizetype characters = 0;
    for (const QByteArray& bytes : sealed)
        characters += std::max<qsizetype>(0, bytes.size() - 28);
    m_cache.reserve(static_cast<qsizetype>(sealed.size()), characters);
    m_running = true;
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_ticket = m_guard.next();
    m_sealed = std::move(sealed);
    m_batches.resize((m_sealed.size() + batchSize - 1) / batchSize);
    m_submitted = 0;
    m_inFlight = 0;
    submit();
}

void SearchWarmUp::submit()
{
    while (m_inFlight < maxInFlight && m_submitted < m_batches.size()) {
        const std::size_t index = m_submitted++;
        const auto from = m_sealed.begin() + static_cast<std::ptrdiff_t>(index * batchSize);
        const auto to
            = m_sealed.begin() + static_cast<std::ptrdiff_t>(std::min(m_sealed.size(), (index + 1) * batchSize));
        ++m_inFlight;
        WorkerTask::runWhileCurrent(
            this, m_guard, m_ticket,
            [batch = std::vector<QByteArray>(from, to), stop = m_stop] {
                return DecryptedTextCache::openSearchable(batch, *stop);
            },
            [this, index](WorkerOutcome<std::vector<DecryptedTextCache::OpenedText>> outcome) {
                --m_inFlight;
                // A batch that failed as a whole is left to the search.
                arrived(index,
                        outcome.failed() ? std::vector<DecryptedTextCache::OpenedText> {} : std::move(outcome.value()));
                submit();
            });
    }
    if (m_submitted == m_batches.size())
        m_sealed = {};
}

void SearchWarmUp::stop()
{
    const bool running = m_running;
    reset();
    if (running)
        end();
}

void SearchWarmUp::arrived(std::size_t index, std::vector<DecryptedTextCache::OpenedText> batch)
{
    m_batches[index] = std::move(batch);
    // Kept on a turn of the event loop of its own: batches that arrive together while the main
    // thread is busy are then kept a few at a time, not all in one go.
    if (index == m_nextBatch && !m_keepScheduled)
        scheduleKeep();
}

void SearchWarmUp::scheduleKeep()
{
    m_keepScheduled = true;
    QTimer::singleShot(0, this, [this, ticket = m_guard.current()] {
        if (!m_guard.isCurrent(ticket))
            return;
        m_keepScheduled = false;
        keepArrived();
    });
}

void SearchWarmUp::keepArrived()
{
    QElapsedTimer clock;
    clock.start();
    while (m_nextBatch < m_batches.size() && m_batches[m_nextBatch]) {
        if (clock.elapsed() >= keepMilliseconds) {
            scheduleKeep();
            return;
        }
        m_cache.keepSearchable(std::move(*m_batches[m_nextBatch]));
        m_batches[m_nextBatch].reset();
        ++m_nextBatch;
    }
    if (m_nextBatch == m_batches.size()) {
        m_batches.clear();
        end();
    }
}

void SearchWarmUp::end()
{
    m_running = false;
    m_stop.reset();
    emit finished();
}
