#pragma once

#include "common/StaleGuard.h"
#include "features/photos/PhotosViewModel.h"

#include <QDialog>
#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QUuid>
#include <memory>

class BoundedLineEdit;
class ModelContext;
class QLabel;
class QProgressBar;
class QPushButton;

// The sheet that shows one photo of the grid at full size, steps to the photo before or after it
// in the grid (buttons, Left and Right arrows), shows its pixel size and file size, and renames it
// (Return in the name field, or "Done" after a change). Open it window-modal with open(); "Done",
// Escape and closing the window close it, and the screen clears the model's `viewerItemID` once it
// has finished. done() closes it without renaming.
//
// The photo shown is found among the items by its id alone. Once it is no longer among them (a
// rename under a search hides it) the sheet keeps showing it but neither steps nor renames, so
// that the name typed for it never lands on another photo.
class PhotoViewerSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 560;
    static constexpr int nameFieldMaximumWidth = 280;

    // `items` are the grid's visible photos in grid order; `currentID` the photo opened.
    PhotoViewerSheet(PhotosViewModel::Items items, PhotosViewModel& viewModel, ModelContext& context,
                     const QUuid& currentID, QWidget* parent = nullptr);
    ~PhotoViewerSheet() override;

    // The grid's visible photos as they stand now; the screen hands them over each time they change
    // while the sheet is open. The photo shown stays the same.
    void setItems(PhotosViewModel::Items items);
    const PhotosViewModel::Items& items() const { return m_items; }

    const QUuid& currentID() const { return m_currentID; }
    // The photo shown when it is among the items; null otherwise.
    std::shared_ptr<PhotoItem> currentPhoto() const;

    // The step buttons, disabled at the ends and while the photo shown is not among the items;
    // their keys then do nothing either. A name typed and not submitted is dropped by a step.
    bool canShowPrevious() const;
    bool canShowNext() const;
    void showPrevious();
    void showNext();

    // Return in the name field: the photo takes the name as typed, also when it did not change.
    void submitName();
    // "Done", also by Escape: the photo takes the name when it differs from its stored one (and
    // from the start of a stored name too long for the field, as the field shows it); then the
    // sheet closes in any case.
    void finish();
    void reject() override;

    // The full image of the photo shown, within the screen's pixels; null while it is opened and
    // when it cannot be.
    const QImage& image() const { return m_image; }
    // Ends once the image of the photo shown has been opened or could not be.
    QFuture<void> loading() const { return m_loading; }

    // Width and height in pixels as the photo is shown, then the file size: "4032 × 3024 · 2.1 MB".
    // `upright` is the picture turned upright by its orientation, at any scale: the stored size
    // is turned with it. Without it, the stored size.
    static QString infoText(const PhotoItem& item, const QSize& upright = {});
    // The stored width and height, swapped when `upright` lies the other way.
    static QSize shownSize(const PhotoItem& item, const QSize& upright);

signals:
    void currentIDChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qsizetype currentIndex() const;
    void showPhoto(const QUuid& id);
    void load();
    void refresh();
    void paintImage();
    QSize screenPixels() const;

    PhotosViewModel::Items m_items;
    QPointer<PhotosViewModel> m_viewModel;
    QPointer<ModelContext> m_context;
    QUuid m_currentID;
    QImage m_image;
    // Made once per size rather than on every paint.
    QPixmap m_scaled;
    // A newer photo makes the image still being opened for the last one stale.
    StaleGuard m_loads;
    QFuture<void> m_loading;

    QWidget* m_imageArea;
    QProgressBar* m_progress;
    QPushButton* m_previous;
    QPushButton* m_next;
    BoundedLineEdit* m_name;
    // The name as the field took it when the photo was shown.
    QString m_loadedName;
    QLabel* m_info;
    QPushButton* m_done;
};
