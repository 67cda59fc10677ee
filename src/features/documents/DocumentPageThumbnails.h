#pragma once

#include "common/StaleGuard.h"
#include "features/documents/PageThumbnail.h"

#include <QCache>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

class DocumentItem;

// The pages a document's detail shows: each readable page with the name of its file, decoded no
// larger than a tile needs on a dense screen, never at full size. Kept per document, within a
// bound, until its page list changes or the vault locks. The documents on screen are decoded ahead
// on a worker, so that selecting one seldom decodes on the main thread. Main thread only.
class DocumentPageThumbnails : public QObject
{
    Q_OBJECT
public:
    // What a tile draws sharply on a screen of twice the density.
    static constexpr qint64 maxThumbnailPixels = PageThumbnail::decodePixels;

    struct Page
    {
        QString baseName;
        QImage thumbnail;
    };

    explicit DocumentPageThumbnails(QObject* parent = nullptr);

    // The document's readable pages in page order, opened under the current vault key; a page that
    // cannot be read, opened or decoded is left out.
    QList<Page> pages(const DocumentItem& item);
    // Decodes the document's pages on a worker and keeps them, unless they are kept already, being
    // decoded, or the vault is locked. The future ends once they are kept or dropped (a lock meanwhile).
    QFuture<void> prefetch(const DocumentItem& item);
    // Whether the document's current pages are kept.
    bool isKept(const DocumentItem& item) const;
    void clear();

private:
    struct Entry
    {
        QStringList names;
        QList<Page> pages;
    };

    void keep(const QUuid& id, std::unique_ptr<Entry> entry, bool unlocked);

    QCache<QUuid, Entry> m_cache;
    QSet<QUuid> m_decoding;
    // A lock makes the pages being decoded stale.
    StaleGuard m_guard;
};
