#pragma once

#include "app/sidebar/SidebarSelection.h"
#include "features/photos/PhotoSource.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

class ModelContext;
class PhotosViewModel;
class QMimeData;

// Where the Photos screen's pictures come from: files chosen in "From Pictures…" or the file
// importer, files dropped on the grid, and image data dropped or pasted from other programs. Each
// is handed to the view model's import, into the album the screen shows. The screen only shows the
// dialogs and passes on what they gave. Main thread only.
class PhotoImportSources
{
public:
    // `model` and `context` must outlive this object.
    PhotoImportSources(PhotosViewModel& model, ModelContext& context, SidebarSelection selection = {});

    // The screen's selection: an album receives the photos; "Recently Deleted" refuses drops.
    void setSelection(const SidebarSelection& selection) { m_selection = selection; }

    // Where "From Pictures…" opens its file dialog, and the dialog's filter of image files.
    static QString picturesFolder();
    static QString imageFileFilter();

    // Dropped files are refused while "Recently Deleted" is shown; image data is always taken.
    bool acceptsFileDrop() const;

    // Files chosen or dropped; each is read only when the import reaches it. A file that cannot be
    // read is named in the import's message.
    QFuture<void> importFileURLs(const QList<QUrl>& urls);
    QFuture<void> importPickedFiles(const QStringList& paths);
    // Image data dropped or pasted: the first image type it holds. Copied here, so that the import
    // never reads the object handed in.
    QFuture<void> importItemProviders(const QMimeData& data);
    QFuture<void> runImport(std::vector<PhotoSource> sources);

    static std::vector<PhotoSource> fileSources(const QList<QUrl>& urls);
    static std::vector<PhotoSource> dataSources(const QMimeData& data);

private:
    PhotosViewModel& m_model;
    ModelContext& m_context;
    SidebarSelection m_selection;
};
