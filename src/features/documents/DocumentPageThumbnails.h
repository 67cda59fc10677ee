#pragma once

#include "features/documents/PageThumbnail.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

class DocumentItem;

// The pages a document's detail shows: each readable page with the name of its file, decoded no
// larger than a tile needs on a dense screen, never at full size. Kept per document until its page
// list changes or the vault locks. Main thread only.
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
    void clear();

private:
    struct Entry
    {
        QStringList names;
        QList<Page> pages;
    };

    QCache<QUuid, Entry> m_cache;
};
