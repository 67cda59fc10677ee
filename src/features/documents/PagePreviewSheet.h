#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <functional>

class QLabel;
class QPushButton;

// The sheet that shows a document's pages one at a time, large, with buttons and the Left and Right
// arrow keys to step through them, and "Done". Open it window-modal with open(); "Done" and Escape
// close it. It shows only the images it is given and changes nothing.
class PagePreviewSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 520;

    // `start` is the position of the page shown first; at a position without an image the sheet
    // shows none and cannot step forward.
    PagePreviewSheet(QList<QImage> images, qsizetype start, QWidget* parent = nullptr);
    // Opens the page at a position, or gives a null image for none.
    using PageLoader = std::function<QImage(qsizetype position)>;
    // `count` pages opened one at a time by `loadPage` as they are shown, so that only the page on
    // screen is held at full size.
    PagePreviewSheet(qsizetype count, PageLoader loadPage, qsizetype start, QWidget* parent = nullptr);
    ~PagePreviewSheet() override;

    // The zero-based position shown.
    qsizetype index() const { return m_index; }
    // The step buttons; disabled at their ends, and then their keys do nothing either.
    bool canShowPrevious() const;
    bool canShowNext() const;
    void showPrevious();
    void showNext();

signals:
    void indexChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPage();
    void paintPage();

    qsizetype m_count;
    PageLoader m_loadPage;
    // The page shown, as opened.
    QImage m_image;
    qsizetype m_index;
    // The page scaled to fit the space, its proportions kept.
    QWidget* m_page;
    // Made once per size rather than on every paint: pages may be thousands of pixels wide.
    QPixmap m_scaled;
    QPushButton* m_previous;
    QPushButton* m_next;
    QLabel* m_position;
};
