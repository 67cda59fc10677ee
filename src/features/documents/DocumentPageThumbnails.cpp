#include "features/documents/DocumentPageThumbnails.h"

#include "common/WorkerTask.h"
#include "services/scanning/pages/DocumentPageFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/DocumentItem.h"

namespace {

// A screenful of documents of two pages, or a few of ten.
constexpr qsizetype cacheKiB = 64 * 1024;

using Pages = QList<DocumentPageThumbnails::Page>;

Pages decodePageThumbnails(const QStringList& names, const VaultKeyCopy& key)
{
    Pages pages;
    for (const QString& name : names) {
        QImage thumbnail = openPageImage(name, key, DocumentPageThumbnails::maxThumbnailPixels);
        if (!thumbnail.isNull())
            pages.append({ name, std::move(thumbnail) });
    }
    return pages;
}

} // namespace

DocumentPageThumbnails::DocumentPageThumbnails(QObject* parent)
    : QObject(parent)
    , m_cache(cacheKiB)
{
    // Pictures of the pages go with the key.
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, &DocumentPageThumbnails::clear);
}

QList<DocumentPageThumbnails::Page> DocumentPageThumbnails::pages(const DocumentItem& item)
{
    const QStringList names = item.pageImageFileNames();
    if (const Entry* cached = m_cache.object(item.id); cached && cached->names == names)
        return cached->pages;

    const VaultKeyCopy key = currentVaultKey.load();
    auto entry = std::make_unique<Entry>(Entry { names, decodePageThumbnails(names, key) });
    QList<Page> result = entry->pages;
    keep(item.id, std::move(entry), key != nullptr);
    return result;
}

QFuture<void> DocumentPageThumbnails::prefetch(const DocumentItem& item)
{
    const QStringList names = item.pageImageFileNames();
    const VaultKeyCopy key = currentVaultKey.load();
    if (!key || isKept(item) || m_decoding.contains(item.id))
        return QtFuture::makeReadyFuture();
    const QUuid id = item.id;
    m_decoding.insert(id);
    return WorkerTask::runWhileCurrent(
        this, m_guard, m_guard.current(), [names, key] { return decodePageThumbnails(names, key); },
        [this, id, names](WorkerOutcome<Pages> outcome) {
            m_decoding.remove(id);
            if (!outcome.failed())
                keep(id, std::make_unique<Entry>(Entry { names, std::move(outcome.value()) }), true);
        });
}

bool DocumentPageThumbnails::isKept(const DocumentItem& item) const
{
    const Entry* cached = m_cache.object(item.id);
    return cached && cached->names == item.pageImageFileNames();
}

void DocumentPageThumbnails::keep(const QUuid& id, std::unique_ptr<Entry> entry, bool unlocked)
{
    // Nothing is kept while locked: the pages would stay missing after the unlock.
    if (!unlocked)
        return;
    qsizetype bytes = 0;
    for (const Page& page : entry->pages)
        bytes += page.thumbnail.sizeInBytes();
    m_cache.insert(id, entry.release(), std::max<qsizetype>(1, bytes / 1024));
}

void DocumentPageThumbnails::clear()
{
    m_cache.clear();
    m_decoding.clear();
    m_guard.invalidate();
}
