#pragma once

#include "common/WorkerTask.h"
#include "features/photos/PhotoSource.h"
#include "vault/records/PhotoAlbum.h"
#include "vault/records/PhotoItem.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QSize>
#include <QStringList>
#include <exception>
#include <memory>
#include <vector>

class ModelContext;
class PhotosViewModel;

// One import, from its first picture to the save of its records. It lives apart from the view
// model, so that when the screen goes (the vault locked, another section chosen) the import still
// ends properly: a lock undoes it, files included; otherwise it completes. Main thread; each
// picture's work runs on a worker, one at a time.
class PhotoImportRun : public QObject
{
    Q_OBJECT
public:
    // Starts the import of `sources`; the run deletes itself when it ends, which the future tells.
    static QFuture<void> start(PhotosViewModel& model, std::vector<PhotoSource> sources,
                               std::shared_ptr<PhotoAlbum> album, qint64 firstOrder, ModelContext& context);

    ~PhotoImportRun() override;

private:
    // What the worker made of one picture.
    struct Handled
    {
        // Why it was left out; empty when both files were written.
        QString refusal;
        QImage thumbnail;
        QSize pixelSize;
        qint64 byteCount = 0;
    };

    PhotoImportRun(PhotosViewModel& model, std::vector<PhotoSource> sources, std::shared_ptr<PhotoAlbum> album,
                   qint64 firstOrder, ModelContext& context);

    // Reads, checks and seals one picture into the two files of `baseName`; on a worker.
    static Handled handle(const PhotoSource& source, const QString& baseName);

    void handleNext();
    void handled(WorkerOutcome<Handled> outcome, const QString& baseName);
    void complete();
    // Undoes everything the import wrote and tells why.
    void abort(const std::exception& error);
    void setProgress(qsizetype completed);
    void end();

    QPointer<PhotosViewModel> m_model;
    ModelContext& m_context;
    std::vector<PhotoSource> m_sources;
    std::shared_ptr<PhotoAlbum> m_album;
    qint64 m_nextOrder;
    std::size_t m_index = 0;
    std::vector<std::shared_ptr<PhotoItem>> m_records;
    QStringList m_writtenNames;
    QStringList m_refusals;
    bool m_locked = false;
    QPromise<void> m_done;
};
