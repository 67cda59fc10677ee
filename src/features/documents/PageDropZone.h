#pragma once

#include "features/documents/PageIntakeModel.h"

#include <QFileDialog>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class BrandCapsuleButton;
class LinkButton;
class QLabel;
class QMimeData;
class QProgressBar;

// The 150 x 110 tile through which pages are added: files or image and PDF data dropped on it,
// files picked with "Choose File…", and "Paste Image" for the clipboard. Each of these starts a run
// of the owner's intake with the owner's accept action, also while another run is under way; while
// any run loads, the tile shows that it is checking pages. Once the owner's document holds the
// most pages a document may have (`setPageCount`), the tile is disabled and takes nothing.
// The owner attaches PageIntakeAlerts for the same intake so that the user answers what the runs
// leave.
class PageDropZone : public QWidget
{
    Q_OBJECT
public:
    static constexpr int tileWidth = 150;
    static constexpr int tileHeight = 110;

    // `intake` must outlive the zone.
    PageDropZone(PageIntakeModel& intake, PageIntakeModel::Accept addPages, QWidget* parent = nullptr);

    // The pages the owner's document holds now; 0 at first.
    void setPageCount(qsizetype count);
    // The document holds the most pages it may: the zone is disabled.
    bool isFull() const;
    // A drag that the zone would take is over it.
    bool isDropTargeted() const { return m_dropTargeted; }

    // What a drop brings: its local files when it has any, otherwise its one item of PDF or image
    // data (a PDF before an image). Starts a run and answers true; false when the zone is full or
    // the drop brings neither, and then nothing starts.
    bool takeDrop(const QMimeData& data);
    // "Paste Image": a run over a copy of what the clipboard holds now.
    void pasteImage();
    // "Choose File…": opens the file chooser over the window (several files at once, only the kinds
    // a page may come from); the files chosen start a run, and cancelling changes nothing.
    void chooseFiles();
    // The open file chooser, if any.
    QFileDialog* fileChooser() const { return m_chooser; }
    // The chooser's one filter: the extensions of the accepted page files.
    static QString fileChooserFilter();

    QSize sizeHint() const override { return { tileWidth, tileHeight }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showProcessing();
    void applyColours();
    void setDropTargeted(bool targeted);
    void takeFiles(const QList<QUrl>& urls);

    PageIntakeModel& m_intake;
    PageIntakeModel::Accept m_addPages;
    qsizetype m_pageCount = 0;
    bool m_dropTargeted = false;
    QWidget* m_idle;
    QWidget* m_busy;
    QLabel* m_title;
    BrandCapsuleButton* m_paste;
    LinkButton* m_choose;
    QLabel* m_hint;
    QLabel* m_checking;
    QProgressBar* m_progress;
    QPointer<QFileDialog> m_chooser;
};
