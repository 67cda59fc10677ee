/*
 * Decodes preview bytes away from the main thread and keeps both outcomes, image or failure, keyed
 * by the bytes themselves. A request waits in the pending set until its result moves to one of the
 * two caches, and the signal follows that move, so a listener can look the outcome up at once.
 */
#include "features/link/card/LinkPreviewCache.h"

#include "platform/decoding/GuardedDecoder.h"

#include <QPointer>
#include <QtConcurrent>

namespace link_preview_cache {

// Twice the tallest card (1.25 × 540 points) at a density of 2: never drawn larger.
constexpr int largestSide = 1350;

} // namespace link_preview_cache

LinkPreviewCache& LinkPreviewCache::shared()
{
    static LinkPreviewCache* cache = new LinkPreviewCache;
    return *cache;
}

std::optional<QImage> LinkPreviewCache::image(const QByteArray& bytes) const
{
    if (const QImage* found = m_images.object(bytes))
        return *found;
    return std::nullopt;
}

bool LinkPreviewCache::isUndecodable(const QByteArray& bytes) const
{
    return m_undecodable.contains(bytes);
}

void LinkPreviewCache::request(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        m_undecodable.insert(bytes, new bool(true));
        return;
    }
    if (m_images.contains(bytes) || m_pending.contains(bytes) || m_undecodable.contains(bytes))
        return;
    m_pending.insert(bytes);
    ++m_decodeCount;
    // Clearing raises the generation, so a decode begun before it returns with an outdated number
    // and leaves the emptied caches alone.
    const quint64 generation = m_generation;
    QtConcurrent::run([bytes] {
        try {
            using namespace link_preview_cache;
            return GuardedDecoder::decodeImage(bytes, largestSide, qint64(largestSide) * largestSide);
        } catch (...) {
            // An exception becomes a null image, which the continuation records as undecodable, so
            // the bytes do not stay pending.
            return QImage();
        }
    }).then(this, [this, bytes, generation](const QImage& image) {
        if (generation != m_generation)
            return;
        m_pending.remove(bytes);
        if (image.isNull())
            m_undecodable.insert(bytes, new bool(true));
        else
            m_images.insert(bytes, new QImage(image), qsizetype(image.sizeInBytes()));
        emit decoded(bytes);
    });
}

void LinkPreviewCache::clear()
{
    ++m_generation;
    m_images.clear();
    m_pending.clear();
    m_undecodable.clear();
    m_decodeCount = 0;
}
