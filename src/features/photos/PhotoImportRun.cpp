/*
 * Imports pictures one after another. handleNext gives the next one to a worker, handle decodes
 * and seals it there, and handled takes the result on the main thread and calls handleNext again.
 * Records only gather in memory until complete inserts and saves them together; a lock or an error
 * leads to abort instead, which removes the files. Both paths finish in end, and the destructor
 * then finishes the future.
 */
#include "features/photos/PhotoImportRun.h"

#include "common/AtomicFile.h"
#include "common/Clock.h"
#include "common/Error.h"
#include "common/SecureWipe.h"
#include "common/UuidText.h"
#include "features/photos/PhotosViewModel.h"
#include "platform/decoding/DecodeError.h"
#include "platform/decoding/GuardedDecoder.h"
#include "platform/images/ImageCoding.h"
#include "vault/crypto/VaultCrypto.h"
#include "vault/files/PhotoFileStore.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/store/ModelContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>

namespace {

// Sealed under the key as it is now: a lock between the two files stops the second.
void sealInto(const QString& baseName, bool thumbnail, const QByteArray& plaintext)
{
    // Held in a local, so that the check and the encryption use the same key even if the slot
    // changes in between.
    const VaultKeySlot::KeyPointer key = currentVaultKey.load();
    if (!key)
        throw CryptoError(CryptoError::keyMissing);
    const QString path = photoFileURL(baseName, thumbnail);
    ensurePhotoDirectory();
    AtomicFile::write(path, encryptData(plaintext, *key));
}

} // namespace

QFuture<void> PhotoImportRun::start(PhotosViewModel& model, std::vector<PhotoSource> sources,
                                    std::shared_ptr<PhotoAlbum> album, qint64 firstOrder, ModelContext& context)
{
    // Without a parent: the run belongs to itself until end schedules its deletion.
    auto* run = new PhotoImportRun(model, std::move(sources), std::move(album), firstOrder, context);
    QFuture<void> done = run->m_done.future();
    // Set before the first step, since an empty list or a lock ends the import inside handleNext
    // and finishImport must come last. The count is read from the run because `sources` has been
    // moved from.
    model.setImportProgress(PhotosViewModel::ImportProgress { 0, qsizetype(run->m_sources.size()) });
    model.startBanner();
    run->handleNext();
    return done;
}

PhotoImportRun::PhotoImportRun(PhotosViewModel& model, std::vector<PhotoSource> sources,
                               std::shared_ptr<PhotoAlbum> album, qint64 firstOrder, ModelContext& context)
    : m_model(&model)
    , m_context(context)
    , m_sources(std::move(sources))
    , m_album(std::move(album))
    , m_nextOrder(firstOrder)
{
    m_done.start();
    // The lock only raises a flag. A picture already on the worker is not interrupted; handled and
    // handleNext look at the flag when control comes back.
    connect(&VaultEvents::shared(), &VaultEvents::vaultDidLock, this, [this] { m_locked = true; });
}

PhotoImportRun::~PhotoImportRun()
{
    m_done.finish();
}

// Static, so the worker touches none of the run's members. A returned refusal leaves out this
// picture alone; an exception is for failures that should stop the whole import.
PhotoImportRun::Handled PhotoImportRun::handle(const PhotoSource& source, const QString& baseName)
{
    std::optional<QByteArray> data = source.read();
    if (!data)
        return { source.name + QCoreApplication::translate("PhotoImport", " could not be opened."), {}, {}, 0 };
    // Set up as soon as there is data, so that the plaintext is wiped on each later return or
    // throw.
    const auto wipe = qScopeGuard([&data] { secureWipe(*data); });
    Handled result;
    // Pictures come from outside: decoded in the guarded child, which refuses a damaged file or
    // one that claims fewer pixels than it holds before it takes the program down.
    QImage thumbnail;
    try {
        thumbnail = GuardedDecoder::decodeImage(*data, ImageCoding::thumbnailMaxEdge, ImageCoding::maxDecodedPixels);
    } catch (const DecodeError& error) {
        return { error.message(source.name), {}, {}, 0 };
    }
    std::optional<QByteArray> jpeg = jpegData(thumbnail, ImageCoding::thumbnailQuality);
    // The original bytes are checked as well, because a JPEG that was cut short can still yield a
    // thumbnail.
    if (thumbnail.isNull() || !jpeg || ImageCoding::isTruncatedJpeg(*data))
        return { source.name + QCoreApplication::translate("PhotoImport", " isn't a readable image."), {}, {}, 0 };
    const auto wipeJpeg = qScopeGuard([&jpeg] { secureWipe(*jpeg); });
    result.thumbnail = std::move(thumbnail);
    result.pixelSize = imagePixelSize(*data).toSize();
    result.byteCount = data->size();
    try {
        // The picture is sealed with its bytes unchanged; only the thumbnail is encoded anew.
        sealInto(baseName, false, *data);
        sealInto(baseName, true, *jpeg);
    } catch (const SystemError& error) {
        // Named by the user's file: the vault's own files mean nothing to them.
        throw SystemError(QStringLiteral("store"), source.name, error.errorNumber());
    }
    return result;
}

