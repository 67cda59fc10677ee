#pragma once

#include "features/documents/DocumentPageThumbnails.h"
#include "features/documents/DocumentsViewModel.h"

#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <memory>
#include <optional>

class DetailCard;
class DetailRow;
class DocumentItem;
class ModelContext;
class QLabel;
class QMenu;
class TrashedItemBanner;

// The detail of one document: the banner while it is in "Recently Deleted", the kind, name and
// page count, a notice when it expires soon or has expired, the grid of its pages with a drop zone
// for more, and the information card. A click on a page opens it large. The pane changes nothing
// itself: pages, restoring and deleting go through the screen's view model. It shows the pages it
// can read and numbers them without gaps; each tile remembers which page file it shows.
class DocumentDetailView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 760;
    static constexpr int margin = 24;
    static constexpr int spacing = 20;
    static constexpr int kindTileSize = 56;
    static constexpr int kindSymbolPixelSize = 24;
    static constexpr int titlePixelSize = 26;
    static constexpr int summaryPixelSize = 13;
    static constexpr int noticePixelSize = 13;
    static constexpr int gridSpacing = 12;
    static constexpr int gridColumnMinimumWidth = 150;
    static constexpr int gridColumnMaximumWidth = 170;

    DocumentDetailView(ModelContext& context, DocumentsViewModel& viewModel, QWidget* parent = nullptr);
    ~DocumentDetailView() override;

    const std::shared_ptr<DocumentItem>& item() const { return m_item; }
    // Shows `item` (none leaves the pane empty). Another document starts with no page open.
    void setItem(std::shared_ptr<DocumentItem> item);
    // Reads the document again after the store saved or rolled back.
    void refresh();

    // The notice for an expiry state, with the reminder's sentence when one is set; empty for a
    // document that is valid or has no expiry date.
    static QString expiryNoticeText(const DocumentsViewModel::ExpiryState& state, DocumentReminderOption reminder,
                                    const QLocale& locale = QLocale());
    // `date` in the locale's long style without the weekday: "10 April 2030", "April 10, 2030".
    static QString longDate(const QDate& date, const QLocale& locale = QLocale());

    TrashedItemBanner* banner() const { return m_banner; }
    QString kindSymbol() const;
    QLabel* titleLabel() const { return m_title; }
    QLabel* summaryLabel() const { return m_summary; }
    // Hidden while there is no notice.
    QWidget* expiryNotice() const { return m_notice; }
    QLabel* expiryNoticeLabel() const { return m_noticeText; }
    DetailCard* infoCard() const { return m_info; }
    DetailRow* typeRow() const { return m_typeRow; }
    DetailRow* numberRow() const { return m_numberRow; }
    DetailRow* groupRow() const { return m_groupRow; }
    DetailRow* expiryRow() const { return m_expiryRow; }
    DetailRow* reminderRow() const { return m_reminderRow; }

    // The page tiles, in the order shown.
    QList<QWidget*> tiles() const { return m_tiles; }
    // The page file shown by the tile at `position`; empty outside the grid.
    QString pageName(int position) const;
    // The drop zone after the tiles; none in "Recently Deleted" and once 10 pages are shown.
    QWidget* dropZone() const { return m_dropZone; }
    // The context menu of the tile at `position`: "Open", and "Remove Page" for the page that tile
    // shows.
    QMenu* tileMenu(int position, QWidget* parent);
    // A click on the tile at `position`, or its "Open".
    void openPreview(int position);
    // The position of the page open in the preview; none while no preview is open.
    std::optional<int> previewIndex() const { return m_previewIndex; }
    QDialog* previewSheet() const { return m_previewSheet; }
    // The pictures of the pages, kept for the documents shown and those about to be.
    DocumentPageThumbnails& thumbnails() { return m_thumbnails; }

private:
    void showPages(bool trashed);
    void clearTiles();
    void closePreview();
    QWidget* makeTile(const QImage& thumbnail, const QString& caption, int position);
    QWidget* makeDropZone();
    void applyColours();

    ModelContext& m_context;
    DocumentsViewModel& m_viewModel;
    DocumentPageThumbnails m_thumbnails;
    std::shared_ptr<DocumentItem> m_item;
    // What the grid shows: the page files in tile order, and whether the document was in the trash.
    QStringList m_shownNames;
    bool m_shownTrashed = false;
    bool m_gridBuilt = false;
    std::optional<int> m_previewIndex;

    TrashedItemBanner* m_banner;
    QWidget* m_kindTile;
    QLabel* m_title;
    QLabel* m_summary;
    QWidget* m_notice;
    QLabel* m_noticeSymbol;
    QLabel* m_noticeText;
    QWidget* m_grid;
    QList<QWidget*> m_tiles;
    QPointer<QWidget> m_dropZone;
    DetailCard* m_info;
    DetailRow* m_typeRow;
    DetailRow* m_numberRow;
    DetailRow* m_groupRow;
    DetailRow* m_expiryRow;
    DetailRow* m_reminderRow;
    QLabel* m_type;
    QLabel* m_number;
    QLabel* m_group;
    QLabel* m_expiry;
    QLabel* m_reminder;
    QPointer<QDialog> m_previewSheet;
};
