#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <optional>

// The previews of dragged cards, decoded once per distinct bytes for the whole process. The bytes
// may come from the phone, so they are decoded in the guarded child on a worker, never here: a card
// asks, draws its other form meanwhile, and redraws when `decoded` names its bytes. The cache may
// drop an image at any time; the next ask decodes it again. Main thread only.
class LinkPreviewCache : public QObject
{
    Q_OBJECT
public:
    // Created on first use.
    static LinkPreviewCache& shared();

    // The decoded image of `bytes`, when it is at hand.
    std::optional<QImage> image(const QByteArray& bytes) const;
    // Starts decoding `bytes` unless they are decoded, being decoded or known not to be an image.
    void request(const QByteArray& bytes);
    // Whether `bytes` were tried and are no image.
    bool isUndecodable(const QByteArray& bytes) const;

    // How many decodes were started; for tests.
    int decodeCount() const { return m_decodeCount; }
    // Forgets every image; for tests.
    void clear();

signals:
    // Emitted once a decode of `bytes` has ended, with an image or without.
    void decoded(const QByteArray& bytes);

private:
    LinkPreviewCache() = default;

    // No cost limit: the platform's cache type may still evict whenever it needs to.
    QCache<QByteArray, QImage> m_images { std::numeric_limits<qsizetype>::max() };
    QSet<QByteArray> m_pending;
    // Remembered so that a card redrawn sixty times a second does not start a child for each.
    QCache<QByteArray, bool> m_undecodable { 64 };
    int m_decodeCount = 0;
    quint64 m_generation = 0;
};