void PhotoImportRun::handleNext()
{
    // Checked before the end of the list, so that a lock after the last picture still undoes the
    // import rather than saving it.
    if (m_locked) {
        abort(CryptoError(CryptoError::keyMissing));
        return;
    }
    if (m_index >= m_sources.size()) {
        complete();
        return;
    }
    const QString baseName = UuidText::random();
    // Listed before anything is written: an abort removes both files of every name, whichever exist.
    m_writtenNames.append(baseName);
    // The source is copied into the task, as the main thread changes m_sources while the run goes
    // on.
    WorkerTask::run(
        this, [source = m_sources[m_index], baseName] { return handle(source, baseName); },
        [this, baseName](WorkerOutcome<Handled> outcome) { handled(std::move(outcome), baseName); });
}

void PhotoImportRun::handled(WorkerOutcome<Handled> outcome, const QString& baseName)
{
    const qsizetype position = qsizetype(m_index);
    const qsizetype count = qsizetype(m_sources.size());
    try {
        // The vault may have locked while the worker was busy, even after both files were written;
        // the throw leads to abort below.
        if (m_locked)
            throw CryptoError(CryptoError::keyMissing);
        Handled& result = outcome.value();
        if (!result.refusal.isEmpty()) {
            m_refusals.append(result.refusal);
        } else {
            // Null once the screen has gone; the import then carries on without showing anything.
            if (m_model)
                m_model->keepThumbnail(baseName, result.thumbnail, false);
            // The default name follows the place in the list, the order only the accepted
            // pictures. With the second of three refused, the names come from positions 0 and 2,
            // the orders are firstOrder and firstOrder + 1.
            auto record = std::make_shared<PhotoItem>(
                encryptString(PhotosViewModel::defaultPhotoName(position, count)), baseName, baseName, result.byteCount,
                result.pixelSize.width(), result.pixelSize.height(), Clock::now(), std::nullopt, m_nextOrder++);
            record->album = m_album;
            m_records.push_back(std::move(record));
        }
    } catch (const std::exception& error) {
        setProgress(position + 1);
        abort(error);
        return;
    }
    setProgress(position + 1);
    // Dropped or pasted data goes once it has been handled.
    m_sources[m_index].read = nullptr;
    ++m_index;
    handleNext();
}

void PhotoImportRun::complete()
{
    try {
        for (const auto& record : m_records)
            m_context.insert(record);
        m_context.save();
    } catch (const std::exception& error) {
        // Taken out again, so that a later save of the same context cannot store records whose
        // files abort is about to delete.
        for (const auto& record : m_records)
            m_context.remove(record);
        abort(error);
        return;
    }
    if (m_model) {
        // Refusals don't fail the import: the other pictures are saved by now, and the reasons are
        // shown one to a line.
        m_model->finishImport();
        if (!m_refusals.isEmpty())
            m_model->setErrorMessage(m_refusals.join(QLatin1Char('\n')));
    }
    end();
}

void PhotoImportRun::abort(const std::exception& error)
{
    if (m_model)
        m_model->finishImport();
    for (const QString& name : m_writtenNames) {
        // A name may have one file, both or neither; removing a missing file merely returns false,
        // which is ignored.
        QFile::remove(photoFileURL(name, false));
        QFile::remove(photoFileURL(name, true));
    }
    if (m_model) {
        m_model->setErrorMessage(QCoreApplication::translate("PhotoImport", "Failed to import photos:") + u' '
                                 + Error::describe(error, "PhotosViewModel"));
    }
    end();
}

void PhotoImportRun::setProgress(qsizetype completed)
{
    if (m_model)
        m_model->setImportProgress(PhotosViewModel::ImportProgress { completed, qsizetype(m_sources.size()) });
}

void PhotoImportRun::end()
{
    // Deferred because member functions of this run are still on the call stack. The future
    // therefore finishes only once the event loop deletes the run.
    deleteLater();
}
