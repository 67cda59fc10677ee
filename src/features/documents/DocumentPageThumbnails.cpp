#include "features/documents/DocumentPageThumbnails.h"

#include "services/scanning/pages/DocumentPageFiles.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/DocumentItem.h"

namespace {

// About a dozen documents of ten pages.
constexpr qsizetype cacheKiB = 32 * 1024;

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

    auto entry = std::make_unique<Entry>();
    entry->names = names;
    const VaultKeyCopy key = currentVaultKey.load();
    qsizetype bytes = 0;
    for (const QString& name : names) {
        QImage thumbnail = openPageImage(name, key, maxThumbnailPixels);
        if (thumbnail.isNull())
            continue;
        bytes += thumbnail.sizeInBytes();
        entry->pages.append({ name, std::move(thumbnail) });
    }
    QList<Page> result = entry->pages;
    // Nothing is kept while locked: the pages would stay missing after the unlock.
    if (key)
        m_cache.insert(item.id, entry.release(), std::max<qsizetype>(1, bytes / 1024));
    return result;
}

void DocumentPageThumbnails::clear()
{
    m_cache.clear();
}
